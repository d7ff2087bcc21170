// The chat schema documents as chat_protocol_compat reads them: only the forms that the generator writes, each
// node seen through its $ref and its nullability as one form.
#pragma once

#include <cstddef>
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.hpp"

namespace morva::compat {

// A document that cannot be read or is not understood; the message names the file and the place.
class Refused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The most levels of schema that a document may nest, $ref chains and definitions within definitions counted: the
// comparison recurses, and no generated document comes near.
inline constexpr std::size_t kMaxSchemaDepth = 200;

struct Document {
    std::string name;  // the file as shown in reports
    std::string text;  // for the line and column of a place
    json::Json root;
    json::Json version;           // the const of its protocolVersion member
    std::string version_pointer;  // where that const is
};

// Parses the text and checks that every node is a form this program compares; throws Refused.
Document read_document(std::string name, std::string text);

// The two versions compared, as an index: 0 the old, 1 the new.
enum class Side { old_version, new_version };

// A schema node and its JSON Pointer in its document.
struct Node {
    const json::Json* schema = nullptr;
    std::string pointer;
};

enum class Kind { any, object, array, values, tagged, alternatives, scalar };

// A node as a form: `node` is where its keywords are, past any $ref and the null alternative of an anyOf.
struct Form {
    Kind kind = Kind::any;
    bool nullable = false;
    bool via_ref = false;  // reached through a $ref: a definition, compared once per pair
    Node node;
};

Form form_of(const Document& document, const Node& met);

// The pointer with one more reference token, '~' and '/' escaped.
std::string child(std::string_view pointer, std::string_view token);

// A property's node, an items node, the i-th oneOf/anyOf alternative that is not null.
Node member_node(const Form& object, const std::string& name);
Node items_node(const Form& array);
std::vector<Node> alternatives(const Form& form);

bool is_required(const Form& object, const std::string& name);

// The definition that a node's $ref names, or null when the node has no $ref.
const json::Json* referenced(const Document& document, const json::Json& schema);

// Whether the version accepts the value as a whole document: a validator of the forms that read_document lets
// through, for the witnesses' proof. Its enumerations are looked up in sets kept by the validator.
class Validator {
public:
    explicit Validator(const Document& document) : document_(document) {}
    bool accepts(const json::Json& value) const;

private:
    bool valid(const json::Json& schema, const json::Json& value, std::size_t depth) const;
    bool in_values(const json::Json& schema, const json::Json& value) const;

    const Document& document_;
    mutable std::map<const json::Json*, std::vector<std::string>> enumerations_;  // sorted texts, by enum node
};

// The values an enum or const allows.
std::vector<json::Json> values_of(const Form& form);
const json::Json& first_value(const Form& form);

// The name of the member whose const tells a oneOf's variants apart, and each variant's tag under it.
std::string tag_member(const Document& document, const Form& tagged);
json::Json tag_of(const Document& document, const Node& variant, const std::string& tag);

// The scalars a scalar (or any) form accepts: its JSON types and its numbers' range.
struct Scalars {
    bool string = false, boolean = false, integer = false, number = false, other = false;  // other: object, array
    double minimum = 0, maximum = 0;

    bool operator==(const Scalars&) const = default;
};
Scalars scalars_of(const Form& form);
bool contains(const Scalars& wide, const Scalars& narrow);
bool accepts(const Scalars& scalars, const json::Json& value);
std::string describe(const Scalars& scalars);

}  // namespace morva::compat
