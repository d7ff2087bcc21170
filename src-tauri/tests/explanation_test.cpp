// What a refusal says beyond the reader's message: why the canonical form differs at the pointer, and the
// expected name that an unknown one nearly is. The lint and the reader must say the same.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "chat/protocol/near_miss.hpp"
#include "corpus/event_corpus.hpp"
#include "lint/line_check.hpp"
#include "support/texts.hpp"

using morva::json::Json;
using namespace morva::chat::protocol;

namespace {

// The first accepted event of the corpus with this tag, as our writer writes it.
Json corpus_event(std::string_view type) {
    static const Json corpus = morva::testing::event_corpus();
    for (const auto& event : corpus["accepted"]) {
        if (event["type"] == type) return event;
    }
    ADD_FAILURE() << "no " << type << " event in the corpus";
    return Json::object();
}

// The event with the member at `pointer` set to the value written as JSON text, or removed when there is none.
Json edited(std::string_view type, const std::string& pointer, std::optional<std::string> value) {
    Json event = corpus_event(type);
    const Json::json_pointer at(pointer);
    if (value) {
        event[at] = Json::parse(*value);
    } else {
        event[at.parent_pointer()].erase(at.back());
    }
    return event;
}

// The lint's refusal of the event's text, after checking that the reader's is the same.
std::optional<Refusal> refusal_of(const Json& event) {
    const std::string line = event.dump();
    auto lint = morva::lint::check_line(line);
    EXPECT_EQ(lint, morva::lint::check_line_with_reader(line)) << line;
    return lint;
}

TEST(RefusalReason, EveryCaseOfTheCanonicalFormSaysWhatTheWriterHoldsThere) {
    struct Case {
        std::string type;
        std::string pointer;
        std::optional<std::string> value;  // none: the member is left out
        std::string reason;
    };
    const Case cases[] = {
        {"run_started", "/extraInfo", "1", "not a member of a run_started event"},
        {"context_updated", "/runId", R"("r")", "not a member of a context_updated event"},
        {"user_prompt_requested", "/extra", "1", "not a member of a user_prompt_requested event"},
        {"plan_updated", "/planState/document/extra", "true", "not a member of PlanDocument"},
        {"run_started", "/recovery", std::nullopt, "missing; the writer writes it as null"},              // nullable
        {"context_usage_updated", "/usage/tokenCountSource", std::nullopt, "missing; the writer writes it as null"},
        {"context_usage_updated", "/usage/measurementSeq", std::nullopt, "missing; the writer writes it as 0"},
        {"context_usage_updated", "/usage/segments", "null", "null; left out when it has no value"},
        {"context_updated", "/contextState/cacheHitRate", "1", "1; written as 1.0"},           // f64
        {"context_updated", "/contextState/cacheHitRate", "-3", "-3; written as -3.0"},
        {"context_updated", "/contextState/usageRatio", "0.1", "0.1; written as 0.10000000149011612"},  // f32
        {"context_updated", "/contextState/usageRatio", "16777217", "16777217; written as 16777216.0"},
        {"context_updated", "/contextState/usageRatio", "1e300", "1e+300; written as null"},
    };
    for (const auto& c : cases) {
        const auto refusal = refusal_of(edited(c.type, c.pointer, c.value));
        ASSERT_TRUE(refusal) << c.pointer;
        EXPECT_EQ(*refusal, (Refusal{.message = std::string(morva::testing::kNonCanonical),
                                     .pointer = c.pointer,
                                     .reason = c.reason,
                                     .code = RefusalCode::NonCanonical}));
    }
}

TEST(RefusalReason, OnlyTheFirstPlaceIsExplainedAndOnlyForTheCanonicalForm) {
    // Two places that writing back changes: the first in the walk's order is the one reported.
    Json event = edited("run_started", "/recovery", std::nullopt);
    event["zz"] = 1;
    EXPECT_EQ(refusal_of(event)->reason, "not a member of a run_started event");
    // A refusal of another step, after a place noted for the canonical form, has no reason.
    event.erase("conversationId");
    EXPECT_EQ(*refusal_of(event), (Refusal{.message = "missing field `conversationId`",
                                           .pointer = "/conversationId",
                                           .code = RefusalCode::MissingField}));
}

// An event's root of more members than the walk gathers in one pass is read again from the object: every step
// says the same as on a small root, for members met before and after the ones gathered.
TEST(RefusalReason, ARootOfManyMembersIsReadAsAFewAre) {
    struct Case {
        std::string pointer;
        std::optional<std::string> value;  // none: the member is left out
        Refusal refusal;  // its message as far as given
    };
    const std::string& other = morva::testing::kOtherVersion;
    const Case cases[] = {
        {"/aa00", "1", {std::string(morva::testing::kNonCanonical), "/aa00", "not a member of a run_started event"}},
        {"/conversationId", std::nullopt, {"missing field `conversationId`", "/conversationId"}},
        {"/type", R"("run_startd")", {"unknown variant `run_startd`, expected", "/type", "", "run_started"}},
        {"/scope", R"("Run")", {"unknown chat protocol scope", "/scope", "", "run"}},
        {"/protocolVersion", other, {morva::testing::version_mismatch(other), "/protocolVersion"}},
    };
    for (const auto& c : cases) {
        Json event = edited("run_started", c.pointer, c.value);
        // 40 other members, first in key order and so in the text that the lint reads.
        for (int i = 0; i < 40; ++i) event["aa" + std::to_string(10 + i)] = i;
        const auto refusal = refusal_of(event);
        ASSERT_TRUE(refusal) << c.pointer;
        EXPECT_TRUE(refusal->message.starts_with(c.refusal.message)) << refusal->message;
        EXPECT_EQ(refusal->pointer, c.refusal.pointer);
        EXPECT_EQ(refusal->reason, c.refusal.reason) << c.pointer;
        EXPECT_EQ(refusal->hint, c.refusal.hint) << c.pointer;
    }
}

TEST(RefusalHint, ANearMissNamesTheExpectedName) {
    struct Case {
        std::string type;
        std::string pointer;
        std::optional<std::string> value;
        std::string erased;  // a member left out first, when it is the one meant
        std::string message_start;
        std::string hint;
    };
    const Case cases[] = {
        {"run_started", "/type", R"("tool_update")", "", "unknown variant `tool_update`", "tool_updated"},
        {"run_started", "/type", R"("Run_Started")", "", "unknown variant", "run_started"},
        {"run_started", "/scope", R"("Run")", "", "unknown chat protocol scope", "run"},
        {"run_started", "/scope", R"("convresation")", "", "unknown chat protocol scope", "conversation"},
        {"plan_updated", "/planState/status", R"("Draft")", "", "unknown variant `Draft`", "draft"},
        {"plan_updated", "/planState/mode", R"("orchestrat")", "", "unknown variant", "orchestrate"},
        {"plan_updated", "/planState/updatedat", "1", "/planState/updatedAt", "unknown field `updatedat`",
         "updatedAt"},
        {"run_started", "/recovry", "null", "/recovery", "chat protocol event contains", "recovery"},
        // Nothing near, or the near name is there already: no hint.
        {"run_started", "/type", R"("no_such_event")", "", "unknown variant", ""},
        {"run_started", "/scope", R"("xyz")", "", "unknown chat protocol scope", ""},
        {"plan_updated", "/planState/status", R"("drafted")", "", "unknown variant", ""},
        {"plan_updated", "/planState/updatedAtt", "1", "", "unknown field `updatedAtt`", ""},
        {"run_started", "/recoveryy", "null", "", "chat protocol event contains", ""},
    };
    for (const auto& c : cases) {
        Json event = c.erased.empty() ? corpus_event(c.type) : edited(c.type, c.erased, std::nullopt);
        event[Json::json_pointer(c.pointer)] = Json::parse(*c.value);
        const auto refusal = refusal_of(event);
        ASSERT_TRUE(refusal) << c.pointer;
        EXPECT_TRUE(refusal->message.starts_with(c.message_start)) << refusal->message;
        EXPECT_EQ(refusal->pointer, c.pointer);
        EXPECT_EQ(refusal->hint, c.hint) << c.pointer << " " << *c.value;
    }
}

TEST(NearMiss, OneEditForShortNamesTwoForLongOnesAndCaseAlone) {
    struct Case {
        std::string name;
        std::vector<std::string> expected;
        std::string best;
    };
    const Case cases[] = {
        {"Run", {"run", "conversation"}, "run"},             // case alone, whatever the length
        {"rnu", {"run"}, ""},                                 // three bytes: no edit
        {"tset", {"test"}, "test"},                           // two neighbours swapped: one edit
        {"tests", {"test", "tent"}, "test"},
        {"tet", {"test", "tent"}, ""},                        // as near to both
        {"toolupdate", {"tool_updated"}, "tool_updated"},     // two edits for a long name
        {"toolupdat", {"tool_updated"}, ""},
        {"TOOL_UPDATED", {"tool_updated", "tool_update"}, "tool_updated"},
        {std::string(100000, 'a'), {"aaaa"}, ""},
        {"", {"a"}, ""},
    };
    for (const auto& c : cases) {
        NearMiss near(c.name);
        for (const auto& name : c.expected) near.consider(name);
        EXPECT_EQ(near.best(), c.best) << c.name.substr(0, 20);
    }
}

// The plain edit distance (optimal string alignment, ASCII case ignored), cell by cell over the whole table.
std::size_t plain_distance(const std::string& a, const std::string& b) {
    const auto same = [](char x, char y) { return std::tolower(x) == std::tolower(y); };
    std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
    for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (same(a[i - 1], b[j - 1]) ? 0 : 1)});
            if (i > 1 && j > 1 && same(a[i - 1], b[j - 2]) && same(a[i - 2], b[j - 1])) {
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        }
    }
    return d[a.size()][b.size()];
}

// The shortcuts (lengths, counted letters, the band around the diagonal) never change the answer.
TEST(NearMiss, AgreesWithThePlainEditDistance) {
    std::mt19937 random(3);
    const auto word = [&] {
        std::string out(random() % 12, ' ');
        for (auto& c : out) c = "abcAB_"[random() % 6];
        return out;
    };
    for (int i = 0; i < 20000; ++i) {
        const std::string name = word(), expected = word();
        if (expected.empty()) continue;
        const std::size_t distance = plain_distance(name, expected);
        for (std::size_t limit = 0; limit < 4; ++limit) {
            ASSERT_EQ(edit_distance(name, expected, limit), std::min(distance, limit + 1)) << name << " " << expected;
        }
        NearMiss near(name);
        near.consider(expected);
        ASSERT_EQ(near.best() == expected, distance <= allowed_edits(expected)) << name << " " << expected;
    }
}

}  // namespace
