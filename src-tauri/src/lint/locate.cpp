#include "lint/locate.hpp"

namespace morva::lint {

std::optional<Location> locate(std::string_view, const Refusal&) { return std::nullopt; }

}  // namespace morva::lint
