// Types of one video generation: its input, the request preview and the result.
#include "catalogue/catalogue.hpp"

namespace morva::catalogue {

using namespace typescript;

const Types& video_generation_types() {
    static const Types types = {
        untagged_union("VideoDuration", {num(), ref("AutoDuration")}),
        literal_union("AutoDuration", {"auto"}),
        record("VideoGenerationInput", {
            field("prompt", str()),
            optional_field("duration", ref("VideoDuration")),
            optional_field("resolution", str()),
            optional_field("ratio", str()),
            optional_field("firstFrame", str()),
            optional_field("lastFrame", str()),
            optional_field("referenceImages", list(str())),
            optional_field("referenceVideos", list(str())),
            optional_field("referenceAudios", list(str())),
            optional_field("generateAudio", boolean()),
            optional_field("voiceIds", list(str())),
        }),
        record("VideoRequestPreview", {
            field("method", str()),
            field("url", str()),
            field("headers", map(str(), str())),
            field("body", verbatim("unknown")),
        }),
        record("VideoGenerationResult", {
            field("remoteId", str()),
            field("status", verbatim("\"running\" | \"succeeded\" | \"failed\" | \"expired\" | \"cancelled\"")),
            field("downloadUrl", nullable(str())),
            field("fileId", nullable(str())),
            field("error", nullable(str())),
            field("downloadRequiresAuth", boolean()),
        }),
    };
    return types;
}

}  // namespace morva::catalogue
