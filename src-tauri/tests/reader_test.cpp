// The protocol event reader's acceptance rules and messages, and the writer it checks against.
#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "chat/protocol/checker.hpp"
#include "support/texts.hpp"

using morva::testing::kNonCanonical;
using morva::testing::kOtherVersion;
using morva::testing::version_mismatch;
using morva::testing::versioned;
using morva::json::Json;
using morva::json::strictly_equal;
using namespace morva::chat::protocol;

namespace {

// The refusal message expected whenever the scope member cannot be read as a string. The cases
// below expect it for arrays, strings and numbers at the top level, and for a scope that is
// missing, numeric or null, always at pointer "/scope". A scope string that reads but matches no
// scope gets a different message.
constexpr std::string_view kScopeMissing = "chat protocol scope is missing";

// Every fixture and case goes through this one helper, so all test inputs come from JSON text
// unless a test builds a value in code.
Json parse(std::string_view text) { return Json::parse(text); }

// Builds a run-scope event: the envelope carries runId, messageId, seq 7 and baseRevision 3 next
// to the conversationId. The tag is set after the envelope text is parsed, and the per-tag members
// are merged in last, so one call gives a complete event for any run tag.
Json run_event(std::string_view type, Json members = Json::object()) {
    // The envelope text passes through versioned before parsing, as does every other
    // protocolVersion written with $V in this file.
    Json event = parse(versioned(R"({"protocolVersion": $V, "scope": "run", "conversationId": "c1", "runId": "r1",
                          "messageId": "m1", "seq": 7, "baseRevision": 3})"));
    event["type"] = type;
    event.update(members);
    return event;
}

// The conversation envelope carries only conversationId and revision 4, with no runId, messageId,
// seq or baseRevision. The cases rely on this: a runId added to a conversation event is refused as
// an extra member.
Json conversation_event(std::string_view type, Json members = Json::object()) {
    Json event = parse(versioned(R"({"protocolVersion": $V, "scope": "conversation", "conversationId": "c1", "revision": 4})"));
    event["type"] = type;
    event.update(members);
    return event;
}

// Sets the member at a JSON pointer to the value written as JSON text.
Json with(Json base, const std::string& pointer, std::string_view value_text) {
    base[Json::json_pointer(pointer)] = parse(value_text);
    return base;
}

Json without(Json base, const std::string& pointer) {
    const Json::json_pointer path(pointer);
    // Erases the pointer's last reference token from its parent object. For "/scope" the parent is
    // the root and the erased key is "scope"; for "/tool/artifacts" it is the tool object.
    base[path.parent_pointer()].erase(path.back());
    return base;
}

// Nested payloads: "min" has every optional member absent (nullable ones null, omitted ones left out),
// "full" gives every optional member a value.

Json segment_min() {
    // stepNumber, round, text and toolCallId are given explicit nulls. The
    // ReadValueHoldsOnlyMembersWithAValue test relies on this to show that nulls present in the
    // input are dropped from the read value.
    return parse(R"({"id": "s1", "kind": "text", "phase": "plain", "order": 0, "stepNumber": null, "round": null,
                     "text": null, "toolCallId": null})");
}
Json segment_full() {
    return parse(R"({"id": "s1", "kind": "tool", "phase": "tool_loop", "order": 2, "stepNumber": 1, "round": 1,
                     "text": "hi", "toolCallId": "t1"})");
}

Json tool_min() {
    // Even the minimal tool keeps one artifact, so the artifact's own nullable members (id,
    // sizeBytes, path) are exercised as null. An empty artifacts array is accepted as well, as a
    // case below shows.
    return parse(R"({"id": "t1", "name": "read_file", "source": "builtin", "serverId": null, "status": "running",
                     "argumentsPreview": "path=a", "resultPreview": null, "error": null, "startedAt": null,
                     "completedAt": null, "durationMs": null, "round": 0, "sensitive": false,
                     "artifacts": [{"id": null, "name": "a.txt", "mimeType": "text/plain", "dataUrl": "data:,",
                                    "sizeBytes": null, "path": null}],
                     "traceId": null, "spanId": null, "structuredContent": null})");
}
Json tool_full() {
    // The negative startedAt checks that a signed field keeps its sign. structuredContent mixes
    // unsigned, negative, fractional, string, boolean and null values at depth, so a round trip
    // must preserve each number kind as written.
    return parse(R"({"id": "t1", "name": "read_file", "source": "mcp", "serverId": "srv", "status": "completed",
                     "argumentsPreview": "path=a", "resultPreview": "ok", "error": "partial", "startedAt": -10,
                     "completedAt": 20, "durationMs": 30, "round": 1, "sensitive": true,
                     "artifacts": [{"id": "a1", "name": "shot.png", "mimeType": "image/png",
                                    "dataUrl": "data:image/png;base64,AA==", "sizeBytes": 2, "path": "/tmp/shot.png"}],
                     "traceId": "tr", "spanId": "sp",
                     "structuredContent": {"rows": [1, -2, 0.5, "x", true, null], "nested": {"k": []}}})");
}

Json usage_min() {
    // segments is left out because it is omitted-when-absent. The measurementSeq and lifecycleId
    // members are present at 0 because they are defaulted members. The PresenceClasses test
    // expects the writer to produce exactly this value from a payload holding only usedTokens.
    return parse(R"({"usedTokens": 10, "contextWindowTokens": null, "tokenCountSource": null, "cacheInputTokens": null,
                     "cacheReadTokens": null, "measurementSeq": 0, "lifecycleId": 0})");
}
Json usage_full() {
    return parse(R"({"usedTokens": 100, "contextWindowTokens": 200, "tokenCountSource": "provider",
                     "cacheInputTokens": 5, "cacheReadTokens": 6, "measurementSeq": 7, "lifecycleId": 8,
                     "segments": [{"id": "sys", "label": "System", "estimatedTokens": 1, "chars": 4,
                                   "color": "red"}]})");
}

Json todo_min() {
    // blocks and blockedBy stay as empty arrays rather than null, and only description and owner
    // are nullable here.
    return parse(R"({"items": [{"id": "i1", "content": "x", "description": null, "status": "pending", "blocks": [],
                                "blockedBy": [], "owner": null}],
                     "updatedAt": 0})");
}
Json todo_full() {
    return parse(R"({"items": [{"id": "i1", "content": "write tests", "description": "reader",
                                "status": "in_progress", "blocks": ["i2"], "blockedBy": ["i0"], "owner": "me"}],
                     "updatedAt": 5})");
}

// The plan document is left out rather than null: it is omitted-when-absent, and a case below
// refuses it as null.
Json plan_min() { return parse(R"({"mode": "act", "status": "empty", "plan": null, "updatedAt": 0})"); }
Json plan_full() {
    return parse(R"({"document": {"id": "d1", "title": "Plan", "path": "plans/d1.md"}, "mode": "plan",
                     "status": "draft", "plan": "1. read", "updatedAt": 6})");
}

Json prompt_min() {
    // The question's required and valueSchema members are absent. The full variant gives both, and
    // required given null is refused.
    return parse(R"({"title": null,
                     "questions": [{"id": "q1", "prompt": "Which?",
                                    "options": [{"id": "o1", "label": "A", "description": null}],
                                    "allowMultiple": false, "allowCustom": false}]})");
}
Json prompt_full() {
    return parse(R"({"title": "Choose",
                     "questions": [{"id": "q1", "prompt": "Which?",
                                    "options": [{"id": "o1", "label": "A", "description": "first"}],
                                    "allowMultiple": true, "allowCustom": false, "required": true,
                                    "valueSchema": {"type": "string", "enum": ["A"]}}]})");
}

Json context_min() {
    // segments, compactionBoundaries and clearBoundaries are empty arrays, while every nullable
    // member is null. The ReaderWriting tests reuse this value as the base for the NaN, infinity
    // and single-precision rounding checks.
    return parse(R"({"autoCompactThresholdTokens": null, "estimatedInputTokens": 0, "contextWindowTokens": null,
                     "contextWindowEstimated": false, "usageRatio": null, "status": "ok", "segments": [],
                     "reportedContextTokens": null, "cacheHitRate": null, "lastMeasuredAt": 0,
                     "lastCompressedAt": null, "compressedMessageCount": 0, "compressionCount": 0, "summary": null,
                     "compactionBoundaries": [], "clearBoundaries": [], "warning": null, "contextSource": null,
                     "tokenCountSource": null, "sessionInputTokens": null, "sessionOutputTokens": null,
                     "externalAgentId": null, "externalModel": null, "measurementSeq": 0, "lifecycleId": 0})");
}
Json context_full() {
    // usageRatio 0.25 is exact in single precision, so this f32 member round trips unchanged.
    // cacheHitRate is f64 and written with a fraction. clearBoundaries carries a negative
    // createdAt to exercise a signed timestamp.
    return parse(R"({"autoCompactThresholdTokens": 160000, "estimatedInputTokens": 42000,
                     "contextWindowTokens": 200000, "contextWindowEstimated": true, "usageRatio": 0.25,
                     "status": "warning",
                     "segments": [{"id": "sys", "label": "System", "estimatedTokens": 1200, "chars": 4800,
                                   "color": "#888"}],
                     "reportedContextTokens": 41000, "cacheHitRate": 0.75, "lastMeasuredAt": 1700000000000,
                     "lastCompressedAt": 1690000000000, "compressedMessageCount": 12, "compressionCount": 2,
                     "summary": {"id": "sum1", "content": "Earlier", "sourceMessageIds": ["m1", "m2"],
                                 "sourceUntilMessageId": "m2", "tokenEstimateBefore": 9000,
                                 "tokenEstimateAfter": 800, "createdAt": 1690000000000, "providerId": "p1",
                                 "model": "large", "stale": false,
                                 "fileLedger": {"readFiles": ["a.rs"], "modifiedFiles": ["b.rs"],
                                                "omittedCount": 3}},
                     "compactionBoundaries": [{"id": "cb1", "sourceUntilMessageId": "m2",
                                               "displayAfterMessageId": "m3", "tokenEstimateBefore": 9000,
                                               "tokenEstimateAfter": 800, "summaryContent": "Earlier",
                                               "trigger": "auto", "createdAt": 1690000000000}],
                     "clearBoundaries": [{"id": "cl1", "sourceUntilMessageId": "m5", "createdAt": -5}],
                     "warning": "nearly full", "contextSource": "provider", "tokenCountSource": "tokenizer",
                     "sessionInputTokens": 100, "sessionOutputTokens": 50, "externalAgentId": "agent-1",
                     "externalModel": "ext", "measurementSeq": 9, "lifecycleId": 2})");
}

Json goal_min() {
    // Every counter sits at 0 and every timestamp, token count and fingerprint is null, with an
    // empty criteria array.
    return parse(R"({"id": "g1", "version": 0, "objective": "ship", "status": "active", "criteria": [],
                     "statusReason": null, "progressSummary": null, "progressRevision": 0, "activeRunId": null,
                     "automaticRuns": 0, "noProgressRuns": 0, "lastResponseFingerprint": null, "inputTokens": null,
                     "outputTokens": null, "totalTokens": null, "createdAt": 0, "updatedAt": 0, "completedAt": null,
                     "completedMessageId": null})");
}
Json goal_full() {
    // The criterion carries evidenceKind and evidenceRef, which the minimal goal has no criterion
    // to show.
    return parse(R"({"id": "g1", "version": 3, "objective": "ship", "status": "verifying",
                     "criteria": [{"id": "k1", "text": "tests pass", "verified": true, "evidence": "ctest",
                                   "evidenceKind": "command", "evidenceRef": "log#1"}],
                     "statusReason": "checking", "progressSummary": "half way", "progressRevision": 4,
                     "activeRunId": "r1", "automaticRuns": 2, "noProgressRuns": 1,
                     "lastResponseFingerprint": "abc", "inputTokens": 10, "outputTokens": 20, "totalTokens": 30,
                     "createdAt": 1, "updatedAt": 2, "completedAt": 3, "completedMessageId": "m9"})");
}

// This text is also the expected output of the NumberKinds test, which writes the same payload
// from signed integer literals. The retryAtMs value exceeds 32 bits, so that path is covered.
Json retry() { return parse(R"({"attempt": 1, "maxRetries": 3, "retryAtMs": 1700000000000, "reason": "overloaded"})"); }

// One well-formed event per tag, every optional member absent.
std::vector<Json> minimal_events() {
    // Holds 20 run tags followed by 5 conversation tags, in the order the refusal messages list
    // them. The size is asserted as 25, so a dropped tag fails loudly. reasoning_delta gives
    // segment_min instead of null so the minimal segment record itself is read.
    return {
        run_event("run_started", {{"recovery", nullptr}}),
        run_event("text_delta", {{"delta", "Hel"}, {"segment", nullptr}}),
        run_event("reasoning_delta", {{"delta", "hmm"}, {"segment", segment_min()}}),
        run_event("stream_attempt_discarded",
                  parse(R"({"textChars": 3, "reasoningChars": 0, "segmentIds": [], "toolIds": []})")),
        run_event("tool_updated", {{"tool", tool_min()}}),
        run_event("subagent_updated",
                  parse(R"({"parentToolCallId": "t1", "taskId": "k1", "name": "helper", "model": null, "depth": 0,
                            "status": "running", "preview": null, "steps": []})")),
        run_event("context_usage_updated", {{"usage", usage_min()}}),
        run_event("compaction_updated", parse(R"({"phase": "started", "trigger": null, "boundary": null})")),
        run_event("todo_updated", {{"todoState", todo_min()}}),
        run_event("plan_updated", {{"planState", plan_min()}}),
        run_event("session_consent_requested"),
        run_event("tool_approval_requested",
                  parse(R"({"toolCallId": "t1", "name": "shell", "source": "builtin", "serverId": null,
                            "target": null, "argumentsPreview": "ls", "sensitivity": "high"})")),
        run_event("tool_approval_withdrawn", {{"toolCallId", "t1"}}),
        run_event("user_prompt_requested", {{"toolCallId", "t1"}, {"name", "ask"}, {"source", "builtin"},
                                            {"prompt", prompt_min()}, {"structuredContent", nullptr}}),
        run_event("hook_failed", {{"hookName", "pre"}, {"event", "tool"}, {"message", "boom"}}),
        run_event("status_note_updated", {{"note", nullptr}}),
        run_event("queued_texts_restored", {{"texts", Json::array()}}),
        run_event("run_completed", parse(R"({"full": "done", "conversationRevision": 4})")),
        run_event("run_failed", parse(R"({"error": "e", "full": "", "conversationRevision": 4})")),
        run_event("run_cancelled", parse(R"({"full": "", "conversationRevision": 4})")),
        conversation_event("title_updated", {{"title", "New"}}),
        conversation_event("context_updated", {{"contextState", context_min()}}),
        conversation_event("todo_updated", {{"todoState", todo_min()}}),
        conversation_event("plan_updated", {{"planState", plan_min()}}),
        conversation_event("goal_updated", {{"goalState", goal_min()}}),
    };
}

// Every optional member given a value, at every depth.
std::vector<Json> full_events() {
    // The compaction_updated event reuses the boundary record from context_full, so both places
    // exercise the same fully populated boundary.
    const Json boundary = context_full()["compactionBoundaries"][0];
    // Lists only tags that have optional members. textChars 4294967295 and depth 255 are the
    // largest u32 and u8 values, accepted here; the cases refuse one more than each.
    return {
        run_event("run_started", {{"recovery", parse(R"({"groupId": "g", "groupSize": 2, "armIndex": 1,
                                                        "providerId": "p", "model": "m"})")}}),
        run_event("text_delta", {{"delta", "Hel"}, {"segment", segment_full()}}),
        run_event("stream_attempt_discarded",
                  parse(R"({"textChars": 4294967295, "reasoningChars": 1, "segmentIds": ["s1"],
                            "toolIds": ["t1"]})")),
        run_event("tool_updated", {{"tool", tool_full()}}),
        run_event("subagent_updated",
                  parse(R"({"parentToolCallId": "t1", "taskId": "k1", "name": "helper", "model": "small",
                            "depth": 255, "status": "done", "preview": "found it", "steps": ["a", "b"]})")),
        run_event("context_usage_updated", {{"usage", usage_full()}}),
        run_event("compaction_updated", {{"phase", "done"}, {"trigger", "auto"}, {"boundary", boundary}}),
        run_event("todo_updated", {{"todoState", todo_full()}}),
        run_event("plan_updated", {{"planState", plan_full()}}),
        run_event("tool_approval_requested",
                  parse(R"({"toolCallId": "t1", "name": "shell", "source": "mcp", "serverId": "srv",
                            "target": "/etc", "argumentsPreview": "ls", "sensitivity": "high"})")),
        run_event("user_prompt_requested",
                  {{"toolCallId", "t1"}, {"name", "ask"}, {"source", "builtin"}, {"prompt", prompt_full()},
                   {"structuredContent", parse(R"({"form": {"fields": [1, 2.5, -3]}})")}}),
        run_event("status_note_updated", {{"note", "retrying"}, {"retry", retry()}}),
        run_event("queued_texts_restored", parse(R"({"texts": ["first", "second"]})")),
        conversation_event("context_updated", {{"contextState", context_full()}}),
        conversation_event("todo_updated", {{"todoState", todo_full()}}),
        conversation_event("plan_updated", {{"planState", plan_full()}}),
        conversation_event("goal_updated", {{"goalState", goal_full()}}),
    };
}

// Accepted expects an event. Message expects the refusal text exactly, and MessagePrefix only its
// beginning, used for type and value errors where only the start of the message is pinned. Both
// refusal kinds also compare the pointer.
struct Outcome {
    enum Kind { Accepted, Message, MessagePrefix } kind;
    std::string text;
    std::string pointer;  // where the refusal is
};
Outcome accepted() { return {Outcome::Accepted, {}, {}}; }
// The message is copied into the Outcome, so a string_view over a temporary string, as
// version_mismatch may return, does not dangle.
Outcome refused(std::string_view message, std::string_view pointer) {
    return {Outcome::Message, std::string(message), std::string(pointer)};
}
Outcome refused_starting(std::string_view prefix, std::string_view pointer) {
    return {Outcome::MessagePrefix, std::string(prefix), std::string(pointer)};
}

// One row of the table: description labels failures through SCOPED_TRACE, and input is passed
// unchanged to the reader.
struct Case {
    const char* description;
    Json input;
    Outcome expected;
};

TEST(Reader, AcceptsOrRefusesWithTheExactMessage) {
    // Each fixture is a valid event, and the cases derive their inputs from it with with and
    // without. That way the one changed member is the only cause of any refusal.
    const Json started = run_event("run_started", {{"recovery", nullptr}});
    const Json status_note = run_event("status_note_updated", {{"note", nullptr}});
    const Json goal = conversation_event("goal_updated", {{"goalState", nullptr}});
    const Json usage = run_event("context_usage_updated", {{"usage", usage_min()}});
    const Json context = conversation_event("context_updated", {{"contextState", context_min()}});
    const Json tool = run_event("tool_updated", {{"tool", tool_min()}});
    const Json todo = run_event("todo_updated", {{"todoState", todo_min()}});
    // The plan fixture starts from plan_full so the open document record exists for the
    // extra-member case.
    const Json plan = run_event("plan_updated", {{"planState", plan_full()}});
    const Json prompt = run_event("user_prompt_requested", {{"toolCallId", "t1"}, {"name", "ask"},
                                                            {"source", "builtin"}, {"prompt", prompt_min()},
                                                            {"structuredContent", nullptr}});
    const Json subagent = run_event("subagent_updated",
                                    parse(R"({"parentToolCallId": "t1", "taskId": "k1", "name": "helper",
                                              "model": null, "depth": 0, "status": "running", "preview": null,
                                              "steps": []})"));

    // Three refusal kinds appear: exact messages for missing fields and unknown fields or
    // variants, prefix-only messages for invalid types and values, and kNonCanonical for input
    // that reads but is not the canonical written form. When two members fall outside every table,
    // the pointer names the one first in key order, so "aaa" wins over "runId" and "runId" over
    // "zzz". The NUL case builds its expected message with an explicit length of 41: 16 for
    // "unknown variant ", 7 for "`do\0ne`" and 18 for ", expected one of ". This keeps the
    // embedded NUL.
    const std::vector<Case> cases = {
        // Scope lookup and dispatch.
        {"array instead of an object", parse("[]"), refused(kScopeMissing, "/scope")},
        {"string instead of an object", parse(R"("run")"), refused(kScopeMissing, "/scope")},
        {"number instead of an object", parse("5"), refused(kScopeMissing, "/scope")},
        {"no scope member", without(started, "/scope"), refused(kScopeMissing, "/scope")},
        {"scope is a number", with(started, "/scope", "5"), refused(kScopeMissing, "/scope")},
        {"scope is null", with(started, "/scope", "null"), refused(kScopeMissing, "/scope")},
        {"scope compared case-sensitively", with(started, "/scope", R"("Run")"),
         refused("unknown chat protocol scope", "/scope")},

        // Version: checked after reading, before the canonical form.
        {"another version", with(started, "/protocolVersion", kOtherVersion),
         refused(version_mismatch(kOtherVersion), "/protocolVersion")},
        {"another version and an extra member",
         with(with(started, "/protocolVersion", kOtherVersion), "/unexpected", "true"),
         refused(version_mismatch(kOtherVersion), "/protocolVersion")},
        {"version as a string", with(started, "/protocolVersion", '"' + morva::testing::kVersion + '"'),
         refused_starting("invalid type: ", "/protocolVersion")},
        {"version above u32", with(started, "/protocolVersion", "4294967296"),
         refused_starting("invalid value: ", "/protocolVersion")},

        // Envelope members.
        {"no conversationId", without(started, "/conversationId"),
         refused("missing field `conversationId`", "/conversationId")},
        {"negative seq", with(started, "/seq", "-1"), refused_starting("invalid value: ", "/seq")},
        {"seq with a fraction", with(started, "/seq", "1.0"), refused_starting("invalid type: ", "/seq")},
        {"seq at the u64 maximum", with(started, "/seq", "18446744073709551615"), accepted()},
        {"members in another order",
         parse(versioned(R"({"recovery": null, "type": "run_started", "baseRevision": 3, "seq": 7, "messageId": "m1",
                   "runId": "r1", "conversationId": "c1", "scope": "run", "protocolVersion": $V})")),
         accepted()},

        // The tag.
        {"run event without type", without(started, "/type"), refused("missing field `type`", "/type")},
        {"type is not a string", with(started, "/type", "11"), refused_starting("invalid type: ", "/type")},
        {"unknown run tag", with(started, "/type", R"("run_paused")"),
         refused("unknown variant `run_paused`, expected one of `run_started`, `text_delta`, `reasoning_delta`, "
                 "`stream_attempt_discarded`, `tool_updated`, `subagent_updated`, `context_usage_updated`, "
                 "`compaction_updated`, `todo_updated`, `plan_updated`, `session_consent_requested`, "
                 "`tool_approval_requested`, `tool_approval_withdrawn`, `user_prompt_requested`, `hook_failed`, "
                 "`status_note_updated`, `queued_texts_restored`, `run_completed`, `run_failed`, `run_cancelled`",
                 "/type")},
        {"run tag under scope conversation", conversation_event("run_started", {{"recovery", nullptr}}),
         refused("unknown variant `run_started`, expected one of `title_updated`, `context_updated`, "
                 "`todo_updated`, `plan_updated`, `goal_updated`", "/type")},

        // Required members.
        {"run_failed without error", run_event("run_failed", parse(R"({"full": "", "conversationRevision": 4})")),
         refused("missing field `error`", "/error")},
        {"tool without artifacts", without(tool, "/tool/artifacts"),
         refused("missing field `artifacts`", "/tool/artifacts")},
        {"tool with no artifacts", with(tool, "/tool/artifacts", "[]"), accepted()},
        {"required string given null", run_event("text_delta", {{"delta", nullptr}, {"segment", nullptr}}),
         refused_starting("invalid type: ", "/delta")},
        {"required payload given null", with(tool, "/tool", "null"), refused_starting("invalid type: ", "/tool")},

        // Closed nested records name their members: two, three, many.
        {"unknown member of a two-member record", with(todo, "/todoState/extra", "1"),
         refused("unknown field `extra`, expected `items` or `updatedAt`", "/todoState/extra")},
        {"unknown member of a three-member record", with(prompt, "/prompt/questions/0/options/0/extra", "1"),
         refused("unknown field `extra`, expected one of `id`, `label`, `description`",
                 "/prompt/questions/0/options/0/extra")},
        {"unknown member of the segment",
         run_event("text_delta", {{"delta", ""}, {"segment", with(segment_min(), "/extra", "1")}}),
         refused("unknown field `extra`, expected one of `id`, `kind`, `phase`, `order`, `stepNumber`, `round`, "
                 "`text`, `toolCallId`", "/segment/extra")},
        {"extra member of the open plan document", with(plan, "/planState/document/extra", "1"),
         refused(kNonCanonical, "/planState/document/extra")},
        {"a member name that the pointer escapes", with(todo, "/todoState/a~1b~0c", "1"),
         refused("unknown field `a/b~c`, expected `items` or `updatedAt`", "/todoState/a~1b~0c")},
        {"enumeration compared case-sensitively",
         run_event("text_delta", {{"delta", ""}, {"segment", with(segment_min(), "/kind", R"("Text")")}}),
         refused("unknown variant `Text`, expected one of `text`, `reasoning`, `tool`", "/segment/kind")},
        {"unknown todo status", with(todo, "/todoState/items/0/status", R"("done")"),
         refused("unknown variant `done`, expected one of `pending`, `in_progress`, `completed`, `cancelled`",
                 "/todoState/items/0/status")},
        {"a NUL character does not cut the message", with(todo, "/todoState/items/0/status", R"("do\u0000ne")"),
         refused(std::string("unknown variant `do\0ne`, expected one of ", 41) +
                 "`pending`, `in_progress`, `completed`, `cancelled`", "/todoState/items/0/status")},

        // Presence classes as the canonical form sees them.
        {"nullable member missing", without(started, "/recovery"), refused(kNonCanonical, "/recovery")},
        {"nullable note missing", without(status_note, "/note"), refused(kNonCanonical, "/note")},
        {"omitted-when-absent retry given null", with(status_note, "/retry", "null"), refused(kNonCanonical, "/retry")},
        {"omitted-when-absent required given null", with(prompt, "/prompt/questions/0/required", "null"),
         refused(kNonCanonical, "/prompt/questions/0/required")},
        {"omitted-when-absent document given null", with(plan, "/planState/document", "null"),
         refused(kNonCanonical, "/planState/document")},
        {"goal state null", goal, accepted()},
        {"goal state missing", without(goal, "/goalState"), refused(kNonCanonical, "/goalState")},
        {"defaulted-to-zero members missing", without(without(usage, "/usage/measurementSeq"), "/usage/lifecycleId"),
         refused(kNonCanonical, "/usage/measurementSeq")},
        {"defaulted-to-null member missing", without(usage, "/usage/tokenCountSource"),
         refused(kNonCanonical, "/usage/tokenCountSource")},
        {"usage segments empty", with(usage, "/usage/segments", "[]"), accepted()},

        // Number kinds and ranges.
        {"f32 exact in single precision", with(context, "/contextState/usageRatio", "0.5"), accepted()},
        {"f32 not exact in single precision", with(context, "/contextState/usageRatio", "0.1"),
         refused(kNonCanonical, "/contextState/usageRatio")},
        {"f32 beyond single precision's range", with(context, "/contextState/usageRatio", "-1e300"),
         refused(kNonCanonical, "/contextState/usageRatio")},
        {"f64 given as an integer", with(context, "/contextState/cacheHitRate", "1"),
         refused(kNonCanonical, "/contextState/cacheHitRate")},
        {"f64 given as a whole float", with(context, "/contextState/cacheHitRate", "1.0"), accepted()},
        {"f64 given as a string", with(context, "/contextState/cacheHitRate", R"("1.0")"),
         refused_starting("invalid type: ", "/contextState/cacheHitRate")},
        {"u8 above range", with(subagent, "/depth", "256"), refused_starting("invalid value: ", "/depth")},
        {"u32 above range",
         run_event("stream_attempt_discarded",
                   parse(R"({"textChars": 4294967296, "reasoningChars": 0, "segmentIds": [], "toolIds": []})")),
         refused_starting("invalid value: ", "/textChars")},
        {"negative i64", with(todo, "/todoState/updatedAt", "-5"), accepted()},
        {"i64 above range", with(todo, "/todoState/updatedAt", "9223372036854775808"),
         refused_starting("invalid value: ", "/todoState/updatedAt")},

        // Members outside the tables.
        {"run event with an extra member", with(started, "/unexpected", "true"), refused(kNonCanonical, "/unexpected")},
        {"conversation event carrying runId", with(goal, "/runId", R"("r1")"), refused(kNonCanonical, "/runId")},
        // The first other member in key order, whether another table lists it or none does.
        {"runId and a name before it", with(with(goal, "/runId", R"("r1")"), "/aaa", "1"), refused(kNonCanonical, "/aaa")},
        {"runId and a name after it", with(with(goal, "/runId", R"("r1")"), "/zzz", "1"),
         refused(kNonCanonical, "/runId")},
        {"title_updated carrying contextState",
         conversation_event("title_updated", {{"title", "New"}, {"contextState", context_min()}}),
         refused(kNonCanonical, "/contextState")},
        {"session consent with the tag alone", run_event("session_consent_requested"), accepted()},
    };

    // Every case runs even after an earlier one fails, because only the ASSERTs below end the
    // test.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        const auto result = read_chat_protocol_event(c.input);
        switch (c.expected.kind) {
            case Outcome::Accepted:
                // gtest evaluates the streamed message only when the expectation fails, so refusal
                // is dereferenced only when no event came back. continue skips the refusal checks
                // after the switch.
                EXPECT_TRUE(result.event) << result.refusal->message;
                continue;
            case Outcome::Message:
                // Stops the test before dereferencing a refusal that is absent. This also abandons
                // the cases that follow.
                ASSERT_TRUE(result.refusal);
                EXPECT_EQ(result.refusal->message, c.expected.text);
                break;
            case Outcome::MessagePrefix:
                ASSERT_TRUE(result.refusal);
                EXPECT_TRUE(result.refusal->message.starts_with(c.expected.text)) << result.refusal->message;
                break;
        }
        // Both refusal kinds must come without an event, and both are checked for the pointer.
        EXPECT_FALSE(result.event);
        EXPECT_EQ(result.refusal->pointer, c.expected.pointer);
    }
}

// Read back and written again, an accepted event is the input itself: nothing lost, nothing added.
void expect_round_trip(const std::vector<Json>& events) {
    // Each event must be accepted, carry the scope its input names, and be written back equal
    // under strictly_equal. As the signed-literal test shows, strictly_equal tells an integer from
    // a float but treats a non-negative signed and unsigned value as equal.
    for (const auto& input : events) {
        SCOPED_TRACE(input.dump());
        const auto result = read_chat_protocol_event(input);
        ASSERT_TRUE(result.event) << result.refusal->message;
        // Decides the expected scope from the input's own scope member; anything other than "run"
        // counts as conversation.
        const bool run = input["scope"] == "run";
        EXPECT_EQ(result.event->scope, run ? ChatProtocolEvent::Scope::Run : ChatProtocolEvent::Scope::Conversation);
        EXPECT_TRUE(strictly_equal(write_chat_protocol_event(*result.event), input));
    }
}

TEST(Reader, EveryTagRoundTripsWithOptionalsAbsent) {
    const auto events = minimal_events();
    // 25 is 20 run tags plus 5 conversation tags, matching the two variant lists in the refusal
    // messages.
    ASSERT_EQ(events.size(), 25u);
    expect_round_trip(events);
}

TEST(Reader, FullyPopulatedEventsRoundTrip) { expect_round_trip(full_events()); }

// The read value drops members that are null or absent, even when the input gave explicit nulls:
// segment_min has stepNumber and text as null, yet neither key survives.
TEST(Reader, ReadValueHoldsOnlyMembersWithAValue) {
    const auto result = read_chat_protocol_event(
        run_event("text_delta", {{"delta", "Hel"}, {"segment", segment_min()}}));
    ASSERT_TRUE(result.event) << result.refusal->message;
    const Json& value = result.event->value;
    // Envelope members and the tag sit in the same flat value as the payload members.
    EXPECT_EQ(value["type"], "text_delta");
    EXPECT_EQ(value["runId"], "r1");
    ASSERT_TRUE(value.contains("segment"));
    EXPECT_FALSE(value["segment"].contains("stepNumber"));
    EXPECT_FALSE(value["segment"].contains("text"));
}

// A read value built by hand, as the rest of the program would.
Json status_note_value() {
    // Leaves out note, so the writer must add it as null. The ReaderWriting tests also use this
    // value as the base for scope, tag and version checks.
    return parse(versioned(R"({"protocolVersion": $V, "scope": "run", "conversationId": "c1", "runId": "r1",
                     "messageId": "m1", "seq": 7, "baseRevision": 3, "type": "status_note_updated"})"));
}

TEST(ReaderWriting, PresenceClasses) {
    // Nullable written as null, omitted-when-absent left out.
    const Json written = write_chat_protocol_event({ChatProtocolEvent::Scope::Run, status_note_value()});
    // The writer fills the missing nullable note with null and adds no retry member, since retry
    // is omitted-when-absent.
    EXPECT_TRUE(strictly_equal(written, with(status_note_value(), "/note", "null"))) << written.dump();

    // Defaulted members written even at their default; nullable and defaulted-to-null ones as null.
    EXPECT_TRUE(strictly_equal(write_value(tables::ChatContextUsagePayload, parse(R"({"usedTokens": 10})")),
                               usage_min()));

    // A conversation event: scope and members of its own envelope only.
    const Json title = parse(versioned(R"({"protocolVersion": $V, "scope": "conversation", "conversationId": "c1",
                                 "revision": 4, "type": "title_updated", "title": "New"})"));
    // Neither runId nor any other run envelope member appears in the written conversation event.
    EXPECT_TRUE(strictly_equal(write_chat_protocol_event({ChatProtocolEvent::Scope::Conversation, title}), title));
}

TEST(ReaderWriting, NumberKinds) {
    // NaN and both infinities have no JSON number form, so each is written as null.
    Json context = context_min();
    context["usageRatio"] = std::numeric_limits<double>::quiet_NaN();
    context["cacheHitRate"] = std::numeric_limits<double>::infinity();
    Json written = write_value(tables::ChatContextStatePayload, context);
    EXPECT_TRUE(written["usageRatio"].is_null());
    EXPECT_TRUE(written["cacheHitRate"].is_null());

    context["cacheHitRate"] = -std::numeric_limits<double>::infinity();
    EXPECT_TRUE(write_value(tables::ChatContextStatePayload, context)["cacheHitRate"].is_null());

    // Whole floating-point values stay floating point.
    context["cacheHitRate"] = 1.0;
    // 1.0 is written as a float, not as the integer 1. The reader refuses an f64 member given as
    // an integer.
    EXPECT_TRUE(write_value(tables::ChatContextStatePayload, context)["cacheHitRate"].is_number_float());

    // Values built from signed literals travel as unsigned when non-negative, as negative otherwise.
    EXPECT_TRUE(strictly_equal(
        write_value(tables::ChatRetryStatusPayload,
                    {{"attempt", 1}, {"maxRetries", 3}, {"retryAtMs", 1700000000000LL}, {"reason", "overloaded"}}),
        retry()));
    // A negative value stays a signed -5, and the empty items array passes through unchanged.
    EXPECT_TRUE(strictly_equal(write_value(tables::ChatTodoStatePayload, {{"items", Json::array()}, {"updatedAt", -5}}),
                               parse(R"({"items": [], "updatedAt": -5})")));
}

// A value built in code stores small non-negative integers as signed; they are unsigned all the same.
TEST(Reader, EventsBuiltFromSignedLiteralsAreAccepted) {
    // Built from an initializer list, so seq, baseRevision and the version are held as they were
    // constructed in code. The reader must still accept them as unsigned.
    const Json event = {{"protocolVersion", CHAT_PROTOCOL_VERSION}, {"scope", "run"}, {"conversationId", "c"}, {"runId", "r"},
                        {"messageId", "m"}, {"seq", 1}, {"baseRevision", 0}, {"type", "run_started"},
                        {"recovery", nullptr}};
    const auto result = read_chat_protocol_event(event);
    EXPECT_TRUE(result.event) << result.refusal->message;
    // These three lines pin the equality the round-trip tests rely on. Signedness of an equal
    // non-negative value is ignored, but integer versus float is a difference, even for -5 against
    // -5.0.
    EXPECT_TRUE(strictly_equal(Json(5), Json(5u)));
    EXPECT_FALSE(strictly_equal(Json(-5), Json(-5.0)));
    EXPECT_FALSE(strictly_equal(Json(5), Json(5.0)));
}

// Values built in code that the writer must still write in the one form the reader accepts.
TEST(ReaderWriting, ValuesBuiltInCodeAreWrittenCanonically) {
    Json context = context_min();
    // The reader refuses 0.1 for this f32 member because it is not exact in single precision. The
    // writer must round it first.
    context["usageRatio"] = 0.1;  // not exact in single precision
    const Json written = write_value(tables::ChatContextStatePayload, context);
    // The written value is the single-precision neighbour of 0.1 widened back to double, which the
    // reader accepts unchanged.
    EXPECT_EQ(written["usageRatio"].get<double>(), double(0.1f));

    const Json contradicting = with(status_note_value(), "/scope", R"("conversation")");
    Json without_scope = status_note_value();
    without_scope.erase("scope");
    // The scope written always comes from the Scope argument. A scope member that contradicts it
    // is overwritten and a missing one is added.
    for (const Json& value : {contradicting, without_scope}) {
        const Json event = write_chat_protocol_event({ChatProtocolEvent::Scope::Run, value});
        EXPECT_EQ(event["scope"], "run") << value.dump();
    }
}

// The largest float is (2 − 2^-23)·2^127, and the spacing between floats at that magnitude is
// 2^104. Adding 2^102 stays below the halfway point to 2^128, so it rounds down to the maximum.
// Adding 2^103 lands exactly halfway, and ties-to-even picks 2^128, because the maximum's
// significand is odd. 2^128 overflows to infinity. Both sums are exact in double, since a double's
// spacing there is 2^75.
TEST(ReaderWriting, NarrowingToSinglePrecisionRoundsAsIeeeArithmetic) {
    constexpr float kMax = std::numeric_limits<float>::max();
    constexpr float kInfinity = std::numeric_limits<float>::infinity();
    const struct {
        double value;
        float expected;
    } cases[] = {
        {0.1, 0.1f},
        {-0.5, -0.5f},
        {double(kMax) + 0x1p102, kMax},        // nearer the largest float than infinity
        {double(kMax) + 0x1p103, kInfinity},   // halfway: ties to even, which is infinity
        {-1e300, -kInfinity},
        {std::numeric_limits<double>::infinity(), kInfinity},
    };
    // Values beyond single-precision range, such as -1e300, become an infinity of the same sign
    // rather than the largest finite float.
    for (const auto& c : cases) EXPECT_EQ(narrow_to_f32(c.value), c.expected) << c.value;
    // NaN never compares equal, even to itself, so the result is checked with isnan instead of
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(narrow_to_f32(std::numeric_limits<double>::quiet_NaN())));
}

TEST(ReaderWriting, AUnionValueWithoutAKnownTagIsAProgrammingError) {
    // Both an unknown tag string and a non-string tag make the writer throw invalid_argument
    // instead of producing output.
    for (const char* tag : {R"("no_such_event")", "7"}) {
        const Json value = with(status_note_value(), "/type", tag);
        EXPECT_THROW(write_chat_protocol_event({ChatProtocolEvent::Scope::Run, value}), std::invalid_argument) << tag;
    }
    Json untagged = status_note_value();
    untagged.erase("type");
    // A value with no type member at all throws the same exception.
    EXPECT_THROW(write_chat_protocol_event({ChatProtocolEvent::Scope::Run, untagged}), std::invalid_argument);
}

TEST(ReaderWriting, ValidateEnvelopeChecksVersionThenScope) {
    const Json run = status_note_value();
    const Json conversation = with(run, "/scope", R"("conversation")");
    // nullopt means the envelope passed. Otherwise the result is the refusal message, which names
    // the scope that was claimed, not the one found in the value.
    EXPECT_EQ(validate_envelope({ChatProtocolEvent::Scope::Run, run}), std::nullopt);
    EXPECT_EQ(validate_envelope({ChatProtocolEvent::Scope::Conversation, run}), "invalid conversation scope");
    EXPECT_EQ(validate_envelope({ChatProtocolEvent::Scope::Run, conversation}), "invalid run scope");
    // This value has both a wrong scope and another version, yet the version message is returned.
    // That shows the version is checked before the scope.
    EXPECT_EQ(validate_envelope({ChatProtocolEvent::Scope::Run, with(conversation, "/protocolVersion", kOtherVersion)}),
              version_mismatch(kOtherVersion));
    Json signed_version = run;
    // A version held as a signed integer is still accepted when its value matches.
    signed_version["protocolVersion"] = std::int64_t{CHAT_PROTOCOL_VERSION};  // as built in code from a signed literal
    EXPECT_EQ(validate_envelope({ChatProtocolEvent::Scope::Run, signed_version}), std::nullopt);
}

}  // namespace
