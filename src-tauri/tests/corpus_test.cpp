#include <gtest/gtest.h>

#include <fstream>

#include "chat/protocol/checker.hpp"
#include "corpus/event_corpus.hpp"

using morva::json::Json;
using namespace morva::chat::protocol;

namespace {

// The schema checks of the front end run on the committed fixture; it must be what our writer writes today.
TEST(EventCorpus, FixtureIsCurrent) {
    std::ifstream in(std::string(PROJECT_ROOT) + "/tests/fixtures/protocol-events.json");
    ASSERT_TRUE(in) << "tests/fixtures/protocol-events.json is missing";
    EXPECT_TRUE(morva::json::strictly_equal(Json::parse(in), morva::testing::event_corpus()))
        << "regenerate it: build/tests/write_event_corpus > tests/fixtures/protocol-events.json";
}

TEST(EventCorpus, ReaderAcceptsWhatTheWriterWritesAndRefusesExtras) {
    const Json corpus = morva::testing::event_corpus();
    EXPECT_EQ(corpus["accepted"].size(), 50u);
    for (const auto& event : corpus["accepted"]) {
        const auto result = read_chat_protocol_event(event);
        ASSERT_TRUE(result.event) << result.refusal->message << "\n" << event.dump();
        EXPECT_TRUE(morva::json::strictly_equal(write_chat_protocol_event(*result.event), event));
    }
    for (const auto& event : corpus["refused"]) EXPECT_FALSE(read_chat_protocol_event(event).event) << event.dump();
}

TEST(EventCorpus, SyncDocumentsReadBackAsWrittenAndRefuseAnExtraMemberWhereItIs) {
    const Json corpus = morva::testing::event_corpus();
    for (const auto& answer : corpus["syncResults"]) {
        const auto read = read_chat_sync_result(answer);
        ASSERT_TRUE(read.document) << read.refusal->message << " at " << read.refusal->pointer;
        EXPECT_TRUE(morva::json::strictly_equal(write_chat_sync_result(*read.document), answer));
    }
    for (const auto& request : corpus["syncRequests"]) {
        const auto read = read_chat_sync_request(request);
        ASSERT_TRUE(read.document) << read.refusal->message << " at " << read.refusal->pointer;
        EXPECT_TRUE(morva::json::strictly_equal(write_chat_sync_request(*read.document), request));
    }
    EXPECT_GE(corpus["refusedSyncResults"].size(), 30u);
    for (const auto& answer : corpus["refusedSyncResults"]) {
        const auto read = read_chat_sync_result(answer);
        ASSERT_TRUE(read.refusal) << answer.dump();
        const auto& pointer = read.refusal->pointer;
        ASSERT_TRUE(pointer.ends_with("/unexpected")) << read.refusal->message << " at " << pointer;
        EXPECT_TRUE(answer.at(Json::json_pointer(pointer)) == true) << pointer;
    }
}

}  // namespace
