/*
 * Kind-aware comparison plus thin wrappers around nlohmann's parser and writer. number_kind treats
 * a non-negative signed integer as unsigned. strictly_equal checks that kind first, then recurses
 * through arrays and objects, and leaves scalars to nlohmann's own equality.
 */
#include "json/json.hpp"

#include <cstdint>

#include "json/number_kind.hpp"

namespace morva::json {

bool is_unsigned_integer(const Json& value) {
    return value.is_number_unsigned() ||
           (value.type() == Json::value_t::number_integer && counts_as_unsigned(value.get<std::int64_t>()));
}

namespace {

Json::value_t number_kind(const Json& value) {
    return is_unsigned_integer(value) ? Json::value_t::number_unsigned : value.type();
}

}  // namespace

bool strictly_equal(const Json& a, const Json& b) {
    // Checked before the switch, so 1 against 1.0 fails here even though nlohmann's == would
    // accept it.
    if (number_kind(a) != number_kind(b)) return false;
    switch (a.type()) {
        case Json::value_t::array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!strictly_equal(a[i], b[i])) return false;
            }
            return true;
        }
        case Json::value_t::object: {
            if (a.size() != b.size()) return false;
            for (auto it = a.begin(); it != a.end(); ++it) {
                // Members are matched by key, not position: with equal sizes, finding every key of
                // a in b means both have the same keys.
                auto other = b.find(it.key());
                if (other == b.end() || !strictly_equal(*it, *other)) return false;
            }
            return true;
        }
        default: return a == b;
    }
}

Json parse(std::string_view text) { return Json::parse(text); }

std::string pretty(const Json& value) { return value.dump(2); }

// An indent of -1 writes no newlines; false leaves non-ASCII characters unescaped.
std::string one_line(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

bool sax_parse(std::string_view text, Json::json_sax_t& handler) { return Json::sax_parse(text, &handler); }

}  // namespace morva::json
