#include <gtest/gtest.h>

#include <fstream>

#include "chat/protocol/wire.hpp"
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
        ASSERT_TRUE(result.event) << result.error << "\n" << event.dump();
        EXPECT_TRUE(morva::json::strictly_equal(write_chat_protocol_event(*result.event), event));
    }
    for (const auto& event : corpus["refused"]) EXPECT_FALSE(read_chat_protocol_event(event).event) << event.dump();
}

}  // namespace
