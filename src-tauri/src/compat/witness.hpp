// Documents built from a version's schema, for the witnesses of changes: the least value of each form, and the
// least document that holds a given place on the wire.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "compat/schema.hpp"

namespace morva::compat {

// One step on the wire from a form into a part of it.
struct Step {
    enum class Type { member, element, variant, alternative } type;
    std::string name;       // a member's; a variant's in words
    json::Json tag;         // a variant's
    std::array<std::size_t, 2> index{};  // an alternative's, in the old and in the new version (by Side)
};
using Path = std::vector<Step>;

inline Path operator+(Path path, Step step) {
    path.push_back(std::move(step));
    return path;
}

// The least value of the form: null where it may be null, the required members only, empty strings and arrays,
// zero or the range's end nearest to it, the first enumeration value, variant or alternative. Nothing when it
// has none within a bounded depth (a required member that holds its own definition).
std::optional<json::Json> least_value(const Document& document, const Form& form);

// The least document of the version that holds the path's members, elements, variants and alternatives, with
// the leaf at the path's end (or the least value there that is not null); nothing when it has none. The document
// is the version `side`'s.
std::optional<json::Json> witness(const Document& document, Side side, const Path& path,
                                  const std::optional<json::Json>& leaf);

}  // namespace morva::compat
