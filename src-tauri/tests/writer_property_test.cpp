// Whatever code builds from the tables, the writer writes an event that the reader accepts and writes back
// to the same text.
#include <gtest/gtest.h>

#include "corpus/random_events.hpp"

namespace {

using namespace morva::chat::protocol;

TEST(WriterProperty, EveryWrittenEventIsAcceptedAndWrittenBackTheSame) {
    morva::testing::RandomEvents random(20261213);
    const std::pair<ChatProtocolEvent::Scope, const TypeDescriptor*> unions[] = {
        {ChatProtocolEvent::Scope::Run, &tables::ChatRunEvent},
        {ChatProtocolEvent::Scope::Conversation, &tables::ChatConversationEvent},
    };
    for (int round = 0; round < 40; ++round) {
        for (const auto& [scope, events] : unions) {
            for (const auto& variant : events->variants) {
                const auto written = write_chat_protocol_event(random.event(scope, variant)).dump();
                const auto result = read_chat_protocol_event(morva::json::Json::parse(written));
                ASSERT_TRUE(result.event) << result.error << "\n" << written;
                ASSERT_EQ(write_chat_protocol_event(*result.event).dump(), written);
            }
        }
    }
}

}  // namespace
