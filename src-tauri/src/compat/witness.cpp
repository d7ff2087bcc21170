#include "compat/witness.hpp"

#include <algorithm>
#include <cmath>

namespace morva::compat {
namespace {

using json::Json;

// Deeper witnesses are given up: a required member that holds its own definition has no finite document.
constexpr std::size_t kMaxWitnessDepth = 64;

struct NoWitness {};

// The least document a version accepts along a path: the least value of every form, the path's members,
// elements, variants and alternatives put in, and the leaf at its end. Throws NoWitness where it finds none.
class Builder {
public:
    Builder(const Document& document, Side side) : document_(document), side_(static_cast<std::size_t>(side)) {}

    Json build(const Form& form, const Path& path, std::size_t at, const std::optional<Json>& leaf,
               std::size_t depth = 0) const {
        if (depth > kMaxWitnessDepth) throw NoWitness{};
        // The place itself is never null: a change within a nullable member shows only in its value.
        if (at == path.size()) return leaf ? *leaf : least_core(form, depth);
        const Step& step = path[at];
        const auto next = [&](const Node& node) { return build(form_of(document_, node), path, at + 1, leaf, depth + 1); };
        switch (step.type) {
            case Step::Type::member: {
                if (form.kind != Kind::object) throw NoWitness{};
                Json object = least_core(form, depth);
                object[step.name] = next(member_node(form, step.name));
                return object;
            }
            case Step::Type::element:
                if (form.kind != Kind::array) throw NoWitness{};
                return Json::array({next(items_node(form))});
            case Step::Type::variant: return next(variant(form, step.tag));
            case Step::Type::alternative: {
                if (form.kind != Kind::alternatives) throw NoWitness{};
                const auto list = alternatives(form);
                if (step.index[side_] >= list.size()) throw NoWitness{};
                return next(list[step.index[side_]]);
            }
        }
        throw NoWitness{};
    }

    Json least(const Form& form, std::size_t depth = 0) const {
        return form.nullable ? Json(nullptr) : least_core(form, depth);
    }

private:
    Node variant(const Form& form, const Json& tag) const {
        if (form.kind != Kind::tagged) throw NoWitness{};
        const std::string name = tag_member(document_, form);
        for (const auto& node : alternatives(form)) {
            if (tag_of(document_, node, name) == tag) return node;
        }
        throw NoWitness{};
    }

    Json least_core(const Form& form, std::size_t depth) const {
        if (depth > kMaxWitnessDepth) throw NoWitness{};
        const auto inner = [&](const Node& node) { return least(form_of(document_, node), depth + 1); };
        switch (form.kind) {
            case Kind::any: return nullptr;
            case Kind::values: return first_value(form);
            case Kind::array: return Json::array();
            case Kind::tagged:
            case Kind::alternatives: {
                const auto list = alternatives(form);
                if (list.empty()) throw NoWitness{};
                return inner(list.front());
            }
            case Kind::object: {
                Json object = Json::object();
                const auto properties = form.node.schema->find("properties");
                if (properties == form.node.schema->end()) return object;
                for (const auto& [name, schema] : properties->items()) {
                    if (is_required(form, name)) object[name] = inner(member_node(form, name));
                }
                return object;
            }
            case Kind::scalar: return least_scalar(scalars_of(form));
        }
        return nullptr;
    }

    static Json least_scalar(const Scalars& scalars) {
        if (scalars.string) return "";
        if (scalars.boolean) return false;
        if (!scalars.integer && !scalars.number) return nullptr;
        // Zero, or the range's end nearest to it (the nearest integer within, for integers).
        const double low = scalars.number ? scalars.minimum : std::ceil(scalars.minimum);
        const double high = scalars.number ? scalars.maximum : std::floor(scalars.maximum);
        const double value = low > 0 ? low : high < 0 ? high : 0;
        if (value > scalars.maximum || value < scalars.minimum) throw NoWitness{};  // no integer in the range
        if (std::floor(value) != value || std::abs(value) >= 9e15) return value;
        return static_cast<long long>(value);
    }

    const Document& document_;
    std::size_t side_;
};

}  // namespace

std::optional<Json> least_value(const Document& document, const Form& form) {
    try {
        return Builder(document, Side::old_version).least(form);  // no path: no alternative to pick
    } catch (const NoWitness&) {
        return std::nullopt;
    }
}

std::optional<Json> witness(const Document& document, Side side, const Path& path, const std::optional<Json>& leaf) {
    try {
        return Builder(document, side).build(form_of(document, {&document.root, ""}), path, 0, leaf);
    } catch (const NoWitness&) {
        return std::nullopt;
    }
}

}  // namespace morva::compat
