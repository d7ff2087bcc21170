// Whatever code builds from the tables, the writer writes an event that the reader accepts and writes back
// to the same text; and on events spoilt afterwards, the reader's canonical-form decision is exactly "written
// back, the event differs from the input".
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "chat/protocol/checker.hpp"
#include "corpus/random_events.hpp"
#include "support/texts.hpp"

namespace {

using namespace morva::chat::protocol;
using morva::json::Json;

std::vector<ChatProtocolEvent> random_events(morva::testing::RandomEvents& random, int rounds) {
    std::vector<ChatProtocolEvent> events;
    for (int round = 0; round < rounds; ++round) {
        for (const auto scope : {ChatProtocolEvent::Scope::Run, ChatProtocolEvent::Scope::Conversation}) {
            for (const auto& variant : envelope_of(scope).merged->variants) {
                events.push_back(random.event(scope, variant));
            }
        }
    }
    return events;
}

TEST(WriterProperty, EveryWrittenEventIsAcceptedAndWrittenBackTheSame) {
    morva::testing::RandomEvents random(20261213);
    for (const auto& event : random_events(random, 40)) {
        const auto written = write_chat_protocol_event(event).dump();
        const auto result = read_chat_protocol_event(Json::parse(written));
        ASSERT_TRUE(result.event) << result.refusal->message << "\n" << written;
        ASSERT_EQ(write_chat_protocol_event(*result.event).dump(), written);
    }
}

// Every object member of the value, at any depth, as its object and name.
void collect_members(Json& value, std::vector<std::pair<Json*, std::string>>& out) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            out.emplace_back(&value, it.key());
            collect_members(it.value(), out);
        }
    } else if (value.is_array()) {
        for (auto& element : value) collect_members(element, out);
    }
}

// One change of the kinds that canonical form is about: a member left out, a null, an unknown member, a
// number of another kind or precision. With `floats_only`, of a member that holds a floating-point number (they
// are few), and nothing when there is none.
void spoil(Json& event, morva::testing::RandomEvents& random, bool floats_only) {
    std::vector<std::pair<Json*, std::string>> members;
    collect_members(event, members);
    if (floats_only) {
        std::erase_if(members, [](const auto& member) { return !(*member.first)[member.second].is_number_float(); });
        if (members.empty()) return;
    }
    auto& [object, name] = members[random.pick(members.size())];
    Json& value = (*object)[name];
    switch (random.pick(5)) {
        case 0: object->erase(name); break;
        case 1: value = nullptr; break;
        case 2: (*object)["zzUnknown"] = 1; break;
        case 3:
            if (value.is_number_float()) {
                value = value.get<double>() + 0.1;
            } else if (value.is_number_unsigned()) {
                value = value.get<double>();
            }
            break;
        default:
            if (value.is_number_float()) value = static_cast<std::uint64_t>(std::abs(value.get<double>()));
            break;
    }
}

// The reason of a canonical-form refusal says what the writer writes at its pointer: "...; written as <JSON>"
// the value there, and a member "not a member of ..." or "left out when it has no value" nothing there.
void expect_reason_as_written(const Refusal& refusal, const Json& written) {
    const Json::json_pointer at(refusal.pointer);
    const auto& reason = refusal.reason;
    // "1; written as 1.0", and of a member left out "missing; the writer writes it as null".
    std::string_view marker = "; written as ";
    auto as = reason.find(marker);
    if (as == std::string::npos) as = reason.find(marker = "; the writer writes it as ");
    if (as != std::string::npos) {
        ASSERT_TRUE(written.contains(at)) << refusal.pointer << ": " << reason;
        EXPECT_TRUE(morva::json::strictly_equal(written[at], Json::parse(reason.substr(as + marker.size()))))
            << refusal.pointer << ": " << reason << ", written " << written[at].dump();
    } else {
        EXPECT_TRUE(reason.starts_with("not a member of ") || reason == "null; left out when it has no value")
            << reason;
        EXPECT_FALSE(written.contains(at)) << refusal.pointer << ": " << reason;
    }
}

// The random events, each twice: to spoil anywhere, and to spoil a floating-point number.
std::vector<std::pair<ChatProtocolEvent, bool>> spoilt_events(morva::testing::RandomEvents& random) {
    std::vector<std::pair<ChatProtocolEvent, bool>> events;
    for (auto& event : random_events(random, 60)) {
        events.emplace_back(event, false);
        events.emplace_back(std::move(event), true);
    }
    return events;
}

// The reason without its values.
std::string reason_kind(const std::string& reason) {
    if (reason.starts_with("not a member")) return "not a member";
    if (!reason.empty() && (reason[0] == '-' || std::isdigit(static_cast<unsigned char>(reason[0])))) {
        return "number; written as a number";
    }
    return reason;
}

TEST(WriterProperty, CanonicalFormIsDecidedAsWritingBackWould) {
    morva::testing::RandomEvents random(20261214);
    int canonical = 0, non_canonical = 0;
    std::map<std::string, int> reasons;
    for (const auto& [event, floats_only] : spoilt_events(random)) {
        Json input = write_chat_protocol_event(event);
        spoil(input, random, floats_only);
        const auto checked = check_event(input);
        if (!checked.event) continue;  // refused before the canonical form is decided
        const bool written_back_equal = morva::json::strictly_equal(write_chat_protocol_event(*checked.event), input);
        ASSERT_EQ(!checked.refusal, written_back_equal) << input.dump();
        if (checked.refusal) {
            EXPECT_EQ(checked.refusal->message, morva::testing::kNonCanonical);
            expect_reason_as_written(*checked.refusal, write_chat_protocol_event(*checked.event));
            ++reasons[reason_kind(checked.refusal->reason)];
        }
        ++(written_back_equal ? canonical : non_canonical);
    }
    EXPECT_GT(canonical, 200);
    EXPECT_GT(non_canonical, 200);
    // Members left out when they have no value are too few for every seed to spoil one.
    for (const std::string kind : {"not a member", "missing; the writer writes it as null",
                                   "missing; the writer writes it as 0", "number; written as a number"}) {
        EXPECT_GT(reasons[kind], 0) << kind;
    }
}

}  // namespace

// The same for sync answers and requests: the events within an answer are read as events, and the answer's
// own canonical-form decision is exactly "written back, the answer differs from the input".
TEST(WriterProperty, SyncCanonicalFormIsDecidedAsWritingBackWould) {
    morva::testing::RandomEvents random(20261215);
    const std::pair<DocumentKind, const TypeDescriptor*> documents[] = {
        {DocumentKind::SyncResult, &tables::ChatSyncResult},
        {DocumentKind::SyncRequest, &tables::ChatSyncRequest},
    };
    int canonical = 0, non_canonical = 0;
    for (int round = 0; round < 400; ++round) {
        const auto& [kind, type] = documents[round % 2];
        const Json written = write_value(*type, random.record(*type));
        // Refused, if at all, for coherence: runs and sequence numbers are random.
        const auto clean = check_sync(kind, written);
        ASSERT_TRUE(clean.value) << clean.refusal->message << " at " << clean.refusal->pointer;
        ASSERT_TRUE(morva::json::strictly_equal(write_value(*type, *clean.value), written));
        Json input = written;
        spoil(input, random, false);
        const auto checked = check_sync(kind, input);
        if (!checked.value) continue;  // refused before the canonical form is decided
        const bool written_back_equal = morva::json::strictly_equal(write_value(*type, *checked.value), input);
        const bool refused_as_non_canonical =
            checked.refusal && checked.refusal->message == non_canonical_message(kind);
        ASSERT_EQ(!refused_as_non_canonical, written_back_equal) << input.dump().substr(0, 4000);
        ++(written_back_equal ? canonical : non_canonical);
    }
    EXPECT_GT(canonical, 30);
    EXPECT_GT(non_canonical, 30);
}
