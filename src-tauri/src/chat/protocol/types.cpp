// The chat protocol's types, member by member in wire order.
#include "chat/plan_document/plan_document.hpp"
#include "chat/protocol/model.hpp"

namespace morva::chat::protocol::tables {
namespace {

// The module path that every descriptor built here carries: the four builders below set it, and so
// does ChatProtocolEvent.
constexpr std::string_view kModule = "morva::chat::protocol";

// Shorthand for a member's kind. The walk checks each one by range as well as by JSON kind: U8
// refuses 256, U32 refuses anything above 4294967295, a negative number is out of range for every
// unsigned kind, and I64 takes negatives but refuses unsigned values above the int64 maximum.
constexpr ValueKind Str = kind(Scalar::String);
constexpr ValueKind Bool = kind(Scalar::Bool);
constexpr ValueKind U8 = kind(Scalar::U8);
constexpr ValueKind U32 = kind(Scalar::U32);
constexpr ValueKind U64 = kind(Scalar::U64);
constexpr ValueKind I64 = kind(Scalar::I64);
constexpr ValueKind F32 = kind(Scalar::F32);
constexpr ValueKind F64 = kind(Scalar::F64);
constexpr ValueKind Json = kind(Scalar::JsonValue);
constexpr ValueKind StrArray = array_of(Scalar::String);

// How the walk treats presence. A null is read as no value for Nullable, Omitted and DefaultNull.
// A missing Required member is refused, with a near-miss spelling as a hint. A DefaultZero member
// that is missing is written back as 0. sync_wire() only accepts the tables if the members it
// reads, which are written here with no presence, are required.
constexpr Presence Nullable = Presence::Nullable;
constexpr Presence Omitted = Presence::OmittedWhenAbsent;
constexpr Presence DefaultZero = Presence::DefaultedToZero;
constexpr Presence DefaultNull = Presence::DefaultedToNull;
constexpr Presence Required = Presence::Required;

// The text put in the fifth descriptor slot for every protocolVersion member. Scope members put a
// quoted literal there, and free JSON values put "unknown".
constexpr std::string_view kVersionText = "typeof CHAT_PROTOCOL_VERSION";

// The walk compares a string against the listed values with same_name. Order matters wherever a
// position is read, as it is for ChatRunStatus.
TypeDescriptor enumeration(std::string_view name, std::vector<std::string_view> values) {
    return {.name = name, .module_path = kModule, .form = Form::Enumeration, .values = std::move(values)};
}

// Closed: the walk refuses any member the table does not list, reporting the first such member in
// key order with a near-name hint.
TypeDescriptor closed_record(std::string_view name, std::vector<MemberDescriptor> members,
                             std::string_view doc = {}) {
    return {.name = name, .module_path = kModule, .form = Form::Record, .closed = true, .members = std::move(members),
            .doc = doc};
}

// Open: unknown members are dropped, not refused. Only the first one is noted as a change to the
// canonical form, and it is refused as NonCanonical only once every earlier check has passed.
TypeDescriptor open_record(std::string_view name, std::vector<MemberDescriptor> members) {
    return {.name = name, .module_path = kModule, .form = Form::Record, .members = std::move(members)};
}

// The member named `tag_key` picks a variant by its position in `variants`. A variant's unknown
// members are dropped, never refused.
TypeDescriptor tagged(std::string_view name, std::string_view tag_key, std::vector<VariantDescriptor> variants) {
    return {.name = name, .module_path = kModule, .form = Form::TaggedUnion, .tag_key = tag_key,
            .variants = std::move(variants)};
}

// Only the address of `event` is kept, so the union must be a namespace-scope object here. The
// envelope's own members are read first, ignoring the others; then the union's tag and variant
// members come from the same JSON object.
TypeDescriptor envelope(std::string_view name, std::vector<MemberDescriptor> members, const TypeDescriptor& event) {
    return {.name = name, .module_path = kModule, .form = Form::Envelope, .closed = true,
            .members = std::move(members), .merged = &event};
}

// Variants that run events and run snapshots share.
const VariantDescriptor kSubagentUpdated{"subagent_updated", {
    {"parentToolCallId", Str},
    {"taskId", Str},
    {"name", Str},
    {"model", Str, Nullable},
    {"depth", U8},
    {"status", Str},
    {"preview", Str, Nullable},
    {"steps", StrArray},
}};
// Shared by ChatRunEvent and ChatCompactionSnapshot, so the live event and the snapshot entry are
// read by one table.
const VariantDescriptor kCompactionUpdated{"compaction_updated", {
    {"phase", Str},
    {"trigger", Str, Nullable},
    {"boundary", kind(ChatCompactionBoundaryPayload), Nullable},
}};
// No members: the event consists of its tag alone.
const VariantDescriptor kSessionConsentRequested{"session_consent_requested", {}};
const VariantDescriptor kToolApprovalRequested{"tool_approval_requested", {
    {"toolCallId", Str},
    {"name", Str},
    {"source", Str},
    {"serverId", Str, Nullable},
    {"target", Str, Nullable},
    {"argumentsPreview", Str},
    {"sensitivity", Str},
}};
// structuredContent is a free JSON value: it is copied through as read, with no kind check.
const VariantDescriptor kUserPromptRequested{"user_prompt_requested", {
    {"toolCallId", Str},
    {"name", Str},
    {"source", Str},
    {"prompt", kind(ChatAskUserPromptPayload)},
    {"structuredContent", Json, Nullable, {}, "unknown"},
}};
const VariantDescriptor kHookFailed{"hook_failed", {{"hookName", Str}, {"event", Str}, {"message", Str}}};
// The three run_* variants are also ChatTerminalSnapshot's variants. sync_wire() pairs each
// non-running status with one of their tags, and Agreement::snapshot compares a snapshot's
// terminal type against that tag.
const VariantDescriptor kRunCompleted{"run_completed", {{"full", Str}, {"conversationRevision", U64}}};
const VariantDescriptor kRunFailed{"run_failed", {{"error", Str}, {"full", Str}, {"conversationRevision", U64}}};
const VariantDescriptor kRunCancelled{"run_cancelled", {{"full", Str}, {"conversationRevision", U64}}};
const VariantDescriptor kTodoUpdated{"todo_updated", {{"todoState", kind(ChatTodoStatePayload)}}};
const VariantDescriptor kPlanUpdated{"plan_updated", {{"planState", kind(ChatPlanStatePayload)}}};

}  // namespace

// event() reads this member before anything else to choose the envelope. A value missing, not a
// string, or not listed here is refused before any other member is looked at.
const TypeDescriptor ChatProtocolScope = enumeration("ChatProtocolScope", {"run", "conversation"});
const TypeDescriptor ChatSegmentKind = enumeration("ChatSegmentKind", {"text", "reasoning", "tool"});
const TypeDescriptor ChatSegmentPhase =
    enumeration("ChatSegmentPhase", {"auxiliary", "plain", "tool_loop", "synthesis"});

// stepNumber is U8, so a value above 255 is refused as out of range rather than truncated.
const TypeDescriptor ChatSegmentPayload = closed_record("ChatSegmentPayload", {
    {"id", Str},
    {"kind", kind(ChatSegmentKind)},
    {"phase", kind(ChatSegmentPhase)},
    {"order", U32},
    {"stepNumber", U8, Nullable},
    {"round", U32, Nullable},
    {"text", Str, Nullable},
    {"toolCallId", Str, Nullable},
});

const TypeDescriptor ChatToolArtifactPayload = closed_record("ChatToolArtifactPayload", {
    {"id", Str, Nullable},
    {"name", Str},
    {"mimeType", Str},
    {"dataUrl", Str},
    {"sizeBytes", U64, Nullable},
    {"path", Str, Nullable},
});

const TypeDescriptor ChatToolPayload = closed_record("ChatToolPayload", {
    {"id", Str},
    {"name", Str},
    {"source", Str},
    {"serverId", Str, Nullable},
    {"status", Str},
    {"argumentsPreview", Str},
    {"resultPreview", Str, Nullable},
    {"error", Str, Nullable},
    {"startedAt", I64, Nullable},
    {"completedAt", I64, Nullable},
    {"durationMs", U64, Nullable},
    {"round", U32},
    {"sensitive", Bool},
    {"artifacts", array_of(ChatToolArtifactPayload)},
    {"traceId", Str, Nullable},
    {"spanId", Str, Nullable},
    {"structuredContent", Json, Nullable, {}, "unknown"},
});

// measurementSeq and lifecycleId default to zero, so an older writer that leaves them out still
// reads. If written back, they appear as 0, which is noted as a canonical-form change.
const TypeDescriptor ChatContextUsagePayload = closed_record("ChatContextUsagePayload", {
    {"usedTokens", U64},
    {"contextWindowTokens", U64, Nullable},
    {"tokenCountSource", Str, DefaultNull},
    {"cacheInputTokens", U64, DefaultNull},
    {"cacheReadTokens", U64, DefaultNull},
    {"measurementSeq", U64, DefaultZero, "Monotonic per conversation. A lower value must not replace a newer meter."},
    {"lifecycleId", U64, DefaultZero, "Bumped on model change, compaction, and context clear."},
    {"segments", array_of(ChatContextUsageSegmentPayload), Omitted,
     "Request-bound categories. Null leaves the previous categories; an empty array clears them."},
});

const TypeDescriptor ChatRunRecoveryMetadata = closed_record("ChatRunRecoveryMetadata", {
    {"groupId", Str},
    {"groupSize", U32},
    {"armIndex", U32},
    {"providerId", Str},
    {"model", Str},
});

const TypeDescriptor ChatTodoStatus =
    enumeration("ChatTodoStatus", {"pending", "in_progress", "completed", "cancelled"});

const TypeDescriptor ChatTodoItemPayload = closed_record("ChatTodoItemPayload", {
    {"id", Str},
    {"content", Str},
    {"description", Str, Nullable},
    {"status", kind(ChatTodoStatus)},
    {"blocks", StrArray},
    {"blockedBy", StrArray},
    {"owner", Str, Nullable},
});

const TypeDescriptor ChatTodoStatePayload = closed_record("ChatTodoStatePayload", {
    {"items", array_of(ChatTodoItemPayload)},
    {"updatedAt", I64},
});

const TypeDescriptor ChatPlanMode = enumeration("ChatPlanMode", {"act", "plan", "orchestrate"});
const TypeDescriptor ChatPlanStatus = enumeration("ChatPlanStatus", {"empty", "draft", "approved"});

// document is a type from another module. Every other kind named in this file is defined in this
// file.
const TypeDescriptor ChatPlanStatePayload = closed_record("ChatPlanStatePayload", {
    {"document", kind(plan_document::PlanDocument), Omitted},
    {"mode", kind(ChatPlanMode)},
    {"status", kind(ChatPlanStatus)},
    {"plan", Str, Nullable},
    {"updatedAt", I64},
});

const TypeDescriptor ChatGoalStatus = enumeration(
    "ChatGoalStatus", {"active", "verifying", "waiting", "paused", "blocked", "completed", "cancelled"});

const TypeDescriptor ChatGoalCriterionPayload = closed_record("ChatGoalCriterionPayload", {
    {"id", Str},
    {"text", Str},
    {"verified", Bool},
    {"evidence", Str, Nullable},
    {"evidenceKind", Str, Nullable},
    {"evidenceRef", Str, Nullable},
});

// completedAt and completedMessageId default to null: a document without them reads as if they
// were null.
const TypeDescriptor ChatGoalStatePayload = closed_record("ChatGoalStatePayload", {
    {"id", Str},
    {"version", U64},
    {"objective", Str},
    {"status", kind(ChatGoalStatus)},
    {"criteria", array_of(ChatGoalCriterionPayload)},
    {"statusReason", Str, Nullable},
    {"progressSummary", Str, Nullable},
    {"progressRevision", U64},
    {"activeRunId", Str, Nullable},
    {"automaticRuns", U64},
    {"noProgressRuns", U32},
    {"lastResponseFingerprint", Str, Nullable},
    {"inputTokens", U64, Nullable},
    {"outputTokens", U64, Nullable},
    {"totalTokens", U64, Nullable},
    {"createdAt", I64},
    {"updatedAt", I64},
    {"completedAt", I64, DefaultNull},
    {"completedMessageId", Str, DefaultNull},
});

const TypeDescriptor ChatCompactionBoundaryPayload = closed_record("ChatCompactionBoundaryPayload", {
    {"id", Str},
    {"sourceUntilMessageId", Str},
    {"displayAfterMessageId", Str, Nullable},
    {"tokenEstimateBefore", U64},
    {"tokenEstimateAfter", U64},
    {"summaryContent", Str},
    {"trigger", Str},
    {"createdAt", I64},
});

const TypeDescriptor ChatContextClearBoundaryPayload = closed_record("ChatContextClearBoundaryPayload", {
    {"id", Str},
    {"sourceUntilMessageId", Str},
    {"createdAt", I64},
});

const TypeDescriptor ChatContextUsageSegmentPayload = closed_record("ChatContextUsageSegmentPayload", {
    {"id", Str},
    {"label", Str},
    {"estimatedTokens", U64},
    {"chars", U64},
    {"color", Str, Nullable},
});

const TypeDescriptor ChatFileLedgerPayload = closed_record("ChatFileLedgerPayload", {
    {"readFiles", StrArray},
    {"modifiedFiles", StrArray},
    {"omittedCount", U64},
});

const TypeDescriptor ChatContextSummaryPayload = closed_record("ChatContextSummaryPayload", {
    {"id", Str},
    {"content", Str},
    {"sourceMessageIds", StrArray},
    {"sourceUntilMessageId", Str},
    {"tokenEstimateBefore", U64},
    {"tokenEstimateAfter", U64},
    {"createdAt", I64},
    {"providerId", Str},
    {"model", Str},
    {"stale", Bool},
    {"fileLedger", kind(ChatFileLedgerPayload), Nullable},
});

// usageRatio is F32. Any integer, and any float whose single-precision rounding differs, is noted
// as non-canonical. For example, 0.5 passes, while 0.1 rounds to 0.100000001490116… and is noted.
// cacheHitRate, as F64, is noted only for integer input such as 1.
const TypeDescriptor ChatContextStatePayload = closed_record("ChatContextStatePayload", {
    {"autoCompactThresholdTokens", U64, Nullable},
    {"estimatedInputTokens", U64},
    {"contextWindowTokens", U64, Nullable},
    {"contextWindowEstimated", Bool},
    {"usageRatio", F32, Nullable},
    {"status", Str},
    {"segments", array_of(ChatContextUsageSegmentPayload)},
    {"reportedContextTokens", U64, Nullable},
    {"cacheHitRate", F64, Nullable},
    {"lastMeasuredAt", I64},
    {"lastCompressedAt", I64, Nullable},
    {"compressedMessageCount", U64},
    {"compressionCount", U64},
    {"summary", kind(ChatContextSummaryPayload), Nullable},
    {"compactionBoundaries", array_of(ChatCompactionBoundaryPayload)},
    {"clearBoundaries", array_of(ChatContextClearBoundaryPayload)},
    {"warning", Str, Nullable},
    {"contextSource", Str, Nullable},
    {"tokenCountSource", Str, Nullable},
    {"sessionInputTokens", U64, Nullable},
    {"sessionOutputTokens", U64, Nullable},
    {"externalAgentId", Str, Nullable},
    {"externalModel", Str, Nullable},
    {"measurementSeq", U64, DefaultZero},
    {"lifecycleId", U64, DefaultZero},
});

const TypeDescriptor ChatAskUserOptionPayload = closed_record("ChatAskUserOptionPayload", {
    {"id", Str},
    {"label", Str},
    {"description", Str, Nullable},
});

const TypeDescriptor ChatAskUserQuestionPayload = closed_record("ChatAskUserQuestionPayload", {
    {"id", Str},
    {"prompt", Str},
    {"options", array_of(ChatAskUserOptionPayload)},
    {"allowMultiple", Bool},
    {"allowCustom", Bool},
    {"required", Bool, Omitted},
    {"valueSchema", Json, Omitted, {}, "Record<string, unknown>"},
});

const TypeDescriptor ChatAskUserPromptPayload = closed_record("ChatAskUserPromptPayload", {
    {"title", Str, Nullable},
    {"questions", array_of(ChatAskUserQuestionPayload)},
});

// The third argument is the record's doc text.
const TypeDescriptor ChatRetryStatusPayload = closed_record("ChatRetryStatusPayload", {
    {"attempt", U32},
    {"maxRetries", U32},
    {"retryAtMs", U64},
    {"reason", Str},
}, "Retry state is transient and run-scoped. An absolute deadline keeps countdowns\n"
   "correct when a window is reopened or receives a replayed snapshot.");

// Variants are found by tag position, and the listener hears that index. A variant's third element
// is its doc text. The run_started tag is one of the wire names sync_wire() takes from this table.
const TypeDescriptor ChatRunEvent = tagged("ChatRunEvent", "type", {
    {"run_started", {{"recovery", kind(ChatRunRecoveryMetadata), Nullable}}},
    {"text_delta", {{"delta", Str}, {"segment", kind(ChatSegmentPayload), Nullable}}},
    {"reasoning_delta", {{"delta", Str}, {"segment", kind(ChatSegmentPayload), Nullable}}},
    {"stream_attempt_discarded",
     {{"textChars", U32}, {"reasoningChars", U32}, {"segmentIds", StrArray}, {"toolIds", StrArray}},
     "Remove only uncommitted output from the model request being retried.\n"
     "Counts are Unicode scalar values, not UTF-8 bytes or UTF-16 code units."},
    {"tool_updated", {{"tool", kind(ChatToolPayload)}}},
    kSubagentUpdated,
    {"context_usage_updated", {{"usage", kind(ChatContextUsagePayload)}}},
    kCompactionUpdated,
    kTodoUpdated,
    kPlanUpdated,
    kSessionConsentRequested,
    kToolApprovalRequested,
    {"tool_approval_withdrawn", {{"toolCallId", Str}}},
    kUserPromptRequested,
    kHookFailed,
    {"status_note_updated",
     {{"note", Str, Nullable}, {"retry", kind(ChatRetryStatusPayload), Omitted}},
     "生成过程的**瞬态状态一行字**（claude `api_retry`、codex 重连进度等）。\n"
     "挂在流状态行（StreamStatusLine）上而不是消息正文——正文一恢复流动前端就清掉。\n"
     "`note: None` = 显式清除。"},
    {"queued_texts_restored", {{"texts", StrArray}},
     "Pi `clear_queue` 在取消时退回的立刻引导 / follow-up 原文，前端写回输入框。\n"
     "只在直播路径消费；快照回放忽略（避免打开旧对话时污染输入框）。"},
    kRunCompleted,
    kRunFailed,
    kRunCancelled,
});

// The run envelope's own members share one object with the event's tag and members. The version
// and scope are checked only after the event is read, version first. Within a sync answer's events
// entry, each envelope's runId must equal the entry's runId, and its seq values must rise strictly
// within the entry's range.
const TypeDescriptor ChatRunEventEnvelope = envelope("ChatRunEventEnvelope", {
    {"protocolVersion", U32, Required, {}, kVersionText},
    {"scope", kind(ChatProtocolScope), Required, {}, "\"run\""},
    {"conversationId", Str},
    {"runId", Str},
    {"messageId", Str},
    {"seq", U64},
    {"baseRevision", U64},
}, ChatRunEvent);

const TypeDescriptor ChatConversationEvent = tagged("ChatConversationEvent", "type", {
    {"title_updated", {{"title", Str}}},
    {"context_updated", {{"contextState", kind(ChatContextStatePayload)}}},
    kTodoUpdated,
    kPlanUpdated,
    {"goal_updated", {{"goalState", kind(ChatGoalStatePayload), Nullable}}},
});

// A conversation-scoped envelope: it has a revision rather than a run's seq and baseRevision.
const TypeDescriptor ChatConversationEventEnvelope = envelope("ChatConversationEventEnvelope", {
    {"protocolVersion", U32, Required, {}, kVersionText},
    {"scope", kind(ChatProtocolScope), Required, {}, "\"conversation\""},
    {"conversationId", Str},
    {"revision", U64},
}, ChatConversationEvent);

// Never reached by trying alternatives: event() chooses the envelope from the scope member.
// Reached as a member's kind, the walk refuses an untagged union as the wrong type.
const TypeDescriptor ChatProtocolEvent{
    .name = "ChatProtocolEvent",
    .module_path = kModule,
    .form = Form::UntaggedUnion,
    .alternatives = {&ChatRunEventEnvelope, &ChatConversationEventEnvelope},
};

// Order is a rule here. sync_wire() indexes terminal tags by position and throws logic_error
// unless every status after "running" has one. So "running" with a null terminal passes, and
// "completed" with a null terminal is refused as SnapshotStatusDisagrees.
const TypeDescriptor ChatRunStatus = enumeration("ChatRunStatus", {"running", "completed", "failed", "cancelled"});

// Single-variant unions: the snapshot lists hold entries of exactly the same form as the matching
// run events, including their type tag.
const TypeDescriptor ChatSubagentSnapshot = tagged("ChatSubagentSnapshot", "type", {kSubagentUpdated});
const TypeDescriptor ChatCompactionSnapshot = tagged("ChatCompactionSnapshot", "type", {kCompactionUpdated});
const TypeDescriptor ChatPendingInteractionSnapshot = tagged(
    "ChatPendingInteractionSnapshot", "type", {kSessionConsentRequested, kToolApprovalRequested, kUserPromptRequested});
const TypeDescriptor ChatWarningSnapshot = tagged("ChatWarningSnapshot", "type", {kHookFailed});
const TypeDescriptor ChatTerminalSnapshot =
    tagged("ChatTerminalSnapshot", "type", {kRunCompleted, kRunFailed, kRunCancelled});

// A closed record that carries protocolVersion. Inside a sync answer its version is noted as the
// walk meets it, and the first mismatch in document order is refused after the whole answer is
// read.
const TypeDescriptor ChatRunSnapshot = closed_record("ChatRunSnapshot", {
    {"protocolVersion", U32, Required, {}, kVersionText},
    {"conversationId", Str},
    {"runId", Str},
    {"messageId", Str},
    {"lastSeq", U64},
    {"baseRevision", U64},
    {"recovery", kind(ChatRunRecoveryMetadata), Nullable},
    {"status", kind(ChatRunStatus)},
    {"content", Str},
    {"reasoning", Str},
    {"segments", array_of(ChatSegmentPayload)},
    {"tools", array_of(ChatToolPayload)},
    {"contextUsage", kind(ChatContextUsagePayload), Nullable},
    {"subagents", array_of(ChatSubagentSnapshot)},
    {"compaction", kind(ChatCompactionSnapshot), Nullable},
    {"todoState", kind(ChatTodoStatePayload), Nullable},
    {"planState", kind(ChatPlanStatePayload), Nullable},
    {"pendingInteractions", array_of(ChatPendingInteractionSnapshot)},
    {"warnings", array_of(ChatWarningSnapshot)},
    {"statusNote", Str, Nullable, "流状态行上的瞬态一行字（上游重试等）。见 `ChatRunEvent::StatusNoteUpdated`。"},
    {"retryStatus", kind(ChatRetryStatusPayload), Omitted},
    {"terminal", kind(ChatTerminalSnapshot), Nullable},
});

// Open, so a cursor's extra members are dropped. The request check refuses a runId that appears in
// two cursors (RunNamedTwice).
const TypeDescriptor ChatRunCursor = open_record("ChatRunCursor", {{"runId", Str}, {"lastSeq", U64}});

const TypeDescriptor ChatSyncRequest = open_record("ChatSyncRequest", {
    {"protocolVersion", U32, Required, {}, kVersionText},
    {"conversationId", Str},
    {"cursors", array_of(ChatRunCursor)},
});

// The tag key is "kind", not "type". sync_wire() takes the positions of "events" and "snapshot" as
// the two entry kinds. For example, an events entry with fromSeq 3 and throughSeq 5 accepts seqs 3
// then 5, refuses 3 then 3 as out of order, and refuses 6 as outside the range.
const TypeDescriptor ChatRunSync = tagged("ChatRunSync", "kind", {
    {"events", {{"runId", Str}, {"fromSeq", U64}, {"throughSeq", U64}, {"events", array_of(ChatRunEventEnvelope)}}},
    {"snapshot", {{"snapshot", kind(ChatRunSnapshot)}}},
});

// Agreement reads missingRunIds before runs, whatever order they appear in the document. A run id
// that is both missing and answered is refused, and so is a run answered twice.
const TypeDescriptor ChatSyncResult = closed_record("ChatSyncResult", {
    {"protocolVersion", U32, Required, {}, kVersionText},
    {"conversationRevision", U64},
    {"missingRunIds", StrArray},
    {"runs", array_of(ChatRunSync)},
});

}  // namespace morva::chat::protocol::tables

namespace morva::chat::protocol {

using namespace tables;

// Every table defined in this file, each once, in definition order. The function-local static is
// built on the first call and returned by reference after that.
const std::vector<const TypeDescriptor*>& declared_types() {
    static const std::vector<const TypeDescriptor*> types = {
        &ChatProtocolScope, &ChatSegmentKind, &ChatSegmentPhase, &ChatSegmentPayload,
        &ChatToolArtifactPayload, &ChatToolPayload, &ChatContextUsagePayload, &ChatRunRecoveryMetadata,
        &ChatTodoStatus, &ChatTodoItemPayload, &ChatTodoStatePayload, &ChatPlanMode,
        &ChatPlanStatus, &ChatPlanStatePayload, &ChatGoalStatus, &ChatGoalCriterionPayload,
        &ChatGoalStatePayload, &ChatCompactionBoundaryPayload, &ChatContextClearBoundaryPayload,
        &ChatContextUsageSegmentPayload, &ChatFileLedgerPayload, &ChatContextSummaryPayload,
        &ChatContextStatePayload, &ChatAskUserOptionPayload, &ChatAskUserQuestionPayload,
        &ChatAskUserPromptPayload, &ChatRetryStatusPayload, &ChatRunEvent, &ChatRunEventEnvelope,
        &ChatConversationEvent, &ChatConversationEventEnvelope, &ChatProtocolEvent, &ChatRunStatus,
        &ChatSubagentSnapshot, &ChatCompactionSnapshot, &ChatPendingInteractionSnapshot, &ChatWarningSnapshot,
        &ChatTerminalSnapshot, &ChatRunSnapshot, &ChatRunCursor, &ChatSyncRequest, &ChatRunSync,
        &ChatSyncResult,
    };
    return types;
}

}  // namespace morva::chat::protocol
