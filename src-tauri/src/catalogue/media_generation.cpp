// Types of media generation tasks, their cancellation and the local speech-recognition service.
#include "catalogue/catalogue.hpp"

namespace morva::catalogue {

using namespace typescript;

// Returns the media table, constructed once on the first call; because it is a function-local
// static, concurrent first calls still build it only once and every caller sees the same vector.
const Types& media_generation_types() {
    // MediaModelInfo refers to MediaParameter, and MediaCancelResult to MediaTask, before either
    // is listed, so order here is not dependency order. MediaTask keeps outputs as a list of path
    // and mime pairs and result as unknown | null, so readers must inspect result themselves. Its
    // cancellation is nullable and records a CancelScope of local, remote or none with a
    // CancelOutcome, and MediaCancelResult adds a ChargeFact in which unknown sits beside no,
    // maybe and yes.
    static const Types types = {
        record("MediaModelInfo", {
            field("revision", str()),
            field("complete", boolean()),
            field("parameters", list(ref("MediaParameter"))),
        }),
        record("MediaParameter", {
            field("key", str()),
            field("dataType", str()),
            field("required", boolean()),
            field("facts", verbatim("Record<string, unknown>")),
        }),
        literal_union("MediaKind", {"image", "video", "speech", "transcribe", "edit", "text"}),
        literal_union("MediaStatus", {"running", "succeeded", "failed", "cancelled"}),
        literal_union("MediaSubmissionState", {"rejected", "uncertain"}),
        record("MediaOutput", {
            field("path", str()),
            field("mime", str()),
        }),
        literal_union("CancelOutcome", {"confirmed", "requested", "unsupported", "too-late"}),
        literal_union("CancelScope", {"local", "remote", "none"}),
        literal_union("ChargeFact", {"no", "maybe", "yes", "unknown"}),
        record("MediaCancellation", {
            field("requestedAt", str()),
            field("scope", ref("CancelScope")),
            field("outcome", ref("CancelOutcome")),
            field("confirmedAt", nullable(str())),
        }),
        record("MediaCancelResult", {
            field("id", str()),
            field("outcome", ref("CancelOutcome")),
            field("scope", ref("CancelScope")),
            field("charged", ref("ChargeFact")),
            field("task", ref("MediaTask")),
        }),
        record("MediaTask", {
            field("id", str()),
            field("providerId", str()),
            field("model", str()),
            field("kind", ref("MediaKind")),
            field("status", ref("MediaStatus")),
            field("createdAt", str()),
            field("error", nullable(str())),
            field("remoteId", nullable(str())),
            field("outputs", list(ref("MediaOutput"))),
            field("canResume", boolean()),
            with_doc(optional_field("submissionState", ref("MediaSubmissionState")),
                     " Missing on legacy records; missing receipts remain conservatively uncertain."),
            with_doc(field("origin", nullable(str())),
                     " Who asked for this run, e.g. `workbench/main` or `chat`. Workbench pages list by it."),
            with_doc(field("prompt", str()),
                     " The prompt as submitted; kept so a history row can say what it was for."),
            field("result", verbatim("unknown | null")),
            field("requestHash", nullable(str())),
            field("cancellation", nullable(ref("MediaCancellation"))),
        }),
        record("MediaRequest", {
            field("providerId", str()),
            field("model", str()),
            field("kind", ref("MediaKind")),
            field("prompt", str()),
            field("images", list(str())),
            field("options", verbatim("Record<string, unknown>")),
            field("origin", nullable(str())),
            optional_field("descriptionRevision", str()),
        }),
        record("MediaImageOptions", {
            optional_field("size", str()),
            optional_field("aspectRatio", str()),
            optional_field("quality", str()),
            optional_field("n", num()),
        }),
        record("MediaTaskFilter", {
            field("providerId", nullable(str())),
            field("model", nullable(str())),
            field("origin", nullable(str())),
        }),
        record("RecordOutputRequest", {
            field("origin", str()),
            field("title", str()),
            field("text", str()),
            field("prompt", nullable(str())),
        }),
        record("VoiceReference", {
            field("id", str()),
            field("providerId", str()),
            field("voiceId", str()),
            field("protocol", str()),
            field("consentSha256", str()),
            field("createdAt", str()),
            field("expiresAt", nullable(str())),
            field("used", boolean()),
            field("lastUsedAt", nullable(str())),
            field("preview", nullable(ref("MediaOutput"))),
        }),
        record("RuntimeStatus", {
            field("state", str()),
            field("pid", nullable(num())),
            field("activeTaskId", nullable(str())),
        }),
        // Fixed text: the byte count stays a plain number although this file writes 64-bit integers as bigint.
        record("LocalAsrProgress", {
            field("stage", str()),
            field("message", str()),
            field("downloadedBytes", verbatim("number | null")),
        }),
        record("LocalAsrStatus", {
            field("operationId", nullable(str())),
            field("state", str()),
            field("installationId", nullable(str())),
            field("serviceVersion", str()),
            field("model", str()),
            field("languages", list(str())),
            field("progress", nullable(ref("LocalAsrProgress"))),
            field("error", nullable(str())),
            field("runtime", ref("RuntimeStatus")),
        }),
        record("LocalAsrStopResult", {
            field("outcome", str()),
            field("runtime", ref("RuntimeStatus")),
        }),
    };
    // MediaRequest passes images as strings and options as Record<string, unknown>, while
    // MediaImageOptions makes all four of its members optional. VoiceReference keeps consentSha256
    // as a string, with expiresAt, lastUsedAt and preview nullable. RuntimeStatus gives pid as a
    // nullable num, and LocalAsrStatus and LocalAsrStopResult each embed a full RuntimeStatus, so
    // a caller reads process state from either without a second request. LocalAsrStatus keeps
    // progress and error nullable and always lists languages.
    return types;
}

}  // namespace morva::catalogue
