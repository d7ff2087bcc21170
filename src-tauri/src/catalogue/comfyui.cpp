// Types of media workflows run on a ComfyUI server.
#include "catalogue/catalogue.hpp"

namespace morva::catalogue {

using namespace typescript;

// Builds the ComfyUI table on the first call and gives every caller the same instance; the vector
// lives until the program exits, so the returned reference stays usable while the program runs.
const Types& comfyui_types() {
    // ComfyWorkflow names ComfyMediaKind and ComfyInput before either appears below it, so entries
    // here are not ordered by dependency. ComfyInputSource is split on its type member: prompt
    // carries nothing else, image carries a numeric index, and parameter carries a name plus an
    // optional index.
    static const Types types = {
        record("ComfyConfig", {field("workflows", list(ref("ComfyWorkflow")))}),
        record("ComfyWorkflow", {
            field("id", str()),
            field("name", str()),
            field("kind", ref("ComfyMediaKind")),
            // The graph is the server's own format, so its node members keep the server's names.
            field("graph", verbatim("Record<string, { class_type: string; inputs: Record<string, unknown>; _meta?: { title?: string } }>")),
            field("inputs", list(ref("ComfyInput"))),
            field("outputNodes", list(str())),
        }),
        literal_union("ComfyMediaKind", {"image", "video"}),
        record("ComfyInput", {
            field("nodeId", str()),
            field("input", str()),
            field("label", str()),
            field("kind", ref("ComfyInputKind")),
            with_doc(optional_field("source", ref("ComfyInputSource")),
                     " Optional mapping from the common generation request; old node-key inputs still work."),
        }),
        literal_union("ComfyInputKind", {"text", "number", "image"}),
        tagged_union("ComfyInputSource", "type", {
            variant("prompt"),
            variant("image", {field("index", num())}),
            variant("parameter", {field("name", str()), optional_field("index", num())}),
        }),
        record("ComfyConnection", {
            field("devices", list(str())),
            field("missingNodes", list(str())),
        }),
    };
    // Callers receive a const reference, so the shared list cannot be edited through it.
    return types;
}

}  // namespace morva::catalogue
