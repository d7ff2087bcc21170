// The two JSON Schema documents of the chat protocol, made strict and written as text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "chat/protocol/model.hpp"
#include "json/json_fwd.hpp"

namespace morva::generator {

using json::Json;

struct SchemaDocument {
    std::string_view file_name;
    const chat::protocol::TypeDescriptor& root;
    std::string_view title;
    std::vector<std::pair<std::string_view, std::string_view>> envelopes;  // definition name, scope name
    std::string_view serialize_failure;
    std::string_view encode_failure;
};

const std::vector<SchemaDocument>& schema_documents();

// The document as a JSON value, with the envelope, closing and version passes applied.
Json build_schema_document(const SchemaDocument& document);
// The document's text: pretty JSON and one line feed. Stops the run if it cannot be encoded.
std::string schema_document_text(const SchemaDocument& document);

// The passes, each on a whole document.
void rework_envelope(Json& envelope, std::string_view scope);
void close_objects(Json& value);
void pin_protocol_version(Json& value);

}  // namespace morva::generator
