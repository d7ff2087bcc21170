/*
 * Builds the chat protocol's JSON Schema documents from the protocol's type descriptors and makes
 * them strict. build_schema_document gets the root schema and its definitions from a
 * SchemaContext, then runs three passes in a fixed order. First rework_envelope copies each listed
 * envelope's shared members and required names into every oneOf variant. Next close_objects shuts
 * every object schema to extra members. Last, pin_protocol_version sets every protocolVersion
 * property to the version constant. schema_document_text encodes the result as pretty text and
 * stops the run if encoding throws.
 */
#include "bin/export_chat_protocol/schema_documents.hpp"

#include "bin/export_chat_protocol/fatal.hpp"
#include "schema/schema.hpp"

namespace morva::generator {
namespace {

using namespace chat::protocol::tables;

// Both rework_envelope and pin_protocol_version use this, so every protocolVersion in a document
// ends up with the same integer-and-const schema.
Json version_schema() { return {{"type", "integer"}, {"const", chat::protocol::CHAT_PROTOCOL_VERSION}}; }

// A linear scan using json::strictly_equal. It keeps a variant's required list free of duplicates
// when the envelope names a member the variant already requires.
bool contains_equal(const Json& array, const Json& value) {
    for (const auto& element : array) {
        if (json::strictly_equal(element, value)) return true;
    }
    return false;
}

// Gives one variant of an envelope the envelope's own members and required names.
void merge_into_variant(Json& variant, const Json& properties, const Json& required) {
    // A properties member that is present but not an object is left as it is, and no envelope
    // members are merged into it.
    if (!variant.contains("properties")) variant["properties"] = Json::object();
    if (variant["properties"].is_object()) {
        // An envelope member with the same name replaces the variant's own.
        for (auto it = properties.begin(); it != properties.end(); ++it) variant["properties"][it.key()] = *it;
    }
    // The variant's own required names stay first, and the envelope's new names are appended after
    // them in envelope order.
    if (!variant.contains("required")) variant["required"] = Json::array();
    if (variant["required"].is_array()) {
        for (const auto& name : required) {
            if (!contains_equal(variant["required"], name)) variant["required"].push_back(name);
        }
    }
}

}  // namespace

// The vector is built once, on the first call, as a function-local static. The protocol document
// reworks two envelopes, and the sync document reworks only the run envelope.
const std::vector<SchemaDocument>& schema_documents() {
    static const std::vector<SchemaDocument> documents = {
        {"chatProtocol.schema.json", ChatProtocolEvent, "ChatProtocolEvent",
         {{"ChatRunEventEnvelope", "run"}, {"ChatConversationEventEnvelope", "conversation"}},
         "chat protocol schema must serialize", "chat protocol schema must encode"},
        {"chatSync.schema.json", ChatSyncResult, "ChatSyncResult", {{"ChatRunEventEnvelope", "run"}},
         "chat sync schema must serialize", "chat sync schema must encode"},
    };
    return documents;
}

void rework_envelope(Json& envelope, std::string_view scope) {
    if (!envelope.is_object()) return;
    const auto found = envelope.find("properties");
    if (found == envelope.end()) return;
    // The value is moved out and then its key is erased, so the envelope keeps no properties of
    // its own. From here on, the only copies of these members are the ones merged into the
    // variants.
    Json properties = std::move(*found);
    envelope.erase("properties");
    if (!properties.is_object()) return;
    // These are pinned in the shared map, so every variant receives the same protocolVersion
    // schema and this envelope's scope constant.
    properties["protocolVersion"] = version_schema();
    properties["scope"] = {{"type", "string"}, {"const", std::string(scope)}};

    // Required names are taken only from an array. A required member of any other kind is still
    // removed, and it contributes nothing.
    Json required = Json::array();
    if (envelope.contains("required")) {
        if (envelope["required"].is_array()) required = envelope["required"];
        envelope.erase("required");
    }
    if (envelope.contains("oneOf") && envelope["oneOf"].is_array()) {
        for (auto& variant : envelope["oneOf"]) {
            if (variant.is_object()) merge_into_variant(variant, properties, required);
        }
    }
    // Once the envelope has no type and no properties, close_objects will not close it again. A
    // closed envelope would refuse the members that only its variants declare.
    for (const char* key : {"type", "unevaluatedProperties", "additionalProperties"}) envelope.erase(key);
}

void close_objects(Json& value) {
    if (value.is_array()) {
        for (auto& element : value) close_objects(element);
    } else if (value.is_object()) {
        // Only a type that is exactly the string "object" counts here. An object schema with no
        // properties becomes closed too, so it accepts only {}.
        if (value.contains("properties") || value.value("type", Json()) == "object") value["additionalProperties"] = false;
        // Recursion takes one call per nesting level. It also visits the additionalProperties
        // value just set, which is a boolean, so that visit changes nothing.
        for (auto& member : value) close_objects(member);
    }
}

void pin_protocol_version(Json& value) {
    if (value.is_array()) {
        for (auto& element : value) pin_protocol_version(element);
    } else if (value.is_object()) {
        const auto properties = value.find("properties");
        // Any protocolVersion the SchemaContext produced, at any depth, is overwritten. So the
        // version schema never depends on how the context describes the field.
        if (properties != value.end() && properties->is_object() && properties->contains("protocolVersion")) {
            (*properties)["protocolVersion"] = version_schema();
        }
        for (auto& member : value) pin_protocol_version(member);
    }
}

Json build_schema_document(const SchemaDocument& document) {
    schema::SchemaContext context;
    Json root = context.build_schema(document.root);
    // fatal throws, so a root that is not an object never reaches the passes, which index into it
    // as an object.
    if (!root.is_object()) fatal(std::string(document.serialize_failure) + ": the root schema is not an object");
    if (!root.contains("title")) root["title"] = std::string(document.title);
    root["$schema"] = context.settings().meta_schema;
    auto definitions = context.take_definitions();
    // $defs is added only when there are definitions. An envelope that is not among the
    // definitions is skipped without a message.
    if (!definitions.empty()) root["$defs"] = Json(definitions);

    if (root.contains("$defs") && root["$defs"].is_object()) {
        for (const auto& [name, scope] : document.envelopes) {
            const auto envelope = root["$defs"].find(std::string(name));
            if (envelope != root["$defs"].end()) rework_envelope(*envelope, scope);
        }
    }
    // This runs after the envelopes are reworked, so the merged variants are closed with their
    // full member sets.
    close_objects(root);
    pin_protocol_version(root);
    return root;
}

std::string schema_document_text(const SchemaDocument& document) {
    const Json value = build_schema_document(document);
    try {
        return json::pretty(value) + "\n";
    } catch (const Json::exception& error) {
        // fatal never returns, so control never falls off the end of this function.
        fatal(std::string(document.encode_failure) + ": " + error.what());
    }
}

}  // namespace morva::generator
