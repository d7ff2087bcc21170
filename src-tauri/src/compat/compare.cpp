/*
 * Compares two versions of a JSON schema document and reports each difference that changes which
 * documents are accepted or how they are read. Each report carries the wire paths where the
 * difference shows and, where one can be built, a witness document. Comparer::node walks both
 * schemas in step, checks nullability and defaults, then forms dispatches by kind to enumerations,
 * object members, array items, tagged variants or anyOf alternatives. When a $ref is followed, the
 * pair of definitions becomes a context recorded once in pairs_, so a shared or recursive
 * definition is compared once while contexts_ keeps every place that reaches it. Findings wait in
 * pending_ until the walk ends; finish then rebuilds the paths from the root, prints them, and
 * keeps a witness only when one validator accepts it and the other refuses it.
 */
#include "compat/compare.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "compat/witness.hpp"

namespace morva::compat {
namespace {

using json::Json;

// The paths listed for one place on the wire.
constexpr std::size_t kMaxWires = 16;
// Caps the calls that paths makes for one finding, up to kMaxWires paths. Each call spends one
// unit whether or not it reaches the root. Once the budget is spent, the paths found so far are
// all that the finding gets.
constexpr std::size_t kPathBudget = 10000;

// Where a finding is: a definition pair (a context, 0 for the document's root) and the steps within it.
struct Place {
    // An index into Comparer::contexts_ and depths_.
    std::size_t context = 0;
    // Relative to the start of the context, not the root. finish puts the steps of each route to
    // the context in front of them.
    Path steps;
};

// A finding held back until the whole walk is done, because the routes to its context are known
// only once every reference to that definition pair has been met.
struct Pending {
    Finding finding;
    Place place;
    std::optional<Json> leaf;  // the witness's value at the place; the least value of its form when unset
    // Cleared for default changes, which accept the same documents. finish then neither marks the
    // finding unproven nor builds a witness.
    bool needs_witness = true;
    bool leafless = false;  // a change of type with no value found that one side accepts and the other refuses
};

// Whether the version refuses the value where the form is: its JSON type or value is not the form's.
bool refuses(const Form& form, const Json& value) {
    // Null is refused unless the form is nullable or accepts anything. For example, null is
    // refused by a non-nullable object form but not by an any form.
    if (value.is_null()) return !form.nullable && form.kind != Kind::any;
    switch (form.kind) {
        case Kind::any: return false;
        // Refused when the form's scalars, as accepts judges them, do not take the value.
        case Kind::scalar: return !accepts(scalars_of(form), value);
        case Kind::values: {
            const auto values = values_of(form);
            // A linear search for the value with Json equality among the listed values.
            return std::find(values.begin(), values.end(), value) == values.end();
        }
        case Kind::object:
        // Only the JSON type is checked, so an object is never refused here because of its
        // members.
        case Kind::tagged: return !value.is_object();
        case Kind::array: return !value.is_array();
        case Kind::alternatives: return false;  // not known without validating: never offered as a witness
    }
    return false;
}

// The forms that are compared through scalars_of: plain scalars and any.
bool scalar_like(const Form& form) { return form.kind == Kind::scalar || form.kind == Kind::any; }

// Whether the first form accepts every value of the second: any value, a wider scalar, or a scalar that holds
// each value of an enumeration.
bool wider(const Form& wide, const Form& narrow) {
    // type_changed uses this to set a change's direction; when each side is wider than the other,
    // the change is not reported. An enumeration is not scalar_like, so it is never the wide side.
    // For example, a string scalar is wider than an enumeration of "a" and "b", but not the
    // reverse.
    if (wide.kind == Kind::any) return true;
    if (!scalar_like(wide)) return false;
    if (scalar_like(narrow)) return contains(scalars_of(wide), scalars_of(narrow));
    if (narrow.kind != Kind::values) return false;
    const auto values = values_of(narrow);
    return std::all_of(values.begin(), values.end(), [&](const Json& v) { return accepts(scalars_of(wide), v); });
}

// Structural kinds are named here; scalars and any fall through to the describe overload for
// scalars_of.
std::string describe(const Form& form) {
    switch (form.kind) {
        case Kind::object: return "object";
        case Kind::array: return "array";
        case Kind::values: return "enumeration";
        case Kind::tagged: return "tagged union";
        case Kind::alternatives: return "union";
        default: return describe(scalars_of(form));
    }
}

// Values of the form worth trying as a witness against another: its least value and its scalar edges.
std::vector<Json> candidates(const Form& form, const Form& other, const Json& least) {
    // The least value comes first, so type_changed tries it first. A form that is not scalar_like
    // offers only that value.
    std::vector<Json> values = {least};
    if (!scalar_like(form)) return values;
    const Scalars mine = scalars_of(form);
    const Scalars theirs = scalar_like(other) ? scalars_of(other) : Scalars{};
    // One probe of each JSON type. Those that this side does not accept are removed below.
    for (const Json& value : {Json(""), Json(false), Json(0), Json(0.5), Json(Json::object())}) values.push_back(value);
    // One step outside the other side's bounds, to find a value that it refuses, and this side's
    // own bounds. Infinite bounds are skipped, and so are magnitudes of 9e15 or more. The cast to
    // long long drops any fraction. For example, with theirs up to 255 and mine up to 65535, 256
    // is tried.
    for (const double edge : {theirs.minimum - 1, theirs.maximum + 1, mine.minimum, mine.maximum}) {
        if (std::isfinite(edge) && std::abs(edge) < 9e15) values.push_back(static_cast<long long>(edge));
    }
    // Null is never filtered out here; type_changed then keeps it only if the other form refuses
    // it.
    std::erase_if(values, [&](const Json& value) { return !value.is_null() && !accepts(mine, value); });
    return values;
}

// Strings without their quotes, every other value as its JSON text; quoted wraps that text in
// backticks.
std::string text_of(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }
std::string quoted(const Json& value) {
    std::string text = "`";
    return text.append(text_of(value)).append("`");
}

class Comparer {
public:
    // Holds references, so the comparison and its documents must outlive the Comparer. The
    // validators are declared after old_ and new_, so they are built from documents that are
    // already bound.
    explicit Comparer(const Comparison& comparison)
        : comparison_(comparison), old_(comparison.old_document), new_(comparison.new_document) {}

    std::vector<Finding> run() {
        // Context 0 is the root: it sits at depth 0 and has no parents, and paths stops when it
        // gets there.
        contexts_.emplace_back();
        depths_.push_back(0);
        node({&old_.root, ""}, {&new_.root, ""}, 0, {});
        std::vector<Finding> findings;
        // Paths and witnesses can only be worked out here, after the walk has recorded every
        // parent of every context.
        for (auto& pending : pending_) findings.push_back(finish(pending));
        return findings;
    }

private:
    // The depth is the steps within the context plus the context's depth along its first route.
    // For example, a context first met at depth 3, with 4 steps inside it, gives 7. A depth over
    // kMaxSchemaDepth throws Refused.
    void node(const Node& o, const Node& n, std::size_t context, Path steps) {
        if (steps.size() + depths_[context] > kMaxSchemaDepth) {
            throw Refused(new_.name + ": nested deeper than " + std::to_string(kMaxSchemaDepth) +
                          " levels through `$ref` (at " + n.pointer + ")");
        }
        const Form fo = form_of(old_, o), fn = form_of(new_, n);
        // Nullability and defaults are checked before a $ref is followed, so they are placed at
        // the referring spot.
        nullability(fo, fn, n.pointer, {context, steps});
        defaults(o, n, {context, steps});
        // When either side comes through a $ref, the pair of resolved pointers names a context.
        // The first time, a new context is made one step deeper than the current place. Every
        // time, the current place is recorded as one of its parents. A repeated pair returns here,
        // so recursive and shared definitions are compared only once.
        if (fo.via_ref || fn.via_ref) {
            const auto [pair, fresh] = pairs_.try_emplace({fo.node.pointer, fn.node.pointer}, contexts_.size());
            if (fresh) {
                contexts_.emplace_back();
                depths_.push_back(depths_[context] + steps.size() + 1);
            }
            contexts_[pair->second].push_back({context, steps});
            if (!fresh) return;
            // Steps start again at the new context, so findings inside it are relative to the
            // definition pair.
            context = pair->second;
            steps.clear();
        }
        forms(fo, fn, {context, steps});
    }

    void forms(const Form& fo, const Form& fn, const Place& place) {
        // A different kind, or the same scalar kind with different scalars, is a type change, and
        // nothing inside is compared.
        if (fo.kind != fn.kind || (fo.kind == Kind::scalar && scalars_of(fo) != scalars_of(fn))) {
            return type_changed(fo, fn, place);
        }
        switch (fo.kind) {
            case Kind::values: return values(fo, fn, place);
            case Kind::object: return members(fo, fn, place);
            // Array items are compared as a node one element step deeper.
            case Kind::array: return node(items_node(fo), items_node(fn), place.context, place.steps + Step{Step::Type::element});
            case Kind::tagged: return variants(fo, fn, place);
            case Kind::alternatives: return alternatives_of(fo, fn, place);
            // Scalars and any have nothing left to compare after the checks made in node.
            default: return;
        }
    }

    // Queues the finding rather than reporting it. finish fills in its wires and witness after the
    // walk, and by default it needs a witness.
    void add(std::string rule, Direction direction, std::string pointer, std::string message, Place place,
             Side side, std::optional<Json> leaf = std::nullopt) {
        Finding finding{std::move(rule), direction, std::move(pointer), std::move(message), {}, {}, side};
        pending_.push_back({std::move(finding), std::move(place), std::move(leaf)});
    }

    void nullability(const Form& fo, const Form& fn, const std::string& pointer, const Place& place) {
        // Nothing is reported when either side is any, because that form takes null already. The
        // leaf is null, accepted only by the side that is named.
        if (fo.nullable == fn.nullable || fo.kind == Kind::any || fn.kind == Kind::any) return;
        if (fn.nullable) {
            add("member-made-nullable", Direction::forward, pointer, "may now be null, which the old version refuses",
                place, Side::new_version, Json(nullptr));
        } else {
            add("member-no-longer-nullable", Direction::backward, pointer,
                "may no longer be null: the new version refuses null", place, Side::old_version, Json(nullptr));
        }
    }

    // A missing default, or a schema that is not an object, reads as discarded, so having no
    // default compares apart from a default of null. For example, none to 0, or 0 to none, is
    // reported as default-changed.
    void defaults(const Node& o, const Node& n, const Place& place) {
        const auto value = [](const Node& node) {
            return node.schema->is_object() ? node.schema->value("default", Json(Json::value_t::discarded))
                                            : Json(Json::value_t::discarded);
        };
        const Json before = value(o), after = value(n);
        if (before.is_discarded() && after.is_discarded()) return;
        if (!before.is_discarded() && !after.is_discarded() && json::strictly_equal(before, after)) return;
        const auto text = [](const Json& v) { return v.is_discarded() ? std::string("none") : v.dump(); };
        add("default-changed", Direction::meaning, n.pointer,
            "default changed from " + text(before) + " to " + text(after) +
                ": a document that leaves the member out is read differently",
            place, Side::new_version);
        pending_.back().needs_witness = false;  // both versions accept the same documents
    }

    void type_changed(const Form& fo, const Form& fn, const Place& place) {
        // The direction follows wider: a wider new form is forward, a wider old form is backward,
        // and neither is both. For example, integer to string is both: the old side is tried
        // first, and an integer candidate that the string form refuses becomes the leaf.
        const bool old_wider = wider(fo, fn), new_wider = wider(fn, fo);
        if (old_wider && new_wider) return;
        const Direction direction = new_wider ? Direction::forward : old_wider ? Direction::backward : Direction::both;
        const std::string message = "type changed from " + describe(fo) + " to " + describe(fn);
        // The witness: a value of the wider side that the other refuses (for a change both ways, the old side's
        // first, then the new side's).
        for (const Side side : {Side::old_version, Side::new_version}) {
            // A forward change has only a new-side witness, and a backward change only an old-side
            // one.
            if ((direction == Direction::forward && side == Side::old_version) ||
                (direction == Direction::backward && side == Side::new_version)) {
                continue;
            }
            const Form& mine = side == Side::old_version ? fo : fn;
            const Form& theirs = side == Side::old_version ? fn : fo;
            Form value_form = mine;  // null is the nullability's own finding
            value_form.nullable = false;
            const auto least = least_value(side == Side::old_version ? old_ : new_, value_form);
            for (const Json& value : candidates(mine, theirs, least.value_or(Json(Json::value_t::discarded)))) {
                // A discarded least value means that the side has no least value, so it is
                // skipped.
                if (value.is_discarded() || !refuses(theirs, value)) continue;
                return add("type-changed", direction, fn.node.pointer, message, place, side, value);
            }
        }
        // No candidate from either side was refused, so the finding is kept without a leaf and
        // finish never tries a witness for it.
        add("type-changed", direction, fn.node.pointer, message, place, Side::old_version);
        pending_.back().leafless = true;
    }

    // A value's text, for comparing values as sets: numbers compare by kind as well as value (1 is not 1.0),
    // as their texts do.
    static std::vector<std::string> sorted_texts(const std::vector<Json>& list) {
        // The one-line texts, sorted so that they can be binary-searched as a set.
        std::vector<std::string> texts;
        texts.reserve(list.size());
        for (const auto& value : list) texts.push_back(json::one_line(value));
        std::sort(texts.begin(), texts.end());
        return texts;
    }

    // An enumeration's values compared as sets: in n log n when they differ, in one pass when they are the same
    // values in the same order (most often).
    void values(const Form& fo, const Form& fn, const Place& place) {
        // The fast path needs both schemas to carry an enum array with the same values in the same
        // order. Any other case goes to the set comparison, which reports nothing when the values
        // are only reordered.
        static const Json kNone;
        const auto enumeration = [](const Form& form) -> const Json& {
            const auto found = form.node.schema->find("enum");
            return found == form.node.schema->end() ? kNone : *found;
        };
        if (const Json &before = enumeration(fo), &after = enumeration(fn);
            before.is_array() && after.is_array() && before.size() == after.size() &&
            std::equal(before.begin(), before.end(), after.begin(), json::strictly_equal)) {
            return;
        }
        const auto old_values = values_of(fo), new_values = values_of(fn);
        const auto old_set = sorted_texts(old_values), new_set = sorted_texts(new_values);
        const auto in = [](const std::vector<std::string>& set, const Json& value) {
            return std::binary_search(set.begin(), set.end(), json::one_line(value));
        };
        // One finding per value that is only in the new list, with the value itself as the leaf.
        for (const auto& value : new_values) {
            if (in(old_set, value)) continue;
            add("value-added", Direction::forward, fn.node.pointer,
                "value " + quoted(value) + " added: the old version refuses it", place, Side::new_version, value);
        }
        for (const auto& value : old_values) {
            if (in(new_set, value)) continue;
            add("value-removed", Direction::backward, fn.node.pointer,
                "value " + quoted(value) + " removed: the new version refuses it", place, Side::old_version, value);
        }
    }

    // The keys of properties; a schema without properties gives an empty set.
    static std::set<std::string> names(const Form& form) {
        std::set<std::string> names;
        if (const auto found = form.node.schema->find("properties"); found != form.node.schema->end()) {
            for (const auto& [name, schema] : found->items()) names.insert(name);
        }
        return names;
    }

    void members(const Form& fo, const Form& fn, const Place& place) {
        const auto before = names(fo), after = names(fn);
        std::set<std::string> all = before;
        all.insert(after.begin(), after.end());
        // The union of both versions' names, walked in sorted order, so findings come out by
        // member name.
        for (const auto& name : all) {
            const Place member{place.context, place.steps + Step{Step::Type::member, name}};
            if (!before.contains(name)) {
                member_added(fn, name, member);
            } else if (!after.contains(name)) {
                member_removed(fo, fn, name, member);
            } else {
                // Passes the object's place, since a change to required belongs to the object.
                // member_kept adds the member step itself before it goes down.
                member_kept(fo, fn, name, place);
            }
        }
    }

    void member_added(const Form& fn, const std::string& name, const Place& member) {
        // Both directions when the new member is required, otherwise forward. There is no leaf, so
        // the witness uses the least value of its form.
        const bool required = is_required(fn, name);
        add("member-added", required ? Direction::both : Direction::forward, member_node(fn, name).pointer,
            "`" + name + "` added" +
                (required ? " as required: the old version refuses a document that has it, the new one a document "
                            "without it"
                          : ": the old version refuses a document that has it"),
            member, Side::new_version);
    }

    void member_removed(const Form& fo, const Form& fn, const std::string& name, const Place& member) {
        const bool required = is_required(fo, name);
        // The pointer is the new object's, since the member has no node in the new version.
        add("member-removed", required ? Direction::both : Direction::backward, fn.node.pointer,
            "`" + name + "` removed: the new version refuses a document that has it" +
                (required ? ", the old one a document without it" : ""),
            member, Side::old_version);
    }

    void member_kept(const Form& fo, const Form& fn, const std::string& name, const Place& object) {
        const Node o = member_node(fo, name), n = member_node(fn, name);
        const bool was = is_required(fo, name), is = is_required(fn, name);
        if (!was && is) {
            add("member-made-required", Direction::backward, n.pointer,
                "`" + name + "` made required: the new version refuses a document without it", object,
                Side::old_version);
        } else if (was && !is) {
            add("member-made-optional", Direction::forward, n.pointer,
                "`" + name + "` made optional: the old version refuses a document without it", object,
                Side::new_version);
        }
        // The protocol version is compared once for the whole document, by the caller.
        if (name == "protocolVersion" && form_of(old_, o).kind == Kind::values && form_of(new_, n).kind == Kind::values) {
            // When either side is not an enumeration, protocolVersion is compared like any other
            // member.
            return;
        }
        node(o, n, object.context, object.steps + Step{Step::Type::member, name});
    }

    // A variant in words: its tag and its other text consts, as "text_delta run" for a run event's variant.
    static std::string label(const Document& document, const Node& variant, const Json& tag) {
        // After the tag, adds each string that tag_of finds under the variant's properties and
        // that differs from the tag, in the order the properties are iterated.
        std::string text = text_of(tag);
        const Form form = form_of(document, variant);
        for (const auto& [name, schema] : (*form.node.schema)["properties"].items()) {
            const Json value = tag_of(document, variant, name);
            if (value.is_string() && value != tag) text.append(" ").append(value.get<std::string>());
        }
        return text;
    }

    // The label becomes the step's name, and the tag is carried as its value.
    static Step variant_step(const Document& document, const Node& variant, const Json& tag) {
        return {Step::Type::variant, label(document, variant, tag), tag};
    }

    static std::map<Json, Node> by_tag(const Document& document, const Form& form) {
        const std::string name = tag_member(document, form);
        std::map<Json, Node> variants;
        // Keyed by the tag value; emplace keeps the first variant when two share a tag.
        for (const auto& node : alternatives(form)) variants.emplace(tag_of(document, node, name), node);
        return variants;
    }

    void variants(const Form& fo, const Form& fn, const Place& place) {
        const auto before = by_tag(old_, fo), after = by_tag(new_, fn);
        // An added variant is placed by the new side's label and points at its own new node. A
        // removed one points at the new union.
        for (const auto& [tag, node] : after) {
            if (before.contains(tag)) continue;
            add("value-added", Direction::forward, node.pointer, "variant " + quoted(tag) + " added: the old version refuses it",
                {place.context, place.steps + variant_step(new_, node, tag)}, Side::new_version);
        }
        for (const auto& [tag, node] : before) {
            const Place variant{place.context, place.steps + variant_step(old_, node, tag)};
            const auto kept = after.find(tag);
            if (kept != after.end()) {
                // this-> is needed because the structured binding named node hides the member
                // function.
                this->node(node, kept->second, variant.context, variant.steps);
                continue;
            }
            add("value-removed", Direction::backward, fn.node.pointer,
                "variant " + quoted(tag) + " removed: the new version refuses it", variant, Side::old_version);
        }
    }

    // An anyOf's alternatives paired by what they are, never by where they stand: the same definition name and
    // content, the same content under another name, the same name, then the most members and tags in common.
    // What stays unpaired was added or removed.
    void alternatives_of(const Form& fo, const Form& fn, const Place& place) {
        // Each pair is walked one alternative step deeper, with the step naming both indices. An
        // unpaired new alternative uses 0 as its old index, and an unpaired old one uses 0 as its
        // new index.
        const auto before = alternatives(fo), after = alternatives(fn);
        const auto pairs = pair_alternatives(identities(old_, before), identities(new_, after));
        std::vector<bool> old_paired(before.size()), new_paired(after.size());
        for (const auto& [i, j] : pairs) {
            old_paired[i] = new_paired[j] = true;
            node(before[i], after[j], place.context, place.steps + alternative_step(i, j));
        }
        for (std::size_t j = 0; j < after.size(); ++j) {
            if (new_paired[j]) continue;
            add("value-added", Direction::forward, after[j].pointer, "alternative added: the old version refuses it",
                {place.context, place.steps + alternative_step(0, j)}, Side::new_version);
        }
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (old_paired[i]) continue;
            add("value-removed", Direction::backward, fn.node.pointer, "alternative removed: the new version refuses it",
                {place.context, place.steps + alternative_step(i, 0)}, Side::old_version);
        }
    }

    static Step alternative_step(std::size_t old_index, std::size_t new_index) {
        return {Step::Type::alternative, {}, {}, {old_index, new_index}};
    }

    struct Identity {
        std::string name;         // the $ref's
        std::string print;        // fingerprint()
        std::set<std::string> marks;  // member names and tags, for the nearest match
    };

    static std::vector<Identity> identities(const Document& document, const std::vector<Node>& nodes) {
        std::vector<Identity> found;
        for (const auto& node : nodes) {
            // The name is the $ref string, empty for an alternative written inline. The
            // fingerprint follows one $ref.
            Identity identity{node.schema->value("$ref", ""), fingerprint(document, *node.schema, 1), {}};
            marks(document, form_of(document, node), identity.marks);
            found.push_back(std::move(identity));
        }
        return found;
    }

    // Names of members and the tags of variants, one level down.
    static void marks(const Document& document, const Form& form, std::set<std::string>& out) {
        // A tagged form contributes each variant's tag. An object contributes its member names,
        // plus each member's tag where tag_of finds one that is not null.
        if (form.kind == Kind::tagged) {
            const std::string tag = tag_member(document, form);
            for (const auto& variant : alternatives(form)) out.insert("tag " + json::one_line(tag_of(document, variant, tag)));
        }
        const auto properties = form.node.schema->find("properties");
        // Only objects go on to their members.
        if (form.kind != Kind::object || properties == form.node.schema->end()) return;
        for (const auto& [name, schema] : properties->items()) {
            out.insert("member " + name);
            const Json tag = tag_of(document, form.node, name);
            if (!tag.is_null()) out.insert("tag " + name + " " + json::one_line(tag));
        }
    }

    // Greedy rounds, strictest first. In each round, every old alternative that is still free
    // takes the first free new one that matches, in index order. For example, old [A, B] and new
    // [B2, A] with A unchanged pair A with A in the first round, and B with B2 in the third if
    // their names agree.
    static std::vector<std::pair<std::size_t, std::size_t>> pair_alternatives(const std::vector<Identity>& before,
                                                                              const std::vector<Identity>& after) {
        std::vector<std::pair<std::size_t, std::size_t>> pairs;
        std::vector<bool> old_taken(before.size()), new_taken(after.size());
        const auto take = [&](std::size_t i, std::size_t j) {
            old_taken[i] = new_taken[j] = true;
            pairs.emplace_back(i, j);
        };
        const auto pair_where = [&](auto same) {
            for (std::size_t i = 0; i < before.size(); ++i) {
                for (std::size_t j = 0; j < after.size() && !old_taken[i]; ++j) {
                    if (!new_taken[j] && same(before[i], after[j])) take(i, j);
                }
            }
        };
        pair_where([](const Identity& o, const Identity& n) { return o.name == n.name && o.print == n.print; });
        pair_where([](const Identity& o, const Identity& n) { return o.print == n.print; });
        pair_where([](const Identity& o, const Identity& n) { return o.name == n.name; });
        // The rest by marks in common, most first; ties by content, so that the order written does not count.
        std::vector<std::tuple<std::size_t, std::size_t, std::size_t>> scored;  // marks in common, i, j
        for (std::size_t i = 0; i < before.size(); ++i) {
            for (std::size_t j = 0; j < after.size(); ++j) {
                if (old_taken[i] || new_taken[j]) continue;
                std::vector<std::string> common;
                std::set_intersection(before[i].marks.begin(), before[i].marks.end(), after[j].marks.begin(),
                                      after[j].marks.end(), std::back_inserter(common));
                // Pairs with no mark in common are never scored, so they stay added or removed.
                if (!common.empty()) scored.emplace_back(common.size(), i, j);
            }
        }
        // Most marks first; ties go by the pair of fingerprints, so the index order does not
        // decide.
        std::sort(scored.begin(), scored.end(), [&](const auto& a, const auto& b) {
            const auto& [score_a, i_a, j_a] = a;
            const auto& [score_b, i_b, j_b] = b;
            if (score_a != score_b) return score_a > score_b;
            return std::tie(before[i_a].print, after[j_a].print) < std::tie(before[i_b].print, after[j_b].print);
        });
        // Taken greedily from the best score down, skipping either side once it is taken.
        for (const auto& [score, i, j] : scored) {
            if (!old_taken[i] && !new_taken[j]) take(i, j);
        }
        return pairs;
    }

    // What a schema says about the wire, in a text that no neutral edit changes: keywords and members in name
    // order, enumeration values, required names, types and alternatives sorted, titles and descriptions left
    // out; a $ref followed `refs` more times, and past that only said to be one (definitions' names are not
    // the wire's).
    static std::string fingerprint(const Document& document, const Json& schema, int refs) {
        // A schema that is not an object is just its one-line text.
        if (!schema.is_object()) return json::one_line(schema);
        // The budget counts $refs followed, not nesting: members and items pass the same refs on.
        if (const Json* target = referenced(document, schema)) {
            return refs > 0 ? fingerprint(document, *target, refs - 1) : std::string("$ref");
        }
        std::string text = "{";
        for (const auto& [keyword, value] : schema.items()) {
            if (keyword == "title" || keyword == "description") continue;
            std::vector<std::string> parts;
            if (keyword == "properties") {
                for (const auto& [name, member] : value.items()) {
                    parts.push_back(json::one_line(Json(name)) + ":" + fingerprint(document, member, refs));
                }
            } else if (keyword == "anyOf" || keyword == "oneOf") {
                // Sorted so that reordering the alternatives leaves the text unchanged.
                for (const auto& alternative : value) parts.push_back(fingerprint(document, alternative, refs));
                std::sort(parts.begin(), parts.end());
            } else if (keyword == "items") {
                parts.push_back(fingerprint(document, value, refs));
            } else if (value.is_array()) {  // enum, required, type
                for (const auto& element : value) parts.push_back(json::one_line(element));
                std::sort(parts.begin(), parts.end());
            } else {
                parts.push_back(json::one_line(value));
            }
            // Each keyword becomes its quoted name followed by its parts in brackets, each part
            // ending in a comma. For example, {"type":"string"} gives {"type":["string",]}.
            text.append(json::one_line(Json(keyword))).append(":[");
            for (const auto& part : parts) text.append(part).append(",");
            text.append("]");
        }
        return text + "}";
    }

    // Every path from the root to the context, without going round a loop; at most kMaxWires of them, found
    // within a budget of steps (definitions that reach each other many ways could otherwise take long).
    void paths(std::size_t context, std::vector<bool>& on_path, const Path& suffix, std::vector<Path>& out,
               std::size_t& budget) const {
        // Depth-first from the context up through its parents, putting each parent's steps in
        // front, until context 0. on_path is set only while a context is being expanded. That cuts
        // loops but still lets another route reach the same context.
        if (out.size() >= kMaxWires || on_path[context] || suffix.size() > kMaxSchemaDepth || budget == 0) return;
        --budget;
        if (context == 0) {
            out.push_back(suffix);
            return;
        }
        on_path[context] = true;
        for (const auto& entry : contexts_[context]) {
            Path path = entry.steps;
            path.insert(path.end(), suffix.begin(), suffix.end());
            paths(entry.context, on_path, path, out, budget);
        }
        // Unmarked so that other routes may pass through this context.
        on_path[context] = false;
    }

    // "/segment of a text_delta run event"; with variants within variants, the outer first:
    // "/runs/*/events/*/segment of a sync answer (events > text_delta run)".
    std::string wire(const Path& path) const {
        // Only member, element and variant steps appear in the text; alternative steps leave no
        // trace.
        std::string members;
        std::vector<std::string> variants;
        for (const auto& step : path) {
            if (step.type == Step::Type::member) members += child("", step.name);
            if (step.type == Step::Type::element) members += "/*";
            if (step.type == Step::Type::variant) variants.push_back(step.name);
        }
        // A single variant's label goes before the noun; two or more go in parentheses after it,
        // joined by ">".
        const std::string what = variants.size() == 1 ? variants.front() + " " + comparison_.noun : comparison_.noun;
        std::string text = (members.empty() ? "/" : members) + " of a";
        // Only a leading a, e, i or o takes "an".
        if (std::string_view("aeio").find(what.front()) != std::string_view::npos) text += 'n';
        text.append(" ").append(what);
        for (std::size_t i = 0; variants.size() > 1 && i < variants.size(); ++i) {
            text.append(i == 0 ? " (" : " > ").append(variants[i]);
        }
        return variants.size() > 1 ? text + ")" : text;
    }

    // Wires are deduplicated, since different paths can print the same text once alternative steps
    // are dropped. A witness is built only along the first path found, for the side that accepts
    // the value. It is kept only if proves confirms it; otherwise the finding stays unproven.
    Finding finish(Pending& pending) const {
        std::vector<bool> on_path(contexts_.size(), false);
        std::vector<Path> found;
        std::size_t budget = kPathBudget;
        paths(pending.place.context, on_path, pending.place.steps, found, budget);
        Finding finding = std::move(pending.finding);
        for (const auto& path : found) {
            std::string text = wire(path);
            if (std::find(finding.wires.begin(), finding.wires.end(), text) == finding.wires.end()) {
                finding.wires.push_back(std::move(text));
            }
        }
        if (!pending.needs_witness) return finding;
        finding.unproven = true;
        // A leafless finding, or one with no path found within the budget, has nothing to build a
        // witness along.
        if (pending.leafless || found.empty()) return finding;
        const Side side = finding.accepted_by;
        auto document = witness(side == Side::old_version ? old_ : new_, side, found.front(), pending.leaf);
        if (document && proves(*document, side)) {
            finding.witness = std::move(document);
            finding.unproven = false;
        }
        return finding;
    }

    // Whether the witness is accepted by the version that it names and refused by the other.
    bool proves(const Json& document, Side side) const {
        // Both validators run on every document, whichever side is named.
        const bool old_accepts = old_validator_.accepts(document), new_accepts = new_validator_.accepts(document);
        return side == Side::old_version ? old_accepts && !new_accepts : new_accepts && !old_accepts;
    }

    struct Entry {
        std::size_t context;
        Path steps;
    };

    const Comparison& comparison_;
    const Document& old_;
    const Document& new_;
    std::vector<std::vector<Entry>> contexts_;  // how each definition pair is reached from its parents
    std::vector<std::size_t> depths_;           // the steps from the root to each, by the first path
    // The resolved pointer pair of each definition pair that was followed, mapped to its context
    // index.
    std::map<std::pair<std::string, std::string>, std::size_t> pairs_;
    std::vector<Pending> pending_;
    Validator old_validator_{old_}, new_validator_{new_};
};

}  // namespace

std::string_view direction_name(Direction direction) {
    switch (direction) {
        case Direction::backward: return "backward";
        case Direction::forward: return "forward";
        case Direction::both: return "both";
        case Direction::meaning: return "meaning";
    }
    // Reached only for a value outside the four named enumerators.
    return "both";
}

// A fresh Comparer for each call, so no state carries over between comparisons.
std::vector<Finding> compare(const Comparison& comparison) { return Comparer(comparison).run(); }

}  // namespace morva::compat
