// Fatal stops: the run ends at once with status 101 and the message on standard error.
#pragma once

#include <stdexcept>
#include <string>

namespace morva::generator {

struct FatalStop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fatal(const std::string& message) { throw FatalStop(message); }

}  // namespace morva::generator
