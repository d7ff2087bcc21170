// The reader of sync answers and requests: each step's message and place, over both parsers' documents.
#include <gtest/gtest.h>

#include <functional>

#include "chat/protocol/checker.hpp"
#include "lint/line_check.hpp"
#include "support/texts.hpp"

namespace sync_reader_cases {

using namespace morva::chat::protocol;
using morva::json::Json;
using morva::testing::describe;
using morva::testing::version_mismatch;

// Versions the reader refuses.
constexpr std::uint32_t kNextVersion = CHAT_PROTOCOL_VERSION + 1;
// This differs from kNextVersion so that, when the answer and a snapshot both carry wrong
// versions, the message shows which one the reader reported.
constexpr std::uint32_t kLaterVersion = CHAT_PROTOCOL_VERSION + 2;
// The text form of kNextVersion, as version_mismatch takes it.
const std::string kNext = std::to_string(kNextVersion);

// A canonical run_started event of run `run` with number `seq`. Every envelope member is present
// and recovery is written as null, as the writer writes it, so whatever a case changes is the only
// fault.
Json event(std::string_view run, std::uint64_t seq) {
    return {{"protocolVersion", CHAT_PROTOCOL_VERSION}, {"scope", "run"},        {"conversationId", "c"}, {"runId", run},
            {"messageId", "m"},     {"seq", seq},            {"baseRevision", 0},     {"type", "run_started"},
            {"recovery", nullptr}};
}

// A canonical completed snapshot. Its terminal state is run_completed, so status and terminal
// agree. Nullable members are null, and retryStatus is left out, which is the form the reader
// requires of an absent retry status.
Json snapshot(std::string_view run) {
    return {{"protocolVersion", CHAT_PROTOCOL_VERSION},      {"conversationId", "c"}, {"runId", run},           {"messageId", "m"},
            {"lastSeq", 4},              {"baseRevision", 0},     {"recovery", nullptr},    {"status", "completed"},
            {"content", ""},             {"reasoning", ""},       {"segments", Json::array()},
            {"tools", Json::array()},    {"contextUsage", nullptr}, {"subagents", Json::array()},
            {"compaction", nullptr},     {"todoState", nullptr},  {"planState", nullptr},
            {"pendingInteractions", Json::array()},              {"warnings", Json::array()},
            {"statusNote", nullptr},
            {"terminal", {{"type", "run_completed"}, {"full", "done"}, {"conversationRevision", 3}}}};
}

// An answer that the reader accepts: events 2 and 3 of run "a" (of 1 to 3), a snapshot of run "b", run "x"
// missing.
Json answer() {
    // Events 2 and 3 lie inside fromSeq 1 to throughSeq 3, in rising order. Runs "a" and "b" are
    // each answered once and neither is among the missing, so every agreement check passes until a
    // case changes one of these.
    return {{"protocolVersion", CHAT_PROTOCOL_VERSION},
            {"conversationRevision", 3},
            {"missingRunIds", {"x"}},
            {"runs",
             {{{"kind", "events"}, {"runId", "a"}, {"fromSeq", 1}, {"throughSeq", 3},
               {"events", {event("a", 2), event("a", 3)}}},
              {{"kind", "snapshot"}, {"snapshot", snapshot("b")}}}}};
}

// Two cursors that name different runs; a lastSeq of 0 for "b" is accepted.
Json request() {
    return {{"protocolVersion", CHAT_PROTOCOL_VERSION},
            {"conversationId", "c"},
            {"cursors", {{{"runId", "a"}, {"lastSeq", 2}}, {{"runId", "b"}, {"lastSeq", 0}}}}};
}

// One row of the table. The document chosen by kind gets `change`, and the reader's verdict must
// match message, pointer, reason and hint exactly. Reason and hint default to empty, so a row that
// leaves them out expects a refusal that has none.
struct Case {
    const char* what;
    DocumentKind kind;
    // Edits the fresh document in place; an empty lambda leaves it as written.
    std::function<void(Json&)> change;
    std::string message;  // empty: accepted
    std::string pointer;
    std::string reason = {};
    // The name the reader suggests, such as "snapshot" for the kind "snapshots".
    std::string hint = {};
    std::string misspelt = {};  // the member spelt nearly as the missing one
};

// Replaces the value at the pointer, or adds it when the member is absent, as for "/extra".
void set(Json& document, const char* pointer, Json value) { document[Json::json_pointer(pointer)] = std::move(value); }
void erase(Json& document, const char* pointer) {
    // Removes the pointer's last token from its parent object, so the member is gone rather than
    // set to null. The cases need both forms, since the reader tells a missing member from a null
    // one.
    const Json::json_pointer at(pointer);
    document[at.parent_pointer()].erase(at.back());
}

// Short names that keep each row of the table on a few lines.
constexpr auto Result = DocumentKind::SyncResult;
constexpr auto Request = DocumentKind::SyncRequest;
// The sync reader's own messages for each kind. An event inside an answer is still refused with
// the event reader's message, as one row shows.
const std::string kNonCanonicalResult = "chat sync result contains unknown or non-canonical fields";
const std::string kNonCanonicalRequest = "chat sync request contains unknown or non-canonical fields";

// The rows are grouped by the reader's steps in order: structure, versions, canonical form, then
// agreement of the parts. Rows that set two faults show which step speaks first. For example, an
// unknown status is reported before a wrong answer version, and a snapshot's version before an
// unknown member of a run entry. The third row shows that the range is checked only through the
// events present: fromSeq 9 with throughSeq 1 is accepted when the list is empty.
const Case kCases[] = {
    {"the answer as written", Result, [](Json&) {}, "", ""},
    {"the request as written", Request, [](Json&) {}, "", ""},
    {"an empty events list, whatever the range", Result,
     [](Json& d) { set(d, "/runs/0", {{"kind", "events"}, {"runId", "a"}, {"fromSeq", 9}, {"throughSeq", 1},
                                      {"events", Json::array()}}); }, "", ""},
    // Structure
    {"not an object", Result, [](Json& d) { d = Json::array(); },
     "invalid type: sequence, expected struct ChatSyncResult", ""},
    {"a request that is a number", Request, [](Json& d) { d = 5; },
     "invalid type: integer `5`, expected struct ChatSyncRequest", ""},
    {"an unknown member of the closed answer", Result, [](Json& d) { set(d, "/extra", 1); },
     "unknown field `extra`, expected one of `protocolVersion`, `conversationRevision`, `missingRunIds`, `runs`",
     "/extra"},
    {"a run entry that is not an object", Result, [](Json& d) { set(d, "/runs/1", "x"); },
     "invalid type: string \"x\", expected internally tagged enum ChatRunSync", "/runs/1"},
    {"a run entry without its kind", Result, [](Json& d) { erase(d, "/runs/1/kind"); }, "missing field `kind`",
     "/runs/1/kind"},
    {"a kind that is not a string", Result, [](Json& d) { set(d, "/runs/1/kind", 1); },
     "invalid type: integer `1`, expected variant identifier", "/runs/1/kind"},
    {"an unknown kind", Result, [](Json& d) { set(d, "/runs/1/kind", "other"); },
     "unknown variant `other`, expected `events` or `snapshot`", "/runs/1/kind"},
    {"a kind that nearly is one", Result, [](Json& d) { set(d, "/runs/1/kind", "snapshots"); },
     "unknown variant `snapshots`, expected `events` or `snapshot`", "/runs/1/kind", "", "snapshot"},
    {"a sequence number given as a float", Result, [](Json& d) { set(d, "/runs/0/fromSeq", 1.0); },
     "invalid type: floating point `1.0`, expected u64", "/runs/0/fromSeq"},
    {"an unknown member of the closed snapshot", Result, [](Json& d) { set(d, "/runs/1/snapshot/zz", 1); },
     "unknown field `zz`, expected one of `protocolVersion`, `conversationId`, `runId`, `messageId`, `lastSeq`, "
     "`baseRevision`, `recovery`, `status`, `content`, `reasoning`, `segments`, `tools`, `contextUsage`, "
     "`subagents`, `compaction`, `todoState`, `planState`, `pendingInteractions`, `warnings`, `statusNote`, "
     "`retryStatus`, `terminal`", "/runs/1/snapshot/zz"},
    {"an unknown terminal tag", Result, [](Json& d) { set(d, "/runs/1/snapshot/terminal/type", "run_done"); },
     "unknown variant `run_done`, expected one of `run_completed`, `run_failed`, `run_cancelled`",
     "/runs/1/snapshot/terminal/type"},
    {"an event refused by the event reader", Result, [](Json& d) { erase(d, "/runs/0/events/1/messageId"); },
     "missing field `messageId`", "/runs/0/events/1/messageId"},
    {"an event of the wrong version", Result, [](Json& d) { set(d, "/runs/0/events/0/protocolVersion", kNextVersion); },
     version_mismatch(kNext), "/runs/0/events/0/protocolVersion"},
    {"an event in non-canonical form", Result, [](Json& d) { erase(d, "/runs/0/events/0/recovery"); },
     "chat protocol event contains unknown or non-canonical fields", "/runs/0/events/0/recovery",
     "missing; the writer writes it as null"},
    {"a conversation event among the events", Result,
     [](Json& d) {
         set(d, "/runs/0/events/1",
             {{"protocolVersion", CHAT_PROTOCOL_VERSION}, {"scope", "conversation"}, {"conversationId", "c"},
              {"revision", 2}, {"type", "title_updated"}, {"title", "t"}});
     },
     "invalid run scope", "/runs/0/events/1/scope"},
    {"an event without a scope", Result, [](Json& d) { erase(d, "/runs/0/events/0/scope"); },
     "chat protocol scope is missing", "/runs/0/events/0/scope"},
    // Versions: the answer's first, then each snapshot's; after the structure, before the canonical form
    {"the answer's version", Result,
     [](Json& d) {
         set(d, "/protocolVersion", kNextVersion);
         set(d, "/runs/1/snapshot/protocolVersion", kLaterVersion);
     },
     version_mismatch(kNext), "/protocolVersion"},
    {"a snapshot's version, before a non-canonical member", Result,
     [](Json& d) { set(d, "/runs/1/snapshot/protocolVersion", kLaterVersion); set(d, "/runs/0/zz", 1); },
     version_mismatch(std::to_string(kLaterVersion)), "/runs/1/snapshot/protocolVersion"},
    {"a structural fault before a version", Result,
     [](Json& d) { set(d, "/protocolVersion", kNextVersion); set(d, "/runs/1/snapshot/status", "paused"); },
     "unknown variant `paused`, expected one of `running`, `completed`, `failed`, `cancelled`",
     "/runs/1/snapshot/status"},
    {"a status that nearly is one", Result, [](Json& d) { set(d, "/runs/1/snapshot/status", "Failed"); },
     "unknown variant `Failed`, expected one of `running`, `completed`, `failed`, `cancelled`",
     "/runs/1/snapshot/status", "", "failed"},
    {"a member of the closed answer that nearly is one", Result,
     [](Json& d) { erase(d, "/missingRunIds"); set(d, "/missingRunId", Json::array()); },
     "unknown field `missingRunId`, expected one of `protocolVersion`, `conversationRevision`, `missingRunIds`, "
     "`runs`", "/missingRunId", "", "missingRunIds"},
    {"the request's version", Request, [](Json& d) { set(d, "/protocolVersion", 0); },
     version_mismatch("0"), "/protocolVersion"},
    // Canonical form
    {"an unknown member of an open run entry", Result, [](Json& d) { set(d, "/runs/0/zz", 1); }, kNonCanonicalResult,
     "/runs/0/zz", "not a member of a ChatRunSync whose kind is events"},
    {"a member of a run entry that nearly is one", Result,
     [](Json& d) { erase(d, "/runs/0/fromSeq"); set(d, "/runs/0/fromseq", 1); }, "missing field `fromSeq`",
     "/runs/0/fromSeq", "", "fromSeq", "fromseq"},
    {"a member of a snapshot entry that nearly is one", Result,
     [](Json& d) { set(d, "/runs/1/snapshots", 1); }, kNonCanonicalResult, "/runs/1/snapshots",
     "not a member of a ChatRunSync whose kind is snapshot"},
    {"a nullable member left out of a snapshot", Result, [](Json& d) { erase(d, "/runs/1/snapshot/statusNote"); },
     kNonCanonicalResult, "/runs/1/snapshot/statusNote", "missing; the writer writes it as null"},
    {"a null where the member must be left out", Result,
     [](Json& d) { set(d, "/runs/1/snapshot/retryStatus", nullptr); },
     kNonCanonicalResult, "/runs/1/snapshot/retryStatus", "null; left out when it has no value"},
    {"an unknown member of a cursor", Request, [](Json& d) { set(d, "/cursors/1/zz", 1); }, kNonCanonicalRequest,
     "/cursors/1/zz", "not a member of ChatRunCursor"},
    {"a cursor's member that nearly is one", Request,
     [](Json& d) { erase(d, "/cursors/1/lastSeq"); set(d, "/cursors/1/lastseq", 1); }, "missing field `lastSeq`",
     "/cursors/1/lastSeq", "", "lastSeq", "lastseq"},
    {"a non-canonical form before disagreement", Result,
     [](Json& d) { set(d, "/runs/1/snapshot/runId", "a"); set(d, "/runs/1/zz", 1); }, kNonCanonicalResult,
     "/runs/1/zz", "not a member of a ChatRunSync whose kind is snapshot"},
    // Agreement of the parts
    {"a run answered twice", Result, [](Json& d) { set(d, "/runs/1/snapshot/runId", "a"); },
     "run answered twice", "/runs/1/snapshot/runId"},
    {"a run both missing and answered", Result, [](Json& d) { set(d, "/missingRunIds/0", "b"); },
     "run both missing and answered", "/runs/1/snapshot/runId"},
    {"an events entry's run both missing and answered", Result, [](Json& d) { set(d, "/missingRunIds/0", "a"); },
     "run both missing and answered", "/runs/0/runId"},
    {"two events entries of one run", Result,
     [](Json& d) {
         // A third entry for run "a", empty so that none of its events can fall out of range. The
         // refusal points at /runs/2/runId, the second naming of the run, not the first.
         d["runs"].push_back({{"kind", "events"}, {"runId", "a"}, {"fromSeq", 4}, {"throughSeq", 4},
                              {"events", Json::array()}});
     },
     "run answered twice", "/runs/2/runId"},
    {"an event of another run", Result, [](Json& d) { set(d, "/runs/0/events/1/runId", "b"); },
     "sync event belongs to another run", "/runs/0/events/1/runId"},
    {"events out of order", Result, [](Json& d) { set(d, "/runs/0/events/1/seq", 2); },
     "sync events out of sequence order", "/runs/0/events/1/seq"},
    {"an event after the range", Result, [](Json& d) { set(d, "/runs/0/throughSeq", 2); },
     "sync event outside the answered range", "/runs/0/events/1/seq"},
    {"an event before the range", Result, [](Json& d) { set(d, "/runs/0/fromSeq", 3); },
     "sync event outside the answered range", "/runs/0/events/0/seq"},
    {"a running snapshot with a terminal state", Result, [](Json& d) { set(d, "/runs/1/snapshot/status", "running"); },
     "snapshot status and terminal state disagree", "/runs/1/snapshot/terminal"},
    {"an ended snapshot without one", Result, [](Json& d) { set(d, "/runs/1/snapshot/terminal", nullptr); },
     "snapshot status and terminal state disagree", "/runs/1/snapshot/terminal"},
    {"a terminal state of another end", Result, [](Json& d) { set(d, "/runs/1/snapshot/status", "cancelled"); },
     "snapshot status and terminal state disagree", "/runs/1/snapshot/terminal"},
    {"a running snapshot without a terminal state", Result,
     [](Json& d) { set(d, "/runs/1/snapshot/status", "running"); set(d, "/runs/1/snapshot/terminal", nullptr); },
     "", ""},
    {"a run named twice", Request, [](Json& d) { set(d, "/cursors/1/runId", "a"); }, "run named twice",
     "/cursors/1/runId"},
};

// The refusal's message and place, then its reason and hint.
std::string described_whole(const std::optional<Refusal>& refusal) {
    // An accepted verdict has no reason or hint, so it reads just "accepted".
    if (!refusal) return describe(refusal);
    // Reason and hint are always shown, even when empty, and misspelt only when set. This is the
    // same form the test builds for its expectation.
    return describe(refusal) + " reason \"" + refusal->reason + "\" hint \"" + refusal->hint + "\"" +
           (refusal->misspelt.empty() ? "" : " misspelt \"" + refusal->misspelt + "\"");
}

// Every row goes through three readers: check_sync with the row's kind, the lint's LineChecker
// given the same kind on the dumped text, and LineChecker left to choose the kind from the
// members. All three must give the same verdict, word for word.
TEST(SyncReader, EachStepRefusesWithItsMessageWhereTheFaultIs) {
    for (const auto& c : kCases) {
        // Each row gets a fresh document, since `change` edits it in place.
        Json document = c.kind == Result ? answer() : request();
        c.change(document);
        const std::string expected = c.message.empty()
                                         ? "accepted"
                                         : c.message + " (at " + c.pointer + ") reason \"" + c.reason +
                                               "\" hint \"" + c.hint + "\"" +
                                               (c.misspelt.empty() ? "" : " misspelt \"" + c.misspelt + "\"");
        // The expectation is built in described_whole's form, so a mismatch shows both verdicts in
        // full.
        EXPECT_EQ(described_whole(check_sync(c.kind, document).refusal), expected) << c.what;
        // The lint's parser, and the kind chosen by the members, come to the same.
        const auto line = document.dump();
        // The same document as text, read by the lint's own parser with the kind given.
        EXPECT_EQ(described_whole(morva::lint::LineChecker(c.kind).check(line)), expected) << c.what;
        // A document that is not an object has no members to choose a kind from. The rows "not an
        // object" and "a request that is a number" therefore skip this reader.
        if (!document.is_object()) continue;
        EXPECT_EQ(described_whole(morva::lint::LineChecker(std::nullopt).check(line)), expected) << c.what;
    }
}

// Reading and then writing must give back a document strictly equal to the input.
TEST(SyncReader, ReadsTheValueAndWritesItBackInTableOrder) {
    const auto read = read_chat_sync_result(answer());
    // ASSERT stops the test here on a refusal, since the lines below dereference the document.
    ASSERT_TRUE(read.document);
    // The read value keeps the input's numbers: the second event of run "a" has seq 3.
    EXPECT_EQ(read.document->value["runs"][0]["events"][1]["seq"], 3u);
    const auto written = write_chat_sync_result(*read.document);
    EXPECT_TRUE(morva::json::strictly_equal(written, answer()));

    // Built in code: absent optional values, the scope of the events left to the writer.
    Json built = answer();
    // The envelope scope, the event's null recovery and the snapshot's null statusNote are
    // removed. The writer puts each one back, so the output still equals answer().
    built["runs"][0]["events"][0].erase("scope");
    built["runs"][0]["events"][0].erase("recovery");
    built["runs"][1]["snapshot"].erase("statusNote");
    // The value is written straight from the built document, without the reader, whose
    // canonical-form step refuses exactly these missing members.
    EXPECT_TRUE(morva::json::strictly_equal(write_chat_sync_result({built}), answer()));

    const auto request_read = read_chat_sync_request(request());
    ASSERT_TRUE(request_read.document);
    // The request takes the same round trip.
    EXPECT_TRUE(morva::json::strictly_equal(write_chat_sync_request(*request_read.document), request()));
}

}  // namespace sync_reader_cases
