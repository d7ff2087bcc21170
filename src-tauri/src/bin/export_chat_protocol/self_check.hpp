// Proves, before any file is touched, that the protocol reader accepts a well-formed run event
// and refuses the same event with one member too many.
#pragma once

#include <functional>

#include "json/json_fwd.hpp"

namespace morva::chat::protocol {
struct ReadResult;
}

namespace morva::generator {

using EventReader = std::function<chat::protocol::ReadResult(const json::Json&)>;

// The protocol's own reader: the one that a run checks unless a test gives another.
EventReader protocol_reader();

json::Json wire_sample();

// Stops the run when the reader fails either half of the check.
void check_wire_sample(const EventReader& read);

}  // namespace morva::generator
