// TypeScript type model and the text rules that turn it into declarations.
#pragma once

#include <string>
#include <vector>

namespace morva::typescript {

struct TsRenderConfig {
    std::string large_int_name = "bigint";
    bool optional_map_values = false;
};

struct TsField;

struct TsTypeExpr {
    enum class Kind { String, Number, LargeInt, Boolean, Ref, Nullable, List, Map, InlineRecord, Verbatim };

    Kind kind = Kind::String;
    std::string text;                  // Ref: the type name; Verbatim: the exact text
    std::vector<TsTypeExpr> parts;     // Nullable, List: {element}; Map: {key, value}
    std::vector<TsField> record;       // InlineRecord: the record's fields

    std::string reference_text(const TsRenderConfig& config) const;
};

struct TsField {
    std::string name;
    TsTypeExpr type;
    bool optional = false;
    std::vector<std::string> doc_lines;  // each as written after the doc marker, leading space kept
};

struct TsVariant {
    std::string wire_name;
    std::vector<TsField> fields;
};

struct TsDeclaredType {
    enum class Shape { Record, LiteralUnion, TaggedUnion, UntaggedUnion, FlattenedRecord };

    std::string name;
    Shape shape = Shape::Record;
    std::vector<TsField> fields;             // Record, FlattenedRecord
    std::vector<std::string> wire_names;     // LiteralUnion
    std::string tag_key;                     // TaggedUnion
    std::vector<TsVariant> variants;         // TaggedUnion
    std::vector<TsTypeExpr> members;         // UntaggedUnion
    std::vector<TsDeclaredType> flattened;   // FlattenedRecord: types joined with " & "

    std::string reference_text(const TsRenderConfig& config) const;
    std::string inline_text(const TsRenderConfig& config) const;
    std::string flattened_text(const TsRenderConfig& config) const;
    std::string declaration_text(const TsRenderConfig& config) const;
};

// Builders, so that catalogue tables read like the declarations they describe.
TsTypeExpr str();
TsTypeExpr num();
TsTypeExpr large_int();
TsTypeExpr boolean();
TsTypeExpr ref(std::string type_name);
TsTypeExpr nullable(TsTypeExpr element);
TsTypeExpr list(TsTypeExpr element);
TsTypeExpr map(TsTypeExpr key, TsTypeExpr value);
TsTypeExpr verbatim(std::string text);
TsTypeExpr inline_record(std::vector<TsField> fields);

TsField field(std::string name, TsTypeExpr type);
TsField optional_field(std::string name, TsTypeExpr type);
TsField with_doc(TsField field, std::string doc_line);

TsVariant variant(std::string wire_name, std::vector<TsField> fields = {});

TsDeclaredType record(std::string name, std::vector<TsField> fields);
TsDeclaredType literal_union(std::string name, std::vector<std::string> wire_names);
TsDeclaredType tagged_union(std::string name, std::string tag_key, std::vector<TsVariant> variants);
TsDeclaredType untagged_union(std::string name, std::vector<TsTypeExpr> members);
TsDeclaredType flattened_record(std::string name, std::vector<TsField> fields, std::vector<TsDeclaredType> flattened);

}  // namespace morva::typescript
