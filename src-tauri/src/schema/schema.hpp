// JSON Schema (draft 2020-12) of the chat protocol's types, built from the descriptor tables.
#pragma once

#include <map>
#include <set>
#include <string>

#include "chat/protocol/model.hpp"
#include "json/json.hpp"

namespace morva::schema {

using json::Json;
using chat::protocol::TypeDescriptor;

struct GeneratorSettings {
    std::string definitions_path = "#/$defs/";
    std::string meta_schema = "https://json-schema.org/draft/2020-12/schema";
};

// The state of one document while it is built: the definitions collected so far.
class SchemaContext {
public:
    explicit SchemaContext(GeneratorSettings settings = {}) : settings_(std::move(settings)) {}

    const GeneratorSettings& settings() const { return settings_; }

    // Where a value of the kind is expected: inline kinds in place, named types as a reference to their definition.
    Json member_schema(const chat::protocol::ValueKind& kind);
    // The type's own schema, built in place (a document's root is built this way).
    Json build_schema(const TypeDescriptor& type);
    // The collected definitions, by name; the context keeps none afterwards.
    std::map<std::string, Json> take_definitions();

private:
    Json named_schema(const TypeDescriptor& type);
    Json record_schema(const TypeDescriptor& type);
    Json tagged_union_schema(const TypeDescriptor& type);
    void add_members(Json& schema, const std::vector<chat::protocol::MemberDescriptor>& members);

    GeneratorSettings settings_;
    std::map<std::string, Json> definitions_;
    std::map<std::string, std::string> names_;  // type identity to definition name
    std::set<std::string> used_names_;
};

std::string identity(const TypeDescriptor& type);

Json admit_null(Json schema);
void add_property(Json& record, const std::string& name, bool optional, Json member_schema);
void set_metadata(Json& schema, const std::string& key, std::string_view text);
void tag_variant(Json& variant, const std::string& tag, std::string_view wire_value, bool closed);
void merge_flattened(Json& record, Json included);

}  // namespace morva::schema
