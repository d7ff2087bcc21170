/*
 * Turns the chat protocol's type descriptors into the TypeScript type model that ts_model renders.
 * value_type maps a member's scalar kind to a type expression, field_of adds nullability,
 * optionality and doc lines, and chat_form picks the declaration shape from the descriptor's form.
 * chat_protocol_forms applies chat_form to every declared type in the order declared_types gives.
 * Inline named types and envelopes recurse through these same functions, so one descriptor can
 * expand into nested records or intersections.
 */
#include "typescript/chat_forms.hpp"

#include <string>

namespace morva::typescript {
namespace {

using namespace chat::protocol;

// Declared ahead because value_type expands an inline named type through fields_of, which calls
// field_of, which calls value_type again.
std::vector<TsField> fields_of(const std::vector<MemberDescriptor>& members);

// U64 and I64 become the large-integer kind, whose text TsRenderConfig chooses ("bigint" by
// default), while U8, U32, F32 and F64 become plain number. A named type marked ts_inline is
// written out as an inline record of its members; any other named type is referred to by name. The
// array flag wraps the element in Array<...> after that choice, so an array of an inline type
// gives Array<{ ... }>.
TsTypeExpr value_type(const ValueKind& kind) {
    TsTypeExpr element;
    // element starts as a default TsTypeExpr, whose kind is String, and each listed scalar
    // replaces it.
    switch (kind.scalar) {
        case Scalar::String: element = str(); break;
        case Scalar::Bool: element = boolean(); break;
        case Scalar::U8:
        case Scalar::U32:
        case Scalar::F32:
        case Scalar::F64: element = num(); break;
        case Scalar::U64:
        case Scalar::I64: element = large_int(); break;
        case Scalar::JsonValue: element = verbatim("unknown"); break;
        case Scalar::Named:
            element = kind.type->ts_inline ? inline_record(fields_of(kind.type->members)) : ref(std::string(kind.type->name));
            break;
    }
    return kind.array ? list(element) : element;
}

// Splits the doc text at each '\n' and prefixes every piece with a space, so it sits after the "
// *" that doc_prefix writes. "a\nb" gives {" a", " b"}; a trailing newline adds a last line of
// just " "; empty doc gives no lines, so no doc comment at all.
std::vector<std::string> doc_lines(std::string_view doc) {
    std::vector<std::string> lines;
    if (doc.empty()) return lines;
    std::size_t start = 0;
    while (true) {
        const auto end = doc.find('\n', start);
        std::string line = " ";  // the space after the doc marker
        line += doc.substr(start, end - start);
        lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    return lines;
}

// A member's ts_text, when present, is used verbatim and overrides the nullability that its
// presence would add; Nullable and DefaultedToNull give "T | null". Optionality is decided
// separately: OmittedWhenAbsent makes the field "name?:" even when the type came from ts_text.
TsField field_of(const MemberDescriptor& member) {
    TsTypeExpr type;
    if (!member.ts_text.empty()) {
        type = verbatim(std::string(member.ts_text));
    } else if (member.presence == Presence::Nullable || member.presence == Presence::DefaultedToNull) {
        type = nullable(value_type(member.kind));
    } else {
        type = value_type(member.kind);
    }
    TsField result = member.presence == Presence::OmittedWhenAbsent ? optional_field(std::string(member.name), type)
                                                                    : field(std::string(member.name), type);
    result.doc_lines = doc_lines(member.doc);
    return result;
}

std::vector<TsField> fields_of(const std::vector<MemberDescriptor>& members) {
    std::vector<TsField> fields;
    for (const auto& member : members) fields.push_back(field_of(member));
    return fields;
}

}  // namespace

// An enumeration's values become a union of string literals; a tagged union gets one variant per
// tag, under the descriptor's tag key; an untagged union refers to each alternative by name only.
// An envelope renders as its own members intersected with the merged type's full inline form,
// built by calling chat_form on it recursively. Any form outside the switch gives an empty record
// of that name.
TsDeclaredType chat_form(const TypeDescriptor& type) {
    const std::string name(type.name);
    switch (type.form) {
        case Form::Record: return record(name, fields_of(type.members));
        case Form::Enumeration: return literal_union(name, {type.values.begin(), type.values.end()});
        case Form::TaggedUnion: {
            std::vector<TsVariant> variants;
            for (const auto& v : type.variants) variants.push_back(variant(std::string(v.tag), fields_of(v.members)));
            return tagged_union(name, std::string(type.tag_key), std::move(variants));
        }
        case Form::UntaggedUnion: {
            std::vector<TsTypeExpr> members;
            for (const auto* alternative : type.alternatives) members.push_back(ref(std::string(alternative->name)));
            return untagged_union(name, std::move(members));
        }
        case Form::Envelope: return flattened_record(name, fields_of(type.members), {chat_form(*type.merged)});
    }
    return record(name, {});
}

// Keeps the order of declared_types, which is the order the declarations are written in.
std::vector<TsDeclaredType> chat_protocol_forms() {
    std::vector<TsDeclaredType> forms;
    for (const auto* type : declared_types()) forms.push_back(chat_form(*type));
    return forms;
}

}  // namespace morva::typescript
