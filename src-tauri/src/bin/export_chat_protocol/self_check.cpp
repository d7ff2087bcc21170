/*
 * Supplies the protocol's own reader and a minimal run_started event, then checks the reader in
 * both directions. The sample must read as an event. The same sample with one extra member must
 * not.
 */
#include "bin/export_chat_protocol/self_check.hpp"

#include "bin/export_chat_protocol/fatal.hpp"
#include "chat/protocol/checker.hpp"

namespace morva::generator {

EventReader protocol_reader() { return chat::protocol::read_chat_protocol_event; }

json::Json wire_sample() {
    return {
        {"protocolVersion", chat::protocol::CHAT_PROTOCOL_VERSION},
        {"scope", "run"},
        {"conversationId", "conversation"},
        {"runId", "run"},
        {"messageId", "message"},
        {"seq", 1u},
        {"baseRevision", 0u},
        {"type", "run_started"},
        {"recovery", nullptr},
    };
}

void check_wire_sample(const EventReader& read) {
    json::Json sample = wire_sample();
    if (auto accepted = read(sample); !accepted.event) {
        // The reader's refusal message is appended when there is one; otherwise the message ends
        // after the colon.
        fatal("generated run event must deserialize: " + (accepted.refusal ? accepted.refusal->message : ""));
    }
    if (!sample.is_object()) fatal("wire sample is an object");
    // This changes the copy made above, so the second read differs from the first by this one
    // member.
    sample["unexpected"] = true;
    if (read(sample).event) fatal("protocol objects must reject additional fields");
}

}  // namespace morva::generator
