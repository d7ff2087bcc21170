/*
 * Reads a schema document, refuses anything outside the subset of JSON Schema it understands, and
 * lets the comparison view its nodes as Forms. read_document bounds nesting on the raw text,
 * parses it, and runs Checker. Checker checks every node and each combination of keywords, refuses
 * $ref loops, records the single protocolVersion const, and needs a tag member for every oneOf.
 * Once a document has passed, form_of follows $refs and classifies a node, and member_node,
 * items_node, alternatives, values_of and tag_of read its parts without checking again. Validator
 * tests a concrete value against a document, and Scalars sum up a scalar node's types and numeric
 * range for tests of containment and acceptance.
 */
#include "compat/schema.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>

#include "chat/protocol/path.hpp"

namespace morva::compat {
namespace {

using json::Json;

// Deeper text is refused before it is parsed: the comparison and the JSON library's own comparisons recurse.
constexpr std::size_t kMaxTextDepth = 128;

// Marks an open end of a numeric range. describe writes it as "-inf" or "inf".
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The number formats that the generator writes, with the range each allows (as the front end's validator has
// them).
const std::map<std::string, std::pair<double, double>, std::less<>>& number_formats() {
    // Each pair is the lowest and highest value a format allows. add_range intersects it with any
    // minimum and maximum. keyword_value refuses a format name that is not listed here.
    static const std::map<std::string, std::pair<double, double>, std::less<>> formats = {
        {"uint8", {0, 255}},          {"uint32", {0, 4294967295.0}}, {"uint64", {0, kInfinity}},
        {"int64", {-kInfinity, kInfinity}}, {"float", {-kInfinity, kInfinity}}, {"double", {-kInfinity, kInfinity}},
    };
    return formats;
}

// node refuses any keyword that is not in this set, at any depth.
const std::set<std::string, std::less<>> kKeywords = {
    "$schema", "$defs", "title", "description", "type", "properties", "required", "additionalProperties",
    "items", "$ref", "format", "minimum", "maximum", "default", "anyOf", "oneOf", "const", "enum"};

// Also the set that is walked when a value is tested against a "type" that may be a list.
const std::set<std::string, std::less<>> kTypes = {"string", "integer", "number", "boolean", "object", "array", "null"};

// An empty pointer names the root, which would otherwise show as an empty place in a message.
std::string place(std::string_view pointer) {
    return pointer.empty() ? std::string("the document's root") : std::string(pointer);
}

// Refuses text nested deeper than kMaxTextDepth, counting brackets outside strings.
void check_depth(const std::string& name, std::string_view text) {
    // Strings are skipped, with a backslash skipping the next character, so brackets inside
    // strings never count. Example: 129 open brackets in a row are refused before the parser sees
    // the text. A closing bracket at depth 0 is ignored, and malformed text is left to the parser
    // to refuse.
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\') ++i;
            }
        } else if ((c == '{' || c == '[') && ++depth > kMaxTextDepth) {
            throw Refused(name + ": nested deeper than " + std::to_string(kMaxTextDepth) + " levels");
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
}

// A node with no "type" has no type here, so the checks of keywords that need one refuse such a
// node.
bool has_type(const Json& schema, std::string_view type) {
    const auto found = schema.find("type");
    if (found == schema.end()) return false;
    if (found->is_string()) return *found == type;
    return std::find(found->begin(), found->end(), Json(type)) != found->end();
}

// "integer" also takes a double with no fraction, such as 2.0. Any name that is not one of the
// first six falls through to the test for null.
bool is_of_type(const Json& value, std::string_view type) {
    if (type == "string") return value.is_string();
    if (type == "integer") return value.is_number_integer() || (value.is_number() && std::floor(value.get<double>()) == value.get<double>());
    if (type == "number") return value.is_number();
    if (type == "boolean") return value.is_boolean();
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    return value.is_null();
}

// Only the exact form {"type": "null"} counts. Example: {"type": "null", "description": "x"} is
// not a null schema, so it is not taken as the null half of a nullable anyOf.
bool is_null_schema(const Json& schema) { return schema.is_object() && schema.size() == 1 && has_type(schema, "null"); }

// The definition that a $ref names, or null when it names none.
const Json* definition(const Json& root, const Json& ref, std::string* pointer = nullptr) {
    constexpr std::string_view kPrefix = "#/$defs/";
    if (!ref.is_string()) return nullptr;
    const auto& text = ref.get_ref<const std::string&>();
    if (!text.starts_with(kPrefix)) return nullptr;
    const std::string name = text.substr(kPrefix.size());
    const auto defs = root.find("$defs");
    if (defs == root.end() || !defs->is_object() || name.find_first_of("/~") != name.npos) return nullptr;
    const auto found = defs->find(name);
    if (found == defs->end()) return nullptr;
    if (pointer) *pointer = child("/$defs", name);
    return &*found;
}

// Checks every node against the forms the generator writes, and finds the protocol version.
class Checker {
public:
    // Holds the document by reference so that check() can write the protocol version into it.
    explicit Checker(Document& document) : document_(document), root_(document.root) {}

    // The order matters. Every node, including every $ref, is checked before check_loops and
    // form_of follow references, so that neither meets a reference that names nothing. The tag
    // check on each oneOf comes last, after all references are known to resolve.
    void check() {
        if (!root_.is_object()) refuse("", "the document is not a JSON Schema object");
        node(root_, "");
        if (const auto defs = root_.find("$defs"); defs != root_.end()) {
            for (const auto& [name, schema] : defs->items()) node(schema, child("/$defs", name));
            check_loops(*defs);
        }
        for (const auto& pointer : tagged_) {
            // Each stored pointer is a JSON pointer into the root, resolved here with at.
            const Form form = form_of(document_, {&root_.at(Json::json_pointer(pointer)), pointer});
            tag_member(document_, form);
        }
        if (document_.version.is_null()) {
            refuse("", "no protocolVersion member with a const: not a chat protocol schema document");
        }
    }

private:
    [[noreturn]] void refuse(std::string_view pointer, const std::string& what) const {
        throw Refused(document_.name + ": " + what + " (at " + place(pointer) + ")");
    }

    // A schema of `true` is allowed anywhere and accepts any value. Any other non-object, `false`
    // included, is refused. depth grows through properties, items and alternatives, and each
    // definition starts again at 0.
    void node(const Json& schema, const std::string& pointer, std::size_t depth = 0) {
        if (schema.is_boolean() && schema.get<bool>()) return;
        if (!schema.is_object()) refuse(pointer, "a schema here must be an object or true");
        for (const auto& [keyword, value] : schema.items()) {
            if (!kKeywords.contains(keyword)) refuse(pointer, "unsupported keyword `" + keyword + "`");
            // The `$defs` at the root is not walked into here; check() walks each definition
            // separately.
            if ((keyword == "$schema" || keyword == "$defs") && !pointer.empty()) {
                refuse(pointer, "`" + keyword + "` below the document's root");
            }
            keyword_value(schema, keyword, value, child(pointer, keyword), depth);
        }
        keywords_together(schema, pointer);
    }

    // What each keyword needs of the others: the type that it applies to, a closed object, one shape a node.
    void keywords_together(const Json& schema, const std::string& pointer) const {
        for (const char* keyword : {"properties", "required", "additionalProperties"}) {
            if (schema.contains(keyword) && !has_type(schema, "object")) {
                refuse(child(pointer, keyword), "not on a schema of type object");
            }
        }
        if (schema.contains("items") && !has_type(schema, "array")) refuse(child(pointer, "items"), "not on a schema of type array");
        // Every object must be closed, with additionalProperties set to false. A missing
        // additionalProperties counts as true and is refused.
        if (has_type(schema, "object") && schema.value("additionalProperties", Json(true)) != Json(false)) {
            refuse(pointer, "an object that is not closed (additionalProperties is not false)");
        }
        // A `description` is the only keyword allowed beside `$ref`. Example: {"$ref": ...,
        // "description": ...} passes, while {"$ref": ..., "title": ...} is refused.
        if (schema.contains("$ref") && schema.size() > (schema.contains("description") ? 2u : 1u)) {
            refuse(pointer, "keywords beside `$ref`");
        }
        // enum and const count together as one shape. Example: a node with both enum and oneOf is
        // refused, while one with both enum and const gets past this check.
        const int shapes = (schema.contains("enum") || schema.contains("const")) + schema.contains("oneOf") +
                           schema.contains("anyOf");
        if (shapes > 1) refuse(pointer, "more than one of `enum` or `const`, `oneOf` and `anyOf`");
        for (const char* keyword : {"format", "minimum", "maximum"}) {
            if (schema.contains(keyword) && !has_type(schema, "integer") && !has_type(schema, "number")) {
                refuse(child(pointer, keyword), "not on a schema of type integer or number");
            }
        }
        values_of_type(schema, pointer);
    }

    // Keywords that have their own checker return early. The others fall through a chain in which
    // only the test for their own keyword can fire.
    void keyword_value(const Json& schema, const std::string& keyword, const Json& value, const std::string& pointer,
                       std::size_t depth) {
        if (keyword == "type") return type(value, pointer);
        if (keyword == "$defs" && !value.is_object()) refuse(pointer, "not an object");
        if ((keyword == "title" || keyword == "description" || keyword == "$schema") && !value.is_string()) {
            refuse(pointer, "not a string");
        }
        if (keyword == "properties") return properties(value, pointer, depth);
        if (keyword == "required") return required(schema, value, pointer);
        if (keyword == "additionalProperties" && value != Json(false)) refuse(pointer, "only `false` is understood");
        if (keyword == "items") return node(value, pointer, depth + 1);
        // Because every $ref must resolve here, visit, form_of and Validator can dereference a
        // definition without testing it for null.
        if (keyword == "$ref" && !definition(root_, value)) refuse(pointer, "not a reference to one of `$defs`");
        if (keyword == "format" && (!value.is_string() || !number_formats().contains(value.get<std::string>()))) {
            refuse(pointer, "unknown format");
        }
        if ((keyword == "minimum" || keyword == "maximum") && !value.is_number()) refuse(pointer, "not a number");
        if (keyword == "enum" && (!value.is_array() || value.empty())) refuse(pointer, "not a non-empty array");
        if (keyword == "anyOf" || keyword == "oneOf") alternatives_of(keyword, value, pointer, depth);
    }

    // An enum's or const's values are of the node's type, when it names one: else no value would do.
    void values_of_type(const Json& schema, const std::string& pointer) const {
        if (!schema.contains("type")) return;
        const auto of_type = [&](const Json& value) {
            return std::any_of(kTypes.begin(), kTypes.end(), [&](const std::string& type) {
                return has_type(schema, type) && is_of_type(value, type);
            });
        };
        const auto check = [&](const Json& value, const std::string& place) {
            if (!of_type(value)) refuse(place, "a value that is not of the schema's type");
        };
        if (schema.contains("const")) check(schema["const"], child(pointer, "const"));
        if (const auto list = schema.find("enum"); list != schema.end() && list->is_array()) {
            for (std::size_t i = 0; i < list->size(); ++i) {
                if (!of_type((*list)[i])) check((*list)[i], child(child(pointer, "enum"), std::to_string(i)));
            }
        }
    }

    // Accepts a name from kTypes, or a non-empty list made only of such names.
    void type(const Json& value, const std::string& pointer) {
        const bool known_list = value.is_array() && !value.empty() &&
                                std::all_of(value.begin(), value.end(), [](const Json& t) {
                                    return t.is_string() && kTypes.contains(t.get<std::string>());
                                });
        if (!(value.is_string() && kTypes.contains(value.get<std::string>())) && !known_list) {
            refuse(pointer, "not a known type or list of types");
        }
    }

    // Any property named protocolVersion that has a const, at any depth, records the version.
    void properties(const Json& value, const std::string& pointer, std::size_t depth) {
        if (!value.is_object()) refuse(pointer, "not an object");
        for (const auto& [name, schema] : value.items()) {
            node(schema, child(pointer, name), depth + 1);
            if (name == "protocolVersion" && schema.is_object() && schema.contains("const")) {
                version(schema["const"], child(child(pointer, name), "const"));
            }
        }
    }

    // Every listed name must be one of the same node's properties. Example: "required": ["id"]
    // with no "id" property is refused, while an empty list passes.
    void required(const Json& schema, const Json& value, const std::string& pointer) {
        const auto properties = schema.find("properties");
        const bool listed = value.is_array() && std::all_of(value.begin(), value.end(), [&](const Json& name) {
            return name.is_string() && properties != schema.end() && properties->contains(name.get<std::string>());
        });
        if (!listed) refuse(pointer, "not a list of the object's property names");
    }

    // The pointer arrives as the parent's pointer plus "/oneOf", so cutting that suffix off gives
    // the node that holds the variants. Example: "/$defs/Msg/oneOf" is recorded as "/$defs/Msg".
    void alternatives_of(const std::string& keyword, const Json& value, const std::string& pointer, std::size_t depth) {
        if (!value.is_array() || value.empty()) refuse(pointer, "not a non-empty array");
        if (depth > kMaxTextDepth) refuse(pointer, "nested too deeply");
        for (std::size_t i = 0; i < value.size(); ++i) {
            const auto alternative = child(pointer, std::to_string(i));
            node(value[i], alternative, depth + 1);
            // The generator's anyOf is a nullable reference or a choice of references.
            if (keyword == "anyOf" && !is_null_schema(value[i]) && !value[i].contains("$ref")) {
                refuse(alternative, "an anyOf alternative other than a `$ref` or null");
            }
        }
        if (keyword == "oneOf") tagged_.push_back(pointer.substr(0, pointer.size() - std::string_view("/oneOf").size()));
    }

    // The first const met becomes the document's version. A later one must be equal to it, so the
    // same version may appear at several places.
    void version(const Json& value, const std::string& pointer) {
        if (document_.version.is_null()) {
            document_.version = value;
            document_.version_pointer = pointer;
        } else if (document_.version != value) {
            refuse(pointer, "a protocolVersion other than the one at " + document_.version_pointer);
        }
    }

    // The definitions that a node stands for directly (itself a $ref, or an alternative that is one).
    void transparent_refs(const Json& schema, std::vector<std::string>& names) const {
        if (!schema.is_object()) return;
        if (const auto ref = schema.find("$ref"); ref != schema.end()) names.push_back(ref->get<std::string>());
        for (const char* keyword : {"anyOf", "oneOf"}) {
            if (const auto list = schema.find(keyword); list != schema.end()) {
                for (const auto& alternative : *list) transparent_refs(alternative, names);
            }
        }
    }

    // A definition that stands for itself through $ref and alternatives alone describes no value: refused.
    void check_loops(const Json& defs) const {
        std::map<std::string, int> state;  // 1 on the current path, 2 done
        for (const auto& [name, schema] : defs.items()) visit("#/$defs/" + name, state, 0);
    }

    // state[ref] starts at 0 for a name not seen yet. A name found at 1 is on the current path,
    // which makes a loop. A chain longer than kMaxSchemaDepth is refused even when it has no loop.
    void visit(const std::string& ref, std::map<std::string, int>& state, std::size_t depth) const {
        std::string pointer;
        const Json* schema = definition(root_, Json(ref), &pointer);
        if (state[ref] == 1) refuse(pointer, "a `$ref` loop");
        if (depth > kMaxSchemaDepth) refuse(pointer, "a chain of more than " + std::to_string(kMaxSchemaDepth) + " `$ref`s");
        if (state[ref] == 2) return;
        state[ref] = 1;
        std::vector<std::string> names;
        transparent_refs(*schema, names);
        for (const auto& name : names) visit(name, state, depth + 1);
        state[ref] = 2;
    }

    Document& document_;
    const Json& root_;
    // Gathered while node() walks the document, and given a tag member only after every reference
    // is known to resolve.
    std::vector<std::string> tagged_;  // the nodes with a oneOf
};

// The format's range is narrowed by minimum and maximum. Example: uint8 with maximum 100 gives
// 0..100, and a minimum of -5 on uint8 leaves the lower end at 0.
void add_range(Scalars& scalars, const Json& schema) {
    double minimum = -kInfinity, maximum = kInfinity;
    if (const auto format = schema.find("format"); format != schema.end()) {
        std::tie(minimum, maximum) = number_formats().at(format->get<std::string>());
    }
    if (schema.contains("minimum")) minimum = std::max(minimum, schema["minimum"].get<double>());
    if (schema.contains("maximum")) maximum = std::min(maximum, schema["maximum"].get<double>());
    scalars.minimum = minimum;
    scalars.maximum = maximum;
}

bool whole(double value) { return std::floor(value) == value; }

// Integers are written without a fraction where a double holds them exactly.
std::string number_text(double value) {
    const bool exact = whole(value) && std::abs(value) < 9e15;
    return exact ? Json(static_cast<long long>(value)).dump() : Json(value).dump();
}

// A value's text for set lookups, numbers as JavaScript has them: 1 and 1.0 are one value.
std::string value_key(const Json& value) {
    return value.is_number() ? Json(value.get<double>()).dump() : value.dump();
}

}  // namespace

// The token is escaped as a JSON pointer token before it is appended.
std::string child(std::string_view pointer, std::string_view token) {
    std::string out(pointer);
    out += '/';
    chat::protocol::walk::append_pointer_token(out, token);
    return out;
}

// Depth is checked before parsing because parsing and the later comparisons recurse. A parse error
// becomes Refused with the document's name. A document is returned only after the Checker has
// passed it.
Document read_document(std::string name, std::string text) {
    check_depth(name, text);
    Document document{std::move(name), std::move(text), {}, {}, {}};
    try {
        document.root = json::parse(document.text);
    } catch (const Json::exception& error) {
        throw Refused(document.name + ": not JSON: " + error.what());
    }
    Checker(document).check();
    return document;
}

// Follows a chain of $refs to its end, and after each step the pointer is the definition's. An
// anyOf of exactly one null and one other alternative becomes the other alternative's form, marked
// nullable and carrying that alternative's pointer. Any other anyOf is of kind alternatives,
// nullable when it holds a null. Without anyOf, nullable comes from the type list.
Form form_of(const Document& document, const Node& met) {
    Form form;
    form.node = met;
    while (form.node.schema->is_object() && form.node.schema->contains("$ref")) {
        std::string pointer;
        form.node.schema = definition(document.root, (*form.node.schema)["$ref"], &pointer);
        form.node.pointer = pointer;
        form.via_ref = true;
    }
    const Json& schema = *form.node.schema;
    // A `true` schema, or a node that has none of the keywords tested below, keeps Form's default
    // kind.
    if (!schema.is_object()) return form;
    if (schema.contains("anyOf")) {
        const auto& list = schema["anyOf"];
        const auto nulls = std::count_if(list.begin(), list.end(), is_null_schema);
        const bool nullable = nulls > 0;
        if (nulls == 1 && list.size() == 2) {
            const auto inner = std::find_if_not(list.begin(), list.end(), is_null_schema);
            const auto index = static_cast<std::size_t>(inner - list.begin());
            Form inner_form = form_of(document, {&*inner, child(child(form.node.pointer, "anyOf"), std::to_string(index))});
            inner_form.nullable = true;
            return inner_form;
        }
        form.kind = Kind::alternatives;
        form.nullable = nullable;
        return form;
    }
    form.nullable = has_type(schema, "null");
    if (schema.contains("enum") || schema.contains("const")) {
        form.kind = Kind::values;
    } else if (schema.contains("oneOf")) {
        form.kind = Kind::tagged;
    } else if (has_type(schema, "object")) {
        form.kind = Kind::object;
    } else if (has_type(schema, "array")) {
        form.kind = Kind::array;
    } else if (schema.contains("type")) {
        form.kind = Kind::scalar;
    }
    return form;
}

// The caller passes a name that the object's properties hold. The pointer names that property
// under the object's own pointer.
Node member_node(const Form& object, const std::string& name) {
    const auto pointer = child(child(object.node.pointer, "properties"), name);
    return {&(*object.node.schema)["properties"][name], pointer};
}

// An array with no items gets a shared `true` schema at the array's own pointer.
Node items_node(const Form& array) {
    static const Json kAny = true;
    const auto found = array.node.schema->find("items");
    if (found == array.node.schema->end()) return {&kAny, array.node.pointer};
    return {&*found, child(array.node.pointer, "items")};
}

// Null alternatives are skipped, but every pointer keeps its original index. Example: anyOf [null,
// A, B] gives /anyOf/1 and /anyOf/2.
std::vector<Node> alternatives(const Form& form) {
    const char* keyword = form.kind == Kind::tagged ? "oneOf" : "anyOf";
    const auto& list = (*form.node.schema)[keyword];
    std::vector<Node> nodes;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (is_null_schema(list[i])) continue;
        nodes.push_back({&list[i], child(child(form.node.pointer, keyword), std::to_string(i))});
    }
    return nodes;
}

bool is_required(const Form& object, const std::string& name) {
    const auto required = object.node.schema->find("required");
    return required != object.node.schema->end() &&
           std::find(required->begin(), required->end(), Json(name)) != required->end();
}

// A const gives one value, and otherwise the node's enum gives its values in order. The node is
// one whose kind is values.
std::vector<Json> values_of(const Form& form) {
    const Json& schema = *form.node.schema;
    if (schema.contains("const")) return {schema["const"]};
    return {schema["enum"].begin(), schema["enum"].end()};
}

const Json& first_value(const Form& form) {
    const Json& schema = *form.node.schema;
    return schema.contains("const") ? schema["const"] : schema["enum"].front();
}

// Returns null when the variant is not an object with properties, lacks the member, or the member
// is not a const.
Json tag_of(const Document& document, const Node& variant, const std::string& tag) {
    const Form form = form_of(document, variant);
    if (form.kind != Kind::object || !form.node.schema->contains("properties")) return nullptr;
    const auto& properties = (*form.node.schema)["properties"];
    if (!properties.contains(tag)) return nullptr;
    const Form member = form_of(document, member_node(form, tag));
    if (member.kind != Kind::values || !member.node.schema->contains("const")) return nullptr;
    return (*member.node.schema)["const"];
}

// Candidates are the first variant's property names. The first name for which every variant has a
// const tag and no two tags are equal is chosen. Sorting puts equal tags side by side for
// adjacent_find. Example: variants {"kind": "a"} and {"kind": "b"} give "kind". With no variants,
// or no such name, the document is refused.
std::string tag_member(const Document& document, const Form& tagged) {
    const auto variants = alternatives(tagged);
    const Form first = variants.empty() ? Form{} : form_of(document, variants.front());
    if (first.kind == Kind::object && first.node.schema->contains("properties")) {
        for (const auto& [name, schema] : (*first.node.schema)["properties"].items()) {
            std::vector<Json> tags;
            for (const auto& variant : variants) tags.push_back(tag_of(document, variant, name));
            std::sort(tags.begin(), tags.end());
            const bool distinct = std::adjacent_find(tags.begin(), tags.end()) == tags.end();
            if (distinct && std::none_of(tags.begin(), tags.end(), [](const Json& t) { return t.is_null(); })) {
                return name;
            }
        }
    }
    throw Refused(document.name + ": oneOf variants that no const member tells apart (at " +
                  place(tagged.node.pointer) + ")");
}

// Null for a non-object, a node without $ref, or a reference that names no definition.
const Json* referenced(const Document& document, const Json& schema) {
    const auto ref = schema.is_object() ? schema.find("$ref") : schema.end();
    return ref == schema.end() ? nullptr : definition(document.root, *ref);
}

bool Validator::accepts(const Json& value) const { return valid(document_.root, value, 0); }

// A const is compared with Json's equality. An enum's keys are built once per enum array, keyed by
// its address, and sorted for binary search, with value_key making 1 and 1.0 match.
bool Validator::in_values(const Json& schema, const Json& value) const {
    if (const auto constant = schema.find("const"); constant != schema.end()) return *constant == value;
    auto [entry, fresh] = enumerations_.try_emplace(&schema["enum"]);
    if (fresh) {
        for (const auto& allowed : *entry->first) entry->second.push_back(value_key(allowed));
        std::sort(entry->second.begin(), entry->second.end());
    }
    return std::binary_search(entry->second.begin(), entry->second.end(), value_key(value));
}

// The depth bound covers chains of $ref as well as nesting, and past it the value is refused. A
// $ref is followed and the rest of the node is not read, since only a description may sit beside
// it. Every member of an object must be listed in properties, and every required one must be
// present. anyOf needs at least one alternative to accept the value, and oneOf exactly one.
bool Validator::valid(const Json& schema, const Json& value, std::size_t depth) const {
    if (!schema.is_object()) return true;  // `true`
    if (depth > kMaxSchemaDepth + kMaxTextDepth) return false;
    if (const Json* target = referenced(document_, schema)) return valid(*target, value, depth + 1);
    if (schema.contains("type") &&
        std::none_of(kTypes.begin(), kTypes.end(), [&](const std::string& type) {
            return has_type(schema, type) && is_of_type(value, type);
        })) {
        return false;
    }
    if ((schema.contains("const") || schema.contains("enum")) && !in_values(schema, value)) return false;
    if (value.is_number() && (schema.contains("format") || schema.contains("minimum") || schema.contains("maximum"))) {
        Scalars range;
        add_range(range, schema);
        if (value.get<double>() < range.minimum || value.get<double>() > range.maximum) return false;
        // The integer formats take whole numbers only, whatever the type says.
        const std::string format = schema.value("format", "");
        if ((format.starts_with("uint") || format.starts_with("int")) && !whole(value.get<double>())) return false;
    }
    if (value.is_object() && schema.contains("properties")) {
        const auto& properties = schema["properties"];
        for (const auto& [name, member] : value.items()) {
            if (!properties.contains(name) || !valid(properties[name], member, depth + 1)) return false;
        }
        for (const auto& name : schema.value("required", Json::array())) {
            if (!value.contains(name.get<std::string>())) return false;
        }
    } else if (value.is_object() && has_type(schema, "object") && !value.empty()) {
        return false;  // closed, without properties
    }
    if (value.is_array() && schema.contains("items")) {
        for (const auto& element : value) {
            if (!valid(schema["items"], element, depth + 1)) return false;
        }
    }
    const auto count = [&](const char* keyword) {
        const auto& list = schema[keyword];
        return std::count_if(list.begin(), list.end(), [&](const Json& alt) { return valid(alt, value, depth + 1); });
    };
    if (schema.contains("anyOf") && count("anyOf") == 0) return false;
    if (schema.contains("oneOf") && count("oneOf") != 1) return false;
    return true;
}

// Kind::any accepts every kind of value, with no bound on numbers. For other kinds the flags come
// from the type list, and a range is set only when integer or number is allowed.
Scalars scalars_of(const Form& form) {
    Scalars scalars;
    if (form.kind == Kind::any) {
        scalars = {true, true, true, true, true, -kInfinity, kInfinity};
        return scalars;
    }
    const Json& schema = *form.node.schema;
    scalars.string = has_type(schema, "string");
    scalars.boolean = has_type(schema, "boolean");
    scalars.integer = has_type(schema, "integer");
    scalars.number = has_type(schema, "number");
    if (scalars.integer || scalars.number) add_range(scalars, schema);
    return scalars;
}

// Checks that every value narrow allows, wide allows too. An integer in narrow is covered by a
// number in wide, and the ranges are compared only when narrow holds numbers. Example: wide number
// 0..255 holds narrow integer 0..100, but not integer 0..300.
bool contains(const Scalars& wide, const Scalars& narrow) {
    const bool numbers = narrow.integer || narrow.number;
    return (!narrow.string || wide.string) && (!narrow.boolean || wide.boolean) && (!narrow.other || wide.other) &&
           (!narrow.number || wide.number) && (!narrow.integer || wide.integer || wide.number) &&
           (!numbers || (wide.minimum <= narrow.minimum && narrow.maximum <= wide.maximum));
}

// A null is never accepted here. Objects and arrays are accepted only through other.
bool accepts(const Scalars& scalars, const Json& value) {
    if (value.is_string()) return scalars.string;
    if (value.is_boolean()) return scalars.boolean;
    if (value.is_number()) {
        const double number = value.get<double>();
        const bool integer = value.is_number_integer() || whole(number);
        return (scalars.number || (scalars.integer && integer)) && scalars.minimum <= number && number <= scalars.maximum;
    }
    return !value.is_null() && scalars.other;
}

// Example: a uint8 integer is described as "integer in 0..255", and a node with no scalar type at
// all as "null". A node that allows everything is "any value".
std::string describe(const Scalars& scalars) {
    if (scalars.other) return "any value";
    std::vector<std::string> kinds;
    if (scalars.string) kinds.emplace_back("string");
    if (scalars.boolean) kinds.emplace_back("boolean");
    if (scalars.integer || scalars.number) {
        std::string numbers = scalars.number ? "number" : "integer";
        if (scalars.minimum > -kInfinity || scalars.maximum < kInfinity) {
            numbers += " in " + (scalars.minimum > -kInfinity ? number_text(scalars.minimum) : std::string("-inf")) +
                       ".." + (scalars.maximum < kInfinity ? number_text(scalars.maximum) : std::string("inf"));
        }
        kinds.push_back(numbers);
    }
    if (kinds.empty()) return "null";
    std::string text = kinds.front();
    for (std::size_t i = 1; i < kinds.size(); ++i) text += " or " + kinds[i];
    return text;
}

}  // namespace morva::compat
