/*
 * Builds and renders a small model of TypeScript types: builder functions fill TsTypeExpr (the
 * type of a field or member) and TsDeclaredType (a named declaration), and the render methods turn
 * them into text. Rendering recurses from declaration_text through inline_text to each field's
 * text and its type's reference_text, which in turn recurses into element parts or an inline
 * record. TsRenderConfig is passed down the whole way and decides only the large-integer type name
 * and whether map values are optional. Everything is written on one line except doc comments,
 * which start on a new line of their own.
 */
#include "typescript/ts_model.hpp"

#include <utility>

namespace morva::typescript {
namespace {

// Separator only between parts: {"a","b"} with " | " gives "a | b"; one part gives itself, none
// give "".
std::string join(const std::vector<std::string>& parts, const std::string& separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

std::string doc_prefix(const std::vector<std::string>& doc_lines) {
    if (doc_lines.empty()) return "";
    if (doc_lines.size() == 1 && doc_lines[0].find('\n') != std::string::npos) {
        return "\n/**" + doc_lines[0] + "*/\n";
    }
    std::vector<std::string> starred;
    for (const auto& line : doc_lines) starred.push_back(" *" + line);
    return "\n/**\n" + join(starred, "\n") + "\n */\n";
}

// E.g. an optional field "x" of string type with no docs gives "x?: string,"; every field ends in
// a comma, the last one included.
std::string field_text(const TsField& field, const TsRenderConfig& config) {
    return doc_prefix(field.doc_lines) + field.name + (field.optional ? "?" : "") + ": " +
           field.type.reference_text(config) + ",";
}

std::vector<std::string> field_texts(const std::vector<TsField>& fields, const TsRenderConfig& config) {
    std::vector<std::string> texts;
    for (const auto& field : fields) texts.push_back(field_text(field, config));
    return texts;
}

// Fields are joined by single spaces inside "{ " and " }", so an empty record renders as "{  }".
std::string record_text(const std::vector<TsField>& fields, const TsRenderConfig& config) {
    return "{ " + join(field_texts(fields, config), " ") + " }";
}

// The tag member comes first, key and value both quoted: tag key "type" and wire name "done" give
// { "type": "done" } with no fields, or { "type": "done", a: string, } with one field a.
std::string variant_text(const std::string& tag_key, const TsVariant& variant, const TsRenderConfig& config) {
    const std::string tag = "\"" + tag_key + "\": \"" + variant.wire_name + "\"";
    if (variant.fields.empty()) return "{ " + tag + " }";
    std::vector<std::string> elements{tag + ","};
    for (auto& text : field_texts(variant.fields, config)) elements.push_back(std::move(text));
    return "{ " + join(elements, " ") + " }";
}

// Only the members the kind uses are filled; the others stay empty, which reference_text relies on
// for kinds that read only text or only parts.
TsTypeExpr make(TsTypeExpr::Kind kind, std::string text = {}, std::vector<TsTypeExpr> parts = {}) {
    TsTypeExpr expr;
    expr.kind = kind;
    expr.text = std::move(text);
    expr.parts = std::move(parts);
    return expr;
}

// Starts a declaration with only its name and shape; the builders below fill the members that
// shape reads.
TsDeclaredType make(std::string name, TsDeclaredType::Shape shape) {
    TsDeclaredType type;
    type.name = std::move(name);
    type.shape = shape;
    return type;
}

}  // namespace

// Nullable appends " | null" without parentheses; List wraps its element in Array<...>; Map writes
// a mapped type "{ [key in K]: V }", with "?" after the key when optional_map_values is set.
// parts.at throws std::out_of_range when a Nullable, List or Map expression was made without its
// parts, which the builders always supply.
std::string TsTypeExpr::reference_text(const TsRenderConfig& config) const {
    switch (kind) {
        case Kind::String: return "string";
        case Kind::Number: return "number";
        case Kind::LargeInt: return config.large_int_name;
        case Kind::Boolean: return "boolean";
        case Kind::Ref: return text;
        case Kind::Verbatim: return text;
        case Kind::Nullable: return parts.at(0).reference_text(config) + " | null";
        case Kind::List: return "Array<" + parts.at(0).reference_text(config) + ">";
        case Kind::Map:
            return "{ [key in " + parts.at(0).reference_text(config) + "]" + (config.optional_map_values ? "?" : "") +
                   ": " + parts.at(1).reference_text(config) + " }";
        case Kind::InlineRecord: return record_text(record, config);
    }
    // Reached only by a kind value outside the enumeration; the text member is returned then.
    return text;
}

// A declared type is always referred to by its name, whatever the config.
std::string TsDeclaredType::reference_text(const TsRenderConfig&) const { return name; }

// A literal union quotes each wire name, e.g. {"a","b"} gives "a" | "b"; a flattened record gives
// "{ fields } & (A) & (B)". A shape with an empty list gives an empty string.
std::string TsDeclaredType::inline_text(const TsRenderConfig& config) const {
    switch (shape) {
        case Shape::Record: return record_text(fields, config);
        case Shape::LiteralUnion: {
            std::vector<std::string> quoted;
            for (const auto& wire_name : wire_names) quoted.push_back("\"" + wire_name + "\"");
            return join(quoted, " | ");
        }
        case Shape::TaggedUnion: {
            std::vector<std::string> texts;
            for (const auto& v : variants) texts.push_back(variant_text(tag_key, v, config));
            return join(texts, " | ");
        }
        case Shape::UntaggedUnion: {
            std::vector<std::string> texts;
            for (const auto& member : members) texts.push_back(member.reference_text(config));
            return join(texts, " | ");
        }
        case Shape::FlattenedRecord: {
            std::vector<std::string> texts;
            for (const auto& type : flattened) texts.push_back(type.flattened_text(config));
            return "{ " + join(field_texts(fields, config), " ") + " } & " + join(texts, " & ");
        }
    }
    return {};
}

// The parentheses keep a union whole inside an intersection: in TypeScript & binds tighter than |,
// so "{ x } & A | B" would read as ({ x } & A) | B.
std::string TsDeclaredType::flattened_text(const TsRenderConfig& config) const {
    std::string text = "(";
    text += inline_text(config);
    return text + ")";
}

// E.g. a record Foo with one field a of type string gives "type Foo = { a: string, };".
std::string TsDeclaredType::declaration_text(const TsRenderConfig& config) const {
    return "type " + name + " = " + inline_text(config) + ";";
}

// The scalar builders carry neither text nor parts.
TsTypeExpr str() { return make(TsTypeExpr::Kind::String); }
TsTypeExpr num() { return make(TsTypeExpr::Kind::Number); }
TsTypeExpr large_int() { return make(TsTypeExpr::Kind::LargeInt); }
TsTypeExpr boolean() { return make(TsTypeExpr::Kind::Boolean); }
TsTypeExpr ref(std::string type_name) { return make(TsTypeExpr::Kind::Ref, std::move(type_name)); }
TsTypeExpr nullable(TsTypeExpr element) { return make(TsTypeExpr::Kind::Nullable, {}, {std::move(element)}); }
TsTypeExpr list(TsTypeExpr element) { return make(TsTypeExpr::Kind::List, {}, {std::move(element)}); }
TsTypeExpr map(TsTypeExpr key, TsTypeExpr value) {
    return make(TsTypeExpr::Kind::Map, {}, {std::move(key), std::move(value)});
}
TsTypeExpr verbatim(std::string text) { return make(TsTypeExpr::Kind::Verbatim, std::move(text)); }
TsTypeExpr inline_record(std::vector<TsField> fields) {
    auto expr = make(TsTypeExpr::Kind::InlineRecord);
    expr.record = std::move(fields);
    return expr;
}

// Both start with no doc lines; with_doc appends one line at a time, as written after the doc
// marker.
TsField field(std::string name, TsTypeExpr type) { return TsField{std::move(name), std::move(type), false, {}}; }
TsField optional_field(std::string name, TsTypeExpr type) {
    return TsField{std::move(name), std::move(type), true, {}};
}
TsField with_doc(TsField field, std::string doc_line) {
    field.doc_lines.push_back(std::move(doc_line));
    return field;
}

// A variant with no fields renders as its tag member alone.
TsVariant variant(std::string wire_name, std::vector<TsField> fields) {
    return TsVariant{std::move(wire_name), std::move(fields)};
}

// Each declaration builder sets only the members its shape renders; the rest stay empty.
TsDeclaredType record(std::string name, std::vector<TsField> fields) {
    auto type = make(std::move(name), TsDeclaredType::Shape::Record);
    type.fields = std::move(fields);
    return type;
}
TsDeclaredType literal_union(std::string name, std::vector<std::string> wire_names) {
    auto type = make(std::move(name), TsDeclaredType::Shape::LiteralUnion);
    type.wire_names = std::move(wire_names);
    return type;
}
TsDeclaredType tagged_union(std::string name, std::string tag_key, std::vector<TsVariant> variants) {
    auto type = make(std::move(name), TsDeclaredType::Shape::TaggedUnion);
    type.tag_key = std::move(tag_key);
    type.variants = std::move(variants);
    return type;
}
TsDeclaredType untagged_union(std::string name, std::vector<TsTypeExpr> members) {
    auto type = make(std::move(name), TsDeclaredType::Shape::UntaggedUnion);
    type.members = std::move(members);
    return type;
}
// The flattened types are kept as whole declarations, so each is rendered inline in parentheses,
// never by name.
TsDeclaredType flattened_record(std::string name, std::vector<TsField> fields, std::vector<TsDeclaredType> flattened) {
    auto type = make(std::move(name), TsDeclaredType::Shape::FlattenedRecord);
    type.fields = std::move(fields);
    type.flattened = std::move(flattened);
    return type;
}

}  // namespace morva::typescript
