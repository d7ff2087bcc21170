// Proves, before any file is touched, that the protocol reader accepts a well-formed run event
// and refuses the same event with one member too many.
#pragma once

#include <functional>

#include "chat/protocol/wire.hpp"

namespace morva::generator {

using EventReader = std::function<chat::protocol::ReadResult(const json::Json&)>;

json::Json wire_sample();

// Stops the run when the reader fails either half of the check.
void check_wire_sample(const EventReader& read);

}  // namespace morva::generator
