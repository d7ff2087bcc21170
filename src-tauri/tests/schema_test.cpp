/*
 * Tests of the schema generator: first each pass on its own (admit_null, rework_envelope,
 * close_objects, pin_protocol_version) over small hand-written inputs, then the pretty writer,
 * then the two full documents that build_schema_document makes from the schema_documents() tables.
 * Every JSON comparison goes through SameJson, so an integer and a float with the same value do
 * not match. Texts passed through versioned carry $V where the pinned protocol version goes.
 */
#include <gtest/gtest.h>

#include "bin/export_chat_protocol/schema_documents.hpp"
#include "schema/schema.hpp"
#include "support/texts.hpp"

using morva::json::Json;
using morva::testing::versioned;
using namespace morva::schema;
using namespace morva::generator;

namespace {

// Number kinds matter in a schema ("const": 1 is not "const": 1.0), and the library's own == ignores them.
::testing::AssertionResult SameJson(const char* actual_text, const char* expected_text, const Json& actual,
                                    const Json& expected) {
    // EXPECT_PRED_FORMAT2 passes the source text of both argument expressions as actual_text and
    // expected_text, followed by their values.
    if (morva::json::strictly_equal(actual, expected)) return ::testing::AssertionSuccess();
    // On a mismatch the message names both expressions and prints both compact dumps, so the
    // differing member can be found by eye.
    return ::testing::AssertionFailure() << actual_text << " differs from " << expected_text << "\n  actual:   "
                                         << actual.dump() << "\n  expected: " << expected.dump();
}

// Each form of schema and how it is made to accept null. Input that already accepts null comes
// back unchanged, with no second null. A $ref or oneOf is not edited but wrapped in an anyOf with
// a null branch. A const "a" becomes enum ["a", null], because a const can hold only one value.
TEST(AdmitNull, EveryForm) {
    const struct {
        const char* label;
        Json schema;
        Json expected;
    } cases[] = {
        {"true stays", true, true},
        {"false allows only null", false, Json::parse(R"({"type": "null"})")},
        {"string type", Json::parse(R"({"type": "string"})"), Json::parse(R"({"type": ["string", "null"]})")},
        {"type array", Json::parse(R"({"type": ["string", "integer"]})"),
         Json::parse(R"({"type": ["string", "integer", "null"]})")},
        {"null already in type array", Json::parse(R"({"type": ["string", "null"]})"),
         Json::parse(R"({"type": ["string", "null"]})")},
        {"reference", Json::parse(R"({"$ref": "#/$defs/A"})"),
         Json::parse(R"({"anyOf": [{"$ref": "#/$defs/A"}, {"type": "null"}]})")},
        {"anyOf that already allows null", Json::parse(R"({"anyOf": [{"type": "string"}, {"type": "null"}]})"),
         Json::parse(R"({"anyOf": [{"type": "string"}, {"type": "null"}]})")},
        {"oneOf", Json::parse(R"({"oneOf": [{"type": "string"}]})"),
         Json::parse(R"({"anyOf": [{"oneOf": [{"type": "string"}]}, {"type": "null"}]})")},
        {"const becomes an enum", Json::parse(R"({"type": "string", "const": "a"})"),
         Json::parse(R"({"type": ["string", "null"], "enum": ["a", null]})")},
        {"enum gains null", Json::parse(R"({"type": "string", "enum": ["a"]})"),
         Json::parse(R"({"type": ["string", "null"], "enum": ["a", null]})")},
    };
    // The label goes into the failure message to name the failing form, and EXPECT lets the loop
    // go on to the remaining cases.
    for (const auto& c : cases) EXPECT_PRED_FORMAT2(SameJson, admit_null(c.schema), c.expected) << c.label;
}

// rework_envelope moves the envelope's shared members into each object variant of its oneOf and
// drops the outer properties, required, type and unevaluatedProperties, while other keys such as
// description stay.
TEST(SchemaPasses, EnvelopeRework) {
    Json envelope = Json::parse(R"({
        "oneOf": [
            {"properties": {"type": {"const": "a"}, "seq": {"type": "string"}}, "required": ["type", "seq"]},
            {"$ref": "#/$defs/B"},
            "not an object"
        ],
        "properties": {"protocolVersion": {"type": "integer"}, "scope": {"$ref": "#/$defs/S"}, "seq": {"type": "integer"}},
        "required": ["protocolVersion", "scope", "seq"],
        "type": "object",
        "unevaluatedProperties": false,
        "description": "kept"
    })");
    // Traced: in the first variant, seq {"type": "string"} is replaced by the envelope's integer
    // seq, and protocolVersion gets its const. scope gets const "run" from the argument. Its
    // required list becomes type, seq, protocolVersion, scope, with seq not added twice. The $ref
    // variant gains the full set and a copy of required, and the string variant is left as it is.
    rework_envelope(envelope, "run");
    EXPECT_PRED_FORMAT2(SameJson, envelope, Json::parse(versioned(R"({
        "oneOf": [
            {"properties": {"type": {"const": "a"}, "seq": {"type": "integer"},
                            "protocolVersion": {"type": "integer", "const": $V}, "scope": {"type": "string", "const": "run"}},
             "required": ["type", "seq", "protocolVersion", "scope"]},
            {"$ref": "#/$defs/B",
             "properties": {"seq": {"type": "integer"},
                            "protocolVersion": {"type": "integer", "const": $V}, "scope": {"type": "string", "const": "run"}},
             "required": ["protocolVersion", "scope", "seq"]},
            "not an object"
        ],
        "description": "kept"
    })")));

    // A schema with no properties member is returned untouched; even its type and required stay.
    Json without_properties = Json::parse(R"({"type": "object", "required": ["a"]})");
    rework_envelope(without_properties, "run");
    EXPECT_PRED_FORMAT2(SameJson, without_properties, Json::parse(R"({"type": "object", "required": ["a"]})"));
}

// close_objects decides by member names and values alone, not by where a schema sits in the
// document.
TEST(SchemaPasses, ClosingLooksOnlyAtNamesAndValues) {
    Json value = Json::parse(R"({
        "type": "object",
        "additionalProperties": {"type": "string"},
        "items": [{"type": ["object", "null"]}, {"properties": {"type": {"type": "string"}}}],
        "$defs": {"properties": {"type": "string"}}
    })");
    // Traced: the root's type is the string "object", so its additionalProperties schema is
    // overwritten with false. items[0] names object only inside a type array and stays open.
    // items[1] and the $defs map both have a member called "properties", so both are closed.
    close_objects(value);
    EXPECT_PRED_FORMAT2(SameJson, value, Json::parse(R"({
        "type": "object",
        "additionalProperties": false,
        "items": [{"type": ["object", "null"]},
                  {"properties": {"type": {"type": "string"}}, "additionalProperties": false}],
        "$defs": {"properties": {"type": "string"}, "additionalProperties": false}
    })"));
}

// Only a protocolVersion found inside a "properties" object, here one reached through an array, is
// replaced by the integer const. A top-level member of that name is left as it was.
TEST(SchemaPasses, VersionIsPinnedWherePropertiesNameIt) {
    Json value = Json::parse(R"({"a": [{"properties": {"protocolVersion": {"type": "string"}}}],
                                  "protocolVersion": {"type": "string"}})");
    pin_protocol_version(value);
    EXPECT_PRED_FORMAT2(SameJson, value,
                        Json::parse(versioned(R"({"a": [{"properties": {"protocolVersion": {"const": $V, "type": "integer"}}}],
                                                  "protocolVersion": {"type": "string"}})")));
}

TEST(SchemaWriter, EscapesOnlyWhatJsonRequires) {
    const Json value = {{"k", std::string("\"\\/\b\t\n\f\r\x01\x1f\x7f") + "\u6587"}, {"e", Json::object()}, {"a", Json::array()}};
    EXPECT_EQ(morva::json::pretty(value),
              "{\n  \"a\": [],\n  \"e\": {},\n  \"k\": \"\\\"\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f\u6587\"\n}");
}

// at() throws for an index past the table, which fails the calling test. Below, index 0 is the
// protocol document and index 1 the sync document.
Json document(std::size_t index) { return build_schema_document(schema_documents().at(index)); }

TEST(SchemaDocuments, DefinitionsOfEachDocument) {
    // Collects the $defs keys in iteration order. Both expected lists are sorted, so the
    // comparison also checks that order and not just the set.
    const auto names = [](const Json& doc) {
        std::vector<std::string> out;
        for (auto it = doc["$defs"].begin(); it != doc["$defs"].end(); ++it) out.push_back(it.key());
        return out;
    };
    const std::vector<std::string> protocol = {
        "ChatAskUserOptionPayload", "ChatAskUserPromptPayload", "ChatAskUserQuestionPayload",
        "ChatCompactionBoundaryPayload", "ChatContextClearBoundaryPayload", "ChatContextStatePayload",
        "ChatContextSummaryPayload", "ChatContextUsagePayload", "ChatContextUsageSegmentPayload",
        "ChatConversationEventEnvelope", "ChatFileLedgerPayload", "ChatGoalCriterionPayload", "ChatGoalStatePayload",
        "ChatGoalStatus", "ChatPlanMode", "ChatPlanStatePayload", "ChatPlanStatus", "ChatProtocolScope",
        "ChatRetryStatusPayload", "ChatRunEventEnvelope", "ChatRunRecoveryMetadata", "ChatSegmentKind",
        "ChatSegmentPayload", "ChatSegmentPhase", "ChatTodoItemPayload", "ChatTodoStatePayload", "ChatTodoStatus",
        "ChatToolArtifactPayload", "ChatToolPayload", "PlanDocument"};
    // The sync document shares many definitions with the protocol one. It has no conversation
    // envelope, goal, file-ledger or context-state/summary definitions, and adds the run snapshot
    // and run sync definitions.
    const std::vector<std::string> sync = {
        "ChatAskUserOptionPayload", "ChatAskUserPromptPayload", "ChatAskUserQuestionPayload",
        "ChatCompactionBoundaryPayload", "ChatCompactionSnapshot", "ChatContextUsagePayload",
        "ChatContextUsageSegmentPayload", "ChatPendingInteractionSnapshot", "ChatPlanMode", "ChatPlanStatePayload",
        "ChatPlanStatus", "ChatProtocolScope", "ChatRetryStatusPayload", "ChatRunEventEnvelope",
        "ChatRunRecoveryMetadata", "ChatRunSnapshot", "ChatRunStatus", "ChatRunSync", "ChatSegmentKind",
        "ChatSegmentPayload", "ChatSegmentPhase", "ChatSubagentSnapshot", "ChatTerminalSnapshot",
        "ChatTodoItemPayload", "ChatTodoStatePayload", "ChatTodoStatus", "ChatToolArtifactPayload",
        "ChatToolPayload", "ChatWarningSnapshot", "PlanDocument"};
    EXPECT_EQ(names(document(0)), protocol);
    EXPECT_EQ(names(document(1)), sync);
}

// The protocol root is a titled anyOf over the two envelopes. The sync root is itself a closed
// object schema with a pinned protocolVersion, and its required list is in declared order rather
// than sorted.
TEST(SchemaDocuments, RootsAndTheirDocumentMembers) {
    const Json protocol = document(0);
    EXPECT_EQ(protocol["title"], "ChatProtocolEvent");
    EXPECT_EQ(protocol["$schema"], "https://json-schema.org/draft/2020-12/schema");
    EXPECT_PRED_FORMAT2(SameJson, protocol["anyOf"], Json::parse(R"([{"$ref": "#/$defs/ChatRunEventEnvelope"},
                                                 {"$ref": "#/$defs/ChatConversationEventEnvelope"}])"));
    const Json sync = document(1);
    EXPECT_PRED_FORMAT2(SameJson, sync["required"], Json::parse(R"(["protocolVersion", "conversationRevision", "missingRunIds", "runs"])"));
    EXPECT_PRED_FORMAT2(SameJson, sync["properties"]["protocolVersion"],
                        Json::parse(versioned(R"({"const": $V, "type": "integer"})")));
    EXPECT_EQ(sync["additionalProperties"], false);
    const auto text = schema_document_text(schema_documents()[1]);
    // rfind(prefix, 0) == 0 is the starts-with test. $defs is the first key because '$' sorts
    // before letters, and the text ends with a newline after the closing brace.
    EXPECT_EQ(text.rfind("{\n  \"$defs\": {\n", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 2), "}\n");
}

// What the schema builder makes of the tables: members, presence, descriptions and defaults.
TEST(SchemaDocuments, MemberSchemas) {
    // The same member name can come out differently in two definitions: measurementSeq has a
    // description only in the usage payload, and segments is nullable there but a plain array in
    // the state payload. Integer widths become format plus bounds: uint8 gets 0 to 255, uint64
    // only minimum 0, int64 no bounds. An optional reference becomes an anyOf with null, and an
    // untyped JSON member becomes the schema true.
    const Json defs = document(0)["$defs"];
    const struct {
        const char* definition;
        const char* member;
        const char* expected;
    } cases[] = {
        {"ChatContextUsagePayload", "measurementSeq",
         R"({"default": 0, "description": "Monotonic per conversation. A lower value must not replace a newer meter.", "format": "uint64", "minimum": 0, "type": "integer"})"},
        {"ChatContextStatePayload", "measurementSeq", R"({"default": 0, "format": "uint64", "minimum": 0, "type": "integer"})"},
        {"ChatContextUsagePayload", "segments",
         R"({"description": "Request-bound categories. Null leaves the previous categories; an empty array clears them.", "items": {"$ref": "#/$defs/ChatContextUsageSegmentPayload"}, "type": ["array", "null"]})"},
        {"ChatContextStatePayload", "segments", R"({"items": {"$ref": "#/$defs/ChatContextUsageSegmentPayload"}, "type": "array"})"},
        {"ChatContextUsagePayload", "tokenCountSource", R"({"default": null, "type": ["string", "null"]})"},
        {"ChatContextStatePayload", "tokenCountSource", R"({"type": ["string", "null"]})"},
        {"ChatGoalStatePayload", "completedAt", R"({"default": null, "format": "int64", "type": ["integer", "null"]})"},
        {"ChatSegmentPayload", "stepNumber", R"({"format": "uint8", "maximum": 255, "minimum": 0, "type": ["integer", "null"]})"},
        {"ChatContextStatePayload", "usageRatio", R"({"format": "float", "type": ["number", "null"]})"},
        {"ChatContextStatePayload", "cacheHitRate", R"({"format": "double", "type": ["number", "null"]})"},
        {"ChatPlanStatePayload", "document", R"({"anyOf": [{"$ref": "#/$defs/PlanDocument"}, {"type": "null"}]})"},
        {"ChatAskUserQuestionPayload", "valueSchema", "true"},
        {"ChatToolPayload", "structuredContent", "true"},
    };
    for (const auto& c : cases) {
        // Definition and member are streamed into the message so a failing row is named.
        EXPECT_PRED_FORMAT2(SameJson, defs[c.definition]["properties"][c.member], Json::parse(c.expected)) << c.definition << "." << c.member;
    }
    // required keeps declaration order (id before prompt before options), not sorted order.
    EXPECT_PRED_FORMAT2(SameJson, defs["ChatAskUserQuestionPayload"]["required"],
              Json::parse(R"(["id", "prompt", "options", "allowMultiple", "allowCustom"])"));
    // A string enum keeps its values in declared order, and its type is string.
    EXPECT_PRED_FORMAT2(SameJson, defs["ChatTodoStatus"], Json::parse(R"({"enum": ["pending", "in_progress", "completed", "cancelled"], "type": "string"})"));
}

// After the rework the run envelope definition holds only its oneOf. The ASSERTs stop the test
// before variants[10] or variants[15] could be indexed past the end if the counts change.
TEST(SchemaDocuments, EnvelopeVariantsCarryTheEnvelopeMembers) {
    const Json envelope = document(0)["$defs"]["ChatRunEventEnvelope"];
    ASSERT_EQ(envelope.size(), 1u);
    const Json& variants = envelope["oneOf"];
    ASSERT_EQ(variants.size(), 20u);
    // Each variant is closed with additionalProperties false. Its required list starts with its
    // own type and then follows the envelope members in order, with baseRevision last in this
    // variant.
    EXPECT_PRED_FORMAT2(SameJson, variants[10], Json::parse(versioned(R"({
        "additionalProperties": false,
        "properties": {
            "baseRevision": {"format": "uint64", "minimum": 0, "type": "integer"},
            "conversationId": {"type": "string"},
            "messageId": {"type": "string"},
            "protocolVersion": {"const": $V, "type": "integer"},
            "runId": {"type": "string"},
            "scope": {"const": "run", "type": "string"},
            "seq": {"format": "uint64", "minimum": 0, "type": "integer"},
            "type": {"const": "session_consent_requested", "type": "string"}
        },
        "required": ["type", "protocolVersion", "scope", "conversationId", "runId", "messageId", "seq", "baseRevision"],
        "type": "object"
    })")));
    EXPECT_PRED_FORMAT2(SameJson, variants[15]["required"], Json::parse(R"(["type", "protocolVersion", "scope", "conversationId", "runId", "messageId", "seq", "baseRevision"])"));
    // The description of a variant survives the rework.
    EXPECT_TRUE(variants[15].contains("description"));
    // A conversation variant's required list ends in revision where run variants list runId,
    // messageId and seq.
    EXPECT_PRED_FORMAT2(SameJson, document(0)["$defs"]["ChatConversationEventEnvelope"]["oneOf"][4]["required"],
              Json::parse(R"(["type", "protocolVersion", "scope", "conversationId", "revision"])"));
}

// The subagent snapshot union reuses run variant 5 with the seven envelope members removed and its
// own required list.
TEST(SchemaDocuments, SnapshotUnionsReuseTheRunEventVariants) {
    const Json sync = document(1)["$defs"];
    const Json run_variants = sync["ChatRunEventEnvelope"]["oneOf"];
    // A copy, so erasing members below leaves run_variants as it is.
    Json subagent = run_variants[5];
    for (const char* member : {"baseRevision", "conversationId", "messageId", "protocolVersion", "runId", "scope", "seq"}) {
        subagent["properties"].erase(member);
    }
    subagent["required"] = Json::parse(R"(["type", "parentToolCallId", "taskId", "name", "depth", "status", "steps"])");
    EXPECT_PRED_FORMAT2(SameJson, sync["ChatSubagentSnapshot"], Json({{"oneOf", Json::array({subagent})}}));
    // The sync document has no conversation envelope.
    EXPECT_FALSE(sync.contains("ChatConversationEventEnvelope"));
}

}  // namespace
