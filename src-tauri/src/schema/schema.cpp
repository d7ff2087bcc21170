/*
 * Turns the protocol's type descriptors into JSON Schema values. SchemaContext::build_schema picks
 * a builder by the type's form; every member goes through member_schema, and a named type there
 * becomes a "$ref" whose definition named_schema builds once and stores under a unique name.
 * add_members widens optional members with admit_null and lists the rest as required. An envelope
 * is a record with its tagged union folded in by merge_flattened, which moves closing keywords so
 * that properties coming from subschemas are still allowed. take_definitions hands the collected
 * definitions to the caller.
 */
#include "schema/schema.hpp"

namespace morva::schema {
namespace {

using chat::protocol::Form;
using chat::protocol::MemberDescriptor;
using chat::protocol::Presence;
using chat::protocol::Scalar;
using chat::protocol::ValueKind;

// U8 gets both bounds (0 to 255), but U32 and U64 only a minimum. Any other scalar gets the schema
// true, which accepts every value.
Json scalar_schema(Scalar scalar) {
    switch (scalar) {
        case Scalar::String: return {{"type", "string"}};
        case Scalar::Bool: return {{"type", "boolean"}};
        case Scalar::U8: return {{"type", "integer"}, {"format", "uint8"}, {"minimum", 0}, {"maximum", 255}};
        case Scalar::U32: return {{"type", "integer"}, {"format", "uint32"}, {"minimum", 0}};
        case Scalar::U64: return {{"type", "integer"}, {"format", "uint64"}, {"minimum", 0}};
        case Scalar::I64: return {{"type", "integer"}, {"format", "int64"}};
        case Scalar::F32: return {{"type", "number"}, {"format", "float"}};
        case Scalar::F64: return {{"type", "number"}, {"format", "double"}};
        default: return true;
    }
}

// Looks only at "type", either the string "null" or an array holding it; an "enum" or "anyOf" that
// admits null is not seen here.
bool allows_null(const Json& schema) {
    if (!schema.is_object() || !schema.contains("type")) return false;
    const auto& type = schema["type"];
    if (type.is_string()) return type == "null";
    return type.is_array() && std::find(type.begin(), type.end(), Json("null")) != type.end();
}

bool has_any(const Json& schema, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        if (schema.contains(key)) return true;
    }
    return false;
}

// DefaultedToZero is absent from this list: such a member may be omitted but is not widened to
// accept null.
bool is_optional(Presence presence) {
    return presence == Presence::Nullable || presence == Presence::OmittedWhenAbsent ||
           presence == Presence::DefaultedToNull;
}

// Moves a closing "additionalProperties" of `target` to "unevaluatedProperties" when `other` brings
// subschemas that "additionalProperties" could not see through.
void defer_closing(Json& target, const Json& other) {
    // "additionalProperties" judges only the properties listed beside it, so a false would reject
    // members that `other`'s subschemas define; "unevaluatedProperties" also counts what in-place
    // applicators such as "oneOf" or "$ref" evaluated.
    if (!target.contains("additionalProperties")) return;
    if (!other.contains("unevaluatedProperties") && !has_any(other, {"if", "allOf", "anyOf", "oneOf", "$ref"})) return;
    target["unevaluatedProperties"] = target["additionalProperties"];
    target.erase("additionalProperties");
}

}  // namespace

// Module path and name, e.g. "a::b" and "C" give "a::b::C", so same-named types from different
// modules stay apart.
std::string identity(const TypeDescriptor& type) {
    return std::string(type.module_path) + "::" + std::string(type.name);
}

// The schema true already accepts null; false becomes a schema for null alone.
Json admit_null(Json schema) {
    if (schema.is_boolean()) return schema.get<bool>() ? schema : Json{{"type", "null"}};
    // A lone "anyOf" that already has a null branch is returned as is, so widening twice adds no
    // second branch.
    if (schema.size() == 1 && schema.contains("anyOf") && schema["anyOf"].is_array()) {
        for (const auto& element : schema["anyOf"]) {
            if (allows_null(element)) return schema;
        }
    }
    // Adding null to "type" would not get past these subschemas, which still have to pass, so null
    // becomes a separate branch instead.
    if (has_any(schema, {"if", "allOf", "anyOf", "oneOf", "$ref"})) {
        return {{"anyOf", Json::array({schema, {{"type", "null"}}})}};
    }
    if (schema.contains("type")) {
        auto& type = schema["type"];
        // E.g. "string" becomes ["string", "null"].
        if (type.is_string() && type != "null") type = Json::array({type, "null"});
        else if (type.is_array() && !allows_null(schema)) type.push_back("null");
    }
    if (schema.contains("const")) {
        // "const" holds one value, so it becomes an "enum" of that value and null.
        schema["enum"] = Json::array({schema["const"], nullptr});
        schema.erase("const");
    } else if (schema.contains("enum") && schema["enum"].is_array()) {
        auto& values = schema["enum"];
        if (std::find(values.begin(), values.end(), Json(nullptr)) == values.end()) values.push_back(nullptr);
    }
    return schema;
}

// "properties" and "required" are created only when first needed; an optional member stays out of
// "required".
void add_property(Json& record, const std::string& name, bool optional, Json member_schema) {
    if (!record.contains("properties")) record["properties"] = Json::object();
    record["properties"][name] = std::move(member_schema);
    if (optional) return;
    if (!record.contains("required")) record["required"] = Json::array();
    record["required"].push_back(name);
}

void set_metadata(Json& schema, const std::string& key, std::string_view text) {
    // A boolean schema cannot carry keys, and empty text adds nothing.
    if (text.empty() || !schema.is_object()) return;
    schema[key] = std::string(text);
}

void tag_variant(Json& variant, const std::string& tag, std::string_view wire_value, bool closed) {
    // tagged_union_schema marks a variant without members with "type" null; it is now made an
    // object whose only property is the tag.
    const bool memberless = variant.value("type", Json()) == "null";
    variant["type"] = "object";
    if (!variant.contains("properties")) variant["properties"] = Json::object();
    variant["properties"][tag] = {{"type", "string"}, {"const", std::string(wire_value)}};
    if (!variant.contains("required")) variant["required"] = Json::array();
    // The tag goes first in "required", ahead of the variant's own members.
    variant["required"].insert(variant["required"].begin(), tag);
    if (closed && memberless && !variant.contains("additionalProperties")) variant["additionalProperties"] = false;
}

void merge_flattened(Json& record, Json included) {
    // A closing keyword from `included` would otherwise land in `record` and reject the record's
    // own members.
    if (included.value("additionalProperties", Json()) == false) included.erase("additionalProperties");
    if (included.value("unevaluatedProperties", Json()) == false) included.erase("unevaluatedProperties");
    defer_closing(record, included);
    defer_closing(included, record);
    for (auto it = included.begin(); it != included.end(); ++it) {
        const auto& key = it.key();
        if (!record.contains(key)) {
            record[key] = *it;
        } else if (key == "required" || key == "allOf") {
            for (const auto& element : *it) record[key].push_back(element);
        } else if (key == "properties" || key == "patternProperties") {
            // A property named on both sides takes `included`'s schema.
            for (auto member = it->begin(); member != it->end(); ++member) record[key][member.key()] = *member;
        } else if (key == "oneOf" || key == "anyOf") {
            // One object cannot hold two "oneOf" values, so each goes into its own "allOf" entry
            // and both must match.
            Json both = Json::array({{{key, record[key]}}, {{key, *it}}});
            record.erase(key);
            if (record.contains("allOf")) {
                for (auto& element : both) record["allOf"].push_back(element);
            } else {
                record["allOf"] = both;
            }
        }
    }
}

Json SchemaContext::member_schema(const ValueKind& kind) {
    // An array kind wraps the element, e.g. an array of U8 gives
    // {"type":"array","items":{...uint8...}}.
    Json element = kind.scalar == Scalar::Named ? named_schema(*kind.type) : scalar_schema(kind.scalar);
    if (!kind.array) return element;
    return {{"type", "array"}, {"items", element}};
}

Json SchemaContext::named_schema(const TypeDescriptor& type) {
    const auto id = identity(type);
    auto known = names_.find(id);
    if (known == names_.end()) {
        std::string name(type.name);
        // A second type named "Message" from another module gets "Message2", then "Message3".
        for (int suffix = 2; used_names_.count(name); ++suffix) name = std::string(type.name) + std::to_string(suffix);
        used_names_.insert(name);
        known = names_.emplace(id, name).first;
        definitions_[name] = false;  // placeholder, so that a type reaching itself ends in a reference
        definitions_[name] = build_schema(type);
    }
    // E.g. "#/$defs/Message2" with the default settings.
    return {{"$ref", settings_.definitions_path + known->second}};
}

void SchemaContext::add_members(Json& schema, const std::vector<MemberDescriptor>& members) {
    for (const auto& member : members) {
        Json value = member_schema(member.kind);
        if (is_optional(member.presence)) value = admit_null(std::move(value));
        set_metadata(value, "description", member.doc);
        // The default is recorded for readers; the member is still left out of "required".
        if (member.presence == Presence::DefaultedToZero) value["default"] = 0;
        if (member.presence == Presence::DefaultedToNull) value["default"] = nullptr;
        const bool optional = member.presence != Presence::Required;
        add_property(schema, std::string(member.name), optional, std::move(value));
    }
}

Json SchemaContext::record_schema(const TypeDescriptor& type) {
    Json schema = {{"type", "object"}};
    // A closed record rejects any key not listed in "properties".
    if (type.closed) schema["additionalProperties"] = false;
    add_members(schema, type.members);
    set_metadata(schema, "description", type.doc);
    return schema;
}

Json SchemaContext::tagged_union_schema(const TypeDescriptor& type) {
    Json variants = Json::array();
    for (const auto& variant : type.variants) {
        Json schema = {{"type", variant.members.empty() ? "null" : "object"}};
        add_members(schema, variant.members);
        // Closed is false here, so a variant without members also accepts keys other than its tag.
        tag_variant(schema, std::string(type.tag_key), variant.tag, false);
        set_metadata(schema, "description", variant.doc);
        variants.push_back(std::move(schema));
    }
    // The constant tag makes at most one variant match each value, which "oneOf" requires.
    return {{"oneOf", variants}};
}

Json SchemaContext::build_schema(const TypeDescriptor& type) {
    switch (type.form) {
        case Form::Record: return record_schema(type);
        case Form::Enumeration: return {{"type", "string"}, {"enum", type.values}};
        case Form::TaggedUnion: return tagged_union_schema(type);
        case Form::UntaggedUnion: {
            Json alternatives = Json::array();
            for (const auto* alternative : type.alternatives) {
                // Alternatives may overlap, so "anyOf" is used rather than "oneOf".
                alternatives.push_back(named_schema(*alternative));
            }
            return {{"anyOf", alternatives}};
        }
        case Form::Envelope: {
            Json schema = record_schema(type);
            merge_flattened(schema, tagged_union_schema(*type.merged));
            return schema;
        }
    }
    return true;
}

// names_ is kept, so a type already seen still gets a "$ref" afterwards, but its definition is not
// built again.
std::map<std::string, Json> SchemaContext::take_definitions() { return std::exchange(definitions_, {}); }

}  // namespace morva::schema
