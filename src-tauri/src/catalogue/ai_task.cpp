// Types of one-off AI task requests and their results.
#include "catalogue/catalogue.hpp"

namespace morva::catalogue {

using namespace typescript;

// This list is rendered into aiTask.ts with "number" as the large-integer name. So inputTokens and
// outputTokens use that name rather than bigint.
const Types& ai_task_types() {
    // The list is built once, on the first call. Its order is the order of the declarations in the
    // rendered file. Every name passed to ref is declared in this same list.
    static const Types types = {
        literal_union("AiTaskMode", {"once", "agent"}),
        literal_union("AiTaskSlot", {"chat", "vision", "promptOptimize", "videoAnalysis"}),
        record("AiTaskRequest", {
            field("taskId", str()),
            field("mode", ref("AiTaskMode")),
            field("system", nullable(str())),
            field("prompt", str()),
            field("images", list(str())),
            with_doc(optional_field("videos", list(str())),
                     " Local video inputs selected by a Workbench page; encoded by the shared video transport."),
            field("tools", list(str())),
            field("slot", ref("AiTaskSlot")),
            field("providerId", nullable(str())),
            field("model", nullable(str())),
            field("cwd", nullable(str())),
            field("timeoutSecs", nullable(num())),
            field("stream", boolean()),
        }),
        record("AiTaskToolCall", {field("name", str()), field("status", str())}),
        record("AiTaskUsage", {field("inputTokens", large_int()), field("outputTokens", large_int())}),
        record("AiTaskResult", {
            field("text", str()),
            field("toolCalls", list(ref("AiTaskToolCall"))),
            field("usage", nullable(ref("AiTaskUsage"))),
        }),
    };
    return types;
}

}  // namespace morva::catalogue
