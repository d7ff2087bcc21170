// A read-only view of a parsed JSON value, as the protocol's checker sees it, and its adapter over
// nlohmann's tree (the reader's); document_view.hpp has the one over simdjson's DOM (the lint's).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "json/json.hpp"
#include "json/number_kind.hpp"

namespace morva::chat::protocol {

// Numbers by kind: integers are unsigned when not negative, "-0" included, whatever the parser stored.
enum class JsonKind { Null, Bool, Unsigned, Negative, Float, String, Array, Object };

// `members(visit)` calls visit(key, value) for each member in the view's own order (a key may repeat: the
// last value counts), and `elements(visit)` calls visit(index, value) for each element; both stop when visit
// returns false and return false then. `find` gives a key's last value.
template <class View>
concept JsonView = requires(const View view, std::string_view key) {
    { view.kind() } -> std::same_as<JsonKind>;
    { view.boolean() } -> std::same_as<bool>;
    { view.unsigned_number() } -> std::same_as<std::uint64_t>;
    { view.negative_number() } -> std::same_as<std::int64_t>;
    { view.number() } -> std::same_as<double>;  // any number, as double precision holds it
    { view.string() } -> std::same_as<std::string_view>;
    { view.find(key) } -> std::same_as<std::optional<View>>;
    { view.members([](std::string_view, const View&) { return true; }) } -> std::same_as<bool>;
    { view.elements([](std::size_t, const View&) { return true; }) } -> std::same_as<bool>;
};

// nlohmann's tree: objects are maps, in key order with one value a key.
class TreeView {
public:
    explicit TreeView(const json::Json& value) : value_(&value) {}

    JsonKind kind() const {
        switch (value_->type()) {
            case json::Json::value_t::boolean: return JsonKind::Bool;
            case json::Json::value_t::number_unsigned: return JsonKind::Unsigned;
            case json::Json::value_t::number_integer:
                return json::counts_as_unsigned(value_->get<std::int64_t>()) ? JsonKind::Unsigned : JsonKind::Negative;
            case json::Json::value_t::number_float: return JsonKind::Float;
            case json::Json::value_t::string: return JsonKind::String;
            case json::Json::value_t::array: return JsonKind::Array;
            case json::Json::value_t::object: return JsonKind::Object;
            default: return JsonKind::Null;
        }
    }
    bool boolean() const { return value_->get<bool>(); }
    std::uint64_t unsigned_number() const { return value_->get<std::uint64_t>(); }
    std::int64_t negative_number() const { return value_->get<std::int64_t>(); }
    double number() const { return value_->get<double>(); }
    std::string_view string() const { return value_->get_ref<const std::string&>(); }

    std::optional<TreeView> find(std::string_view key) const {
        const auto found = value_->find(key);
        if (found == value_->end()) return std::nullopt;
        return TreeView(*found);
    }

    template <class Visit>
    bool members(Visit&& visit) const {
        for (auto it = value_->begin(); it != value_->end(); ++it) {
            if (!visit(std::string_view(it.key()), TreeView(*it))) return false;
        }
        return true;
    }

    template <class Visit>
    bool elements(Visit&& visit) const {
        std::size_t index = 0;
        for (const auto& element : *value_) {
            if (!visit(index++, TreeView(element))) return false;
        }
        return true;
    }

private:
    const json::Json* value_;
};

static_assert(JsonView<TreeView>);

}  // namespace morva::chat::protocol
