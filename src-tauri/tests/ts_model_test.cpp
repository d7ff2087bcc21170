/*
 * Checks the text that the TypeScript type model renders. This covers the reference text of each
 * kind of type expression, the declaration text of each shape of declared type, doc comments
 * placed before fields, and what TsRenderConfig changes. Each test is a table of labelled cases
 * rendered with a default configuration, and the label is streamed with any failure. The expected
 * strings pin the exact spacing, such as the comma after every record field and the space before
 * the closing brace.
 */
#include <gtest/gtest.h>

#include "typescript/ts_model.hpp"

using namespace morva::typescript;

namespace {

// A configuration that renames only the large-integer type; every other setting keeps its default.
TsRenderConfig with_large_int(const char* name) {
    TsRenderConfig config;
    config.large_int_name = name;
    return config;
}

struct ExprCase {
    const char* label;
    TsTypeExpr expr;
    const char* expected;
};

TEST(TsModel, ReferenceTextOfEveryKind) {
    const ExprCase cases[] = {
        {"string", str(), "string"},
        {"number", num(), "number"},
        {"large integer", large_int(), "bigint"},
        {"boolean", boolean(), "boolean"},
        {"reference", ref("ChatRunRecoveryMetadata"), "ChatRunRecoveryMetadata"},
        {"nullable", nullable(large_int()), "bigint | null"},
        {"list of references", list(ref("ChatTodoItemPayload")), "Array<ChatTodoItemPayload>"},
        {"map", map(str(), list(str())), "{ [key in string]: Array<string> }"},
        {"verbatim keeps its own spacing and semicolons",
         verbatim("Record<string, { class_type: string; inputs: Record<string, unknown>; _meta?: { title?: string } }>"),
         "Record<string, { class_type: string; inputs: Record<string, unknown>; _meta?: { title?: string } }>"},
        {"inline record", inline_record({field("id", str()), field("path", str())}), "{ id: string, path: string, }"},
    };
    // An empty configuration renders large integers as bigint and keeps map values required.
    for (const auto& c : cases) EXPECT_EQ(c.expr.reference_text({}), c.expected) << c.label;
}

// The same record is rendered twice. Only lastMessageAt changes, from bigint | null to number |
// null; the number field and the map field read alike.
TEST(TsModel, ConfigurationChangesOnlyLargeIntegersAndMaps) {
    const auto type = record("ImStatus", {field("port", num()), field("lastMessageAt", nullable(large_int())),
                                          field("groups", map(str(), str()))});
    EXPECT_EQ(type.declaration_text({}),
              "type ImStatus = { port: number, lastMessageAt: bigint | null, groups: { [key in string]: string }, };");
    EXPECT_EQ(type.declaration_text(with_large_int("number")),
              "type ImStatus = { port: number, lastMessageAt: number | null, groups: { [key in string]: string }, };");
    TsRenderConfig optional_maps;
    // With this setting the map's key bracket gains a question mark, which makes each value
    // optional.
    optional_maps.optional_map_values = true;
    EXPECT_EQ(map(str(), str()).reference_text(optional_maps), "{ [key in string]?: string }");
}

struct DeclarationCase {
    const char* label;
    TsDeclaredType type;
    const char* expected;
};

TEST(TsModel, DeclarationOfEveryShape) {
    const DeclarationCase cases[] = {
        {"record: every field ends with a comma", record("WorkflowPosition", {field("x", num()), field("y", num())}),
         "type WorkflowPosition = { x: number, y: number, };"},
        {"optional field carries no null", record("ProductPage", {optional_field("nextCursor", str())}),
         "type ProductPage = { nextCursor?: string, };"},
        {"literal union", literal_union("ChatPlanMode", {"act", "plan", "orchestrate"}),
         "type ChatPlanMode = \"act\" | \"plan\" | \"orchestrate\";"},
        {"one-name literal union", literal_union("AutoDuration", {"auto"}), "type AutoDuration = \"auto\";"},
        {"tagged union with a memberless variant",
         tagged_union("ComfyInputSource", "type",
                      {variant("prompt"), variant("image", {field("index", num())}),
                       variant("parameter", {field("name", str()), optional_field("index", num())})}),
         "type ComfyInputSource = { \"type\": \"prompt\" } | { \"type\": \"image\", index: number, } | "
         "{ \"type\": \"parameter\", name: string, index?: number, };"},
        {"tag key kind", tagged_union("ChatRunSync", "kind", {variant("snapshot", {field("snapshot", ref("S"))})}),
         "type ChatRunSync = { \"kind\": \"snapshot\", snapshot: S, };"},
        {"untagged union", untagged_union("VideoDuration", {num(), ref("AutoDuration")}),
         "type VideoDuration = number | AutoDuration;"},
        {"flattened record",
         flattened_record("Envelope", {field("revision", large_int())},
                          {tagged_union("Event", "type", {variant("a", {field("title", str())}), variant("b")})}),
         "type Envelope = { revision: bigint, } & ({ \"type\": \"a\", title: string, } | { \"type\": \"b\" });"},
    };
    // Tagged variants quote their tag key and put it first. A variant with no members closes
    // without a trailing comma. A flattened record joins its fields and its union with & and puts
    // the union in parentheses.
    for (const auto& c : cases) EXPECT_EQ(c.type.declaration_text({}), c.expected) << c.label;
}

TEST(TsModel, DocPrefixes) {
    const DeclarationCase cases[] = {
        {"one line", record("A", {field("x", num()), with_doc(field("y", num()), " Doc.")}),
         "type A = { x: number, \n/**\n * Doc.\n */\ny: number, };"},
        {"several lines", record("A", {with_doc(with_doc(field("y", num()), " One."), " Two.")}),
         "type A = { \n/**\n * One.\n * Two.\n */\ny: number, };"},
        {"one line holding a line break", record("A", {with_doc(field("y", num()), " One.\n Two. ")}),
         "type A = { \n/** One.\n Two. */\ny: number, };"},
        {"documented optional field", record("A", {with_doc(optional_field("y", str()), " Doc.")}),
         "type A = { \n/**\n * Doc.\n */\ny?: string, };"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.type.declaration_text({}), c.expected) << c.label;
}

}  // namespace
