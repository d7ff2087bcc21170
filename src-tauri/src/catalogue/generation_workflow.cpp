// Types of generation workflows: the node graph, step configurations and recorded runs.
#include "catalogue/catalogue.hpp"

namespace morva::catalogue {

using namespace typescript;

// Gives back the workflow table; construction happens on the first call only, and that same vector
// serves every later call.
const Types& generation_workflow_types() {
    // WorkflowConfig is discriminated by type over seven variants. Output and placeholder carry
    // nothing beyond the tag, every variant that names a model allows null there, and generate's
    // options map strings to strings. A WorkflowNode's kind is a plain string and its config is
    // optional, so nothing here ties a node's kind to a config variant. WorkflowEdge joins nodes
    // through source and target id strings, with both handles optional.
    static const Types types = {
        record("WorkflowAsset", {field("path", str()), field("name", str()), field("description", str())}),
        record("WorkflowModelChoice", {field("providerId", str()), field("model", str())}),
        tagged_union("WorkflowConfig", "type", {
            variant("assets", {field("assets", list(ref("WorkflowAsset")))}),
            variant("prompt", {field("text", str())}),
            variant("understand", {
                field("instruction", str()),
                field("assets", list(ref("WorkflowAsset"))),
                field("model", nullable(ref("WorkflowModelChoice"))),
            }),
            variant("generate", {
                field("prompt", str()),
                field("assets", list(ref("WorkflowAsset"))),
                field("model", nullable(ref("WorkflowModelChoice"))),
                field("options", map(str(), str())),
            }),
            variant("text", {
                field("instruction", str()),
                field("text", str()),
                field("model", nullable(ref("WorkflowModelChoice"))),
            }),
            variant("output"),
            variant("placeholder"),
        }),
        record("WorkflowPosition", {field("x", num()), field("y", num())}),
        record("WorkflowNode", {
            field("id", str()),
            field("kind", str()),
            field("title", str()),
            field("position", ref("WorkflowPosition")),
            optional_field("config", ref("WorkflowConfig")),
            optional_field("note", str()),
        }),
        record("WorkflowEdge", {
            field("id", str()),
            field("source", str()),
            field("target", str()),
            optional_field("sourceHandle", str()),
            optional_field("targetHandle", str()),
        }),
        record("GenerationWorkflow", {
            field("id", str()),
            field("name", str()),
            field("nodes", list(ref("WorkflowNode"))),
            field("edges", list(ref("WorkflowEdge"))),
            field("createdAt", str()),
            field("updatedAt", str()),
        }),
        literal_union("WorkflowStatus", {"pending", "running", "succeeded", "failed", "cancelled", "interrupted"}),
        record("WorkflowValue", {field("text", nullable(str())), field("files", list(str()))}),
        record("WorkflowNodeRun", {
            field("nodeId", str()),
            field("status", ref("WorkflowStatus")),
            field("error", nullable(str())),
            field("startedAt", nullable(str())),
            field("finishedAt", nullable(str())),
            field("mediaTaskId", nullable(str())),
            field("outputs", map(str(), ref("WorkflowValue"))),
        }),
        record("WorkflowRun", {
            field("id", str()),
            field("workflow", ref("GenerationWorkflow")),
            field("status", ref("WorkflowStatus")),
            field("createdAt", str()),
            field("updatedAt", str()),
            field("error", nullable(str())),
            field("nodes", list(ref("WorkflowNodeRun"))),
        }),
    };
    // WorkflowRun embeds a full GenerationWorkflow beside one WorkflowNodeRun per entry in nodes,
    // whose outputs map names to a WorkflowValue: text that may be null plus a list of files. The
    // run and each node share WorkflowStatus. Timestamps, error and mediaTaskId are nullable
    // rather than optional, so those members are present even when empty, for example a pending
    // node with startedAt and finishedAt both null.
    return types;
}

}  // namespace morva::catalogue
