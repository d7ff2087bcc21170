/*
 * Exercises the schema compatibility checker `run_compat` end to end, by writing "old" and "new"
 * folders of JSON Schema documents built from the project's generated documents and checking the
 * exit status, the output and the findings. The `CompatFolders` fixture gives each test a
 * temporary directory where both sides start as unedited copies. A test rewrites one side through
 * `write`, with an edit callback often built by `in`, or through `write_text`, and then calls
 * `run` or `run_json`; both pass the two folders as the last arguments. As the cases show, status
 * 0 means nothing failed, 1 means failing findings and 2 means bad input or bad usage.
 * `NeutralEdit` and `break_at_random` produce seeded random rewrites that must give no findings,
 * and random breaks whose witnesses must all be proven.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <tuple>
#include <functional>
#include <random>

#include "compat/compat.hpp"
#include "json/json.hpp"
#include "lint/safe_text.hpp"
#include "platform/platform.hpp"
#include "support/system.hpp"
#include "support/texts.hpp"

namespace fs = std::filesystem;
namespace platform = morva::platform;
using morva::json::Json;
using morva::testing::kOtherVersion;
using morva::testing::kVersion;

namespace {

// The two generated documents. Every side folder holds both of them, and an edit passed to `write`
// is applied to each.
const char* const kFiles[] = {"chatProtocol.schema.json", "chatSync.schema.json"};

// Both documents are read and parsed once, on the first call, into a function-local static map.
// Each call returns a copy, so callers can edit the result without touching the cached one.
Json real_document(const char* file) {
    static const std::map<std::string, Json> documents = [] {
        std::map<std::string, Json> read;
        for (const char* name : kFiles) {
            std::string text;
            // `read_file` returns false on success. A failed read records a test failure, but the
            // loop still goes on to the next file.
            EXPECT_FALSE(platform::read_file(fs::path(PROJECT_ROOT) / "src/generated" / name, text));
            read[name] = morva::json::parse(text);
        }
        return read;
    }();
    // `at` throws for any name outside `kFiles`.
    return documents.at(file);
}

struct CompatRun {
    // Stays -1 until `run_compat` returns, so a run that never happened cannot pass for status 0,
    // 1 or 2.
    int status = -1;
    std::string out, err;
    std::vector<Json> findings;  // with --format json, the summary left out
};

// Folders "old" and "new" of schema documents made from the real ones, in a temporary directory.
class CompatFolders : public ::testing::Test {
public:
    // The random number keeps concurrent test processes out of each other's directories. Both
    // sides start equal, so a test only rewrites the side it changes, and an untouched pair
    // compares with no findings.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("compat-test-" + std::to_string(std::random_device()()));
        write("old", [](Json&) {});
        write("new", [](Json&) {});
    }
    // Removes the whole tree, including any report file a test wrote into it.
    void TearDown() override { fs::remove_all(dir_); }

    // Writes both documents into the folder, each edited.
    void write(const std::string& side, const std::function<void(Json&)>& edit) {
        // Does nothing when the folder already exists, so `write` can be called again after
        // `SetUp` to overwrite a side's files.
        fs::create_directories(dir_ / side);
        for (const char* file : kFiles) {
            Json document = real_document(file);
            // Each document gets its own fresh copy, so repeated writes to one side replace
            // earlier edits rather than adding to them.
            edit(document);
            write_text(side, file, document.dump(2));
        }
    }
    void write_text(const std::string& side, const char* file, const std::string& text) {
        // An ASSERT inside a void helper returns only from the helper; the calling test carries on
        // after the recorded failure.
        ASSERT_FALSE(platform::write_file(dir_ / side / file, text));
    }

    // `options` is taken by value so the folders can be appended: OLD, then NEW, always last. For
    // example, `run({"--format", "json"})` passes `--format json <dir>/old <dir>/new`.
    CompatRun run(std::vector<std::string> options = {}) {
        options.push_back(platform::path_to_utf8(dir_ / "old"));
        options.push_back(platform::path_to_utf8(dir_ / "new"));
        return run_args(options);
    }
    static CompatRun run_args(const std::vector<std::string>& args) {
        CompatRun run;
        // The checker writes into strings rather than streams, and its return value is the exit
        // status.
        run.status = morva::compat::run_compat(args, run.out, run.err);
        return run;
    }
    // Reads the output as JSON lines, one object per newline-terminated line; a trailing piece
    // with no newline is not parsed. The line carrying a "summary" member is dropped, so
    // `findings` holds only findings, in output order.
    CompatRun run_json() {
        CompatRun result = run({"--format", "json"});
        std::size_t start = 0;
        // For out "A\nB\n": the first pass takes `start` 0 and `end` 1, parsing "A"; the next
        // takes 2 and 3, parsing "B". Then `find` gives npos and the loop ends.
        for (std::size_t end; (end = result.out.find('\n', start)) != std::string::npos; start = end + 1) {
            Json line = morva::json::parse(result.out.substr(start, end - start));
            if (!line.contains("summary")) result.findings.push_back(std::move(line));
        }
        return result;
    }

    // Public so that the hostile-input cases can remove or replace files in it directly.
    fs::path dir_;
};

// Returns a reference, so edits through it change the document in place.
Json& defs(Json& document) { return document["$defs"]; }

// Edits applied to a document only when it has the definition.
std::function<void(Json&)> in(const char* definition, std::function<void(Json&)> edit) {
    // Both pieces are captured by value, so the returned function can be kept and applied later.
    // Applied to both documents, it changes only those that define `definition`; the other
    // document is written unedited.
    return [definition, edit](Json& document) {
        if (defs(document).contains(definition)) edit(defs(document)[definition]);
    };
}

// `rule` and `direction` are expected on every finding of a run except the last, which is the
// version-not-bumped finding.
struct RuleCase {
    const char* name;
    std::function<void(Json&)> edit;
    const char* rule;
    const char* direction;
};

// Other tests pick entries by index: [0] is the optional member added, [12] is the variant removed
// and the last is the changed default. As listed, an optional member added is "forward" only,
// while a required one is "both".
const RuleCase kRuleCases[] = {
    {"optional member added", in("ChatAskUserOptionPayload", [](Json& d) { d["properties"]["hint"] = {{"type", "string"}}; }),
     "member-added", "forward"},
    {"required member added",
     in("ChatAskUserOptionPayload",
        [](Json& d) {
            d["properties"]["hint"] = {{"type", "string"}};
            // Listing the new name in `required` is what turns the finding's direction from
            // forward into both.
            d["required"].push_back("hint");
        }),
     "member-added", "both"},
    {"optional member removed", in("ChatAskUserOptionPayload", [](Json& d) { d["properties"].erase("description"); }),
     "member-removed", "backward"},
    {"required member removed",
     in("ChatAskUserOptionPayload",
        [](Json& d) {
            d["properties"].erase("label");
            // `required` is reset to just "id", so the removed name is not left listed as
            // required.
            d["required"] = {"id"};
        }),
     "member-removed", "both"},
    {"made required", in("ChatAskUserOptionPayload", [](Json& d) { d["required"].push_back("description"); }),
     "member-made-required", "backward"},
    {"made optional", in("ChatAskUserOptionPayload", [](Json& d) { d["required"] = {"id"}; }), "member-made-optional",
     "forward"},
    {"made nullable", in("ChatAskUserOptionPayload", [](Json& d) { d["properties"]["label"]["type"] = {"string", "null"}; }),
     "member-made-nullable", "forward"},
    {"ref made nullable",
     in("ChatAskUserPromptPayload",
        [](Json& d) {
            // The items become an anyOf of the same `$ref` and null, the form of a nullable
            // reference that the checker expects.
            d["properties"]["questions"]["items"] = {
                {"anyOf", {{{"$ref", "#/$defs/ChatAskUserQuestionPayload"}}, {{"type", "null"}}}}};
        }),
     "member-made-nullable", "forward"},
    {"no longer nullable", in("ChatAskUserOptionPayload", [](Json& d) { d["properties"]["description"]["type"] = "string"; }),
     "member-no-longer-nullable", "backward"},
    {"enumeration value added", in("ChatPlanMode", [](Json& d) { d["enum"].push_back("review"); }), "value-added",
     "forward"},
    {"enumeration value removed", in("ChatPlanMode", [](Json& d) { d["enum"].erase(d["enum"].size() - 1); }),
     "value-removed", "backward"},
    {"variant added",
     in("ChatRunEventEnvelope",
        [](Json& d) {
            // Copies the last variant and gives it a new `const` type tag, so the added variant
            // differs from the existing ones only by that tag.
            Json added = d["oneOf"].back();
            added["properties"]["type"]["const"] = "run_paused";
            d["oneOf"].push_back(added);
        }),
     "value-added", "forward"},
    {"variant removed", in("ChatRunEventEnvelope", [](Json& d) { d["oneOf"].erase(0); }), "value-removed", "backward"},
    {"number range widened",
     in("ChatRunEventEnvelope",
        [](Json& d) {
            // Relies on the sixth variant having a `depth` member; the new format and maximum are
            // expected to count as a type change in the forward direction.
            d["oneOf"][5]["properties"]["depth"]["format"] = "uint32";
            d["oneOf"][5]["properties"]["depth"]["maximum"] = 1000;
        }),
     "type-changed", "forward"},
    {"number range narrowed",
     in("ChatCompactionBoundaryPayload", [](Json& d) { d["properties"]["tokenEstimateAfter"]["format"] = "uint32"; }),
     "type-changed", "backward"},
    {"integer now any number",
     in("ChatCompactionBoundaryPayload", [](Json& d) { d["properties"]["createdAt"] = {{"type", "number"}}; }),
     "type-changed", "forward"},
    {"string now object",
     in("ChatCompactionBoundaryPayload",
        [](Json& d) { d["properties"]["trigger"] = {{"type", "object"}, {"additionalProperties", false}}; }),
     "type-changed", "both"},
    {"default changed", in("ChatContextUsagePayload", [](Json& d) { d["properties"]["lifecycleId"]["default"] = 1; }),
     "default-changed", "meaning"},
};

// Two identical copies must give status 0 and not even a summary-free finding line.
TEST_F(CompatFolders, TheRealDocumentsAgainstThemselvesGiveNothing) {
    const auto run = run_json();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.findings.empty()) << run.out;
}

// Only "new" is rewritten, from fresh real documents each time, so the cases do not add up and
// every run compares exactly one change against the unchanged "old" side.
TEST_F(CompatFolders, EachChangeHasItsRuleDirectionAndWitnessAndTheSameVersionFails) {
    for (const auto& change : kRuleCases) {
        SCOPED_TRACE(change.name);
        write("new", change.edit);
        const auto run = run_json();
        EXPECT_EQ(run.status, 1) << run.err;
        // At least one finding for the change itself plus the final version-not-bumped finding,
        // since `protocolVersion` is left unchanged.
        ASSERT_GE(run.findings.size(), 2u) << run.out;
        for (std::size_t i = 0; i + 1 < run.findings.size(); ++i) {
            const Json& finding = run.findings[i];
            EXPECT_EQ(finding["rule"], change.rule) << finding;
            EXPECT_EQ(finding["direction"], change.direction) << finding;
            // Every finding has a witness except a changed default, whose witness is null.
            EXPECT_EQ(finding["witness"].is_null(), finding["rule"] == "default-changed") << finding;
            EXPECT_GT(finding["line"].get<int>(), 1);
        }
        EXPECT_EQ(run.findings.back()["rule"], "version-not-bumped");
    }
}

TEST_F(CompatFolders, AFindingPointsAtTheAddedMembersNameInTheNewFile) {
    write("new", kRuleCases[0].edit);
    const auto run = run_json();
    ASSERT_FALSE(run.findings.empty()) << run.err;
    const Json& finding = run.findings.front();
    std::string text;
    ASSERT_FALSE(platform::read_file(platform::path_from_utf8(finding["file"].get<std::string>()), text));
    std::size_t offset = 0;
    for (int line = 1; line < finding["line"].get<int>(); ++line) offset = text.find('\n', offset) + 1;
    // Six characters take in the quoted key, so the finding has to point at the added member's
    // name rather than at its value.
    EXPECT_EQ(text.substr(offset + finding["column"].get<std::size_t>() - 1, 6), "\"hint\"");
    EXPECT_EQ(finding["pointer"], "/$defs/ChatAskUserOptionPayload/properties/hint");
}

TEST_F(CompatFolders, EachFormatPlacesTheFindingAndSumsUp) {
    write("new", kRuleCases[0].edit);  // an optional member added, in both documents
    std::string file;  // as the text format shows it: escaped, a Windows path's backslashes doubled
    morva::lint::append_escaped(file, platform::path_to_utf8(dir_ / "new" / kFiles[0]));
    // Each fragment only has to appear somewhere in the output, which lets a format's text vary
    // around the parts checked here.
    const std::pair<const char*, std::vector<std::string>> formats[] = {
        {"text",
         {file + ":", ": member-added [forward] `hint` added", "\n1 change on the wire (0 backward, 1 forward",
          "version-not-bumped [forward] 1 change on the wire under the same protocolVersion"}},
        {"github", {"::error file=", ",title=member-added::[forward] `hint` added", "\n::notice::1 change on the wire"}},
        {"sarif", {R"("version":"2.1.0")", R"("ruleId":"member-added")", R"("level":"error")", R"("relatedLocations":)"}},
    };
    for (const auto& [format, fragments] : formats) {
        SCOPED_TRACE(format);
        // `this->` is needed because the local `run` being declared would otherwise hide the
        // member function inside its own initializer.
        const auto run = this->run({"--format", format});
        EXPECT_EQ(run.status, 1) << run.err;
        for (const auto& fragment : fragments) EXPECT_NE(run.out.find(fragment), std::string::npos) << fragment << "\n" << run.out;
    }
}

TEST_F(CompatFolders, ARecursiveDefinitionIsComparedOnceAndEnds) {
    // Makes the definition refer to itself through `children`, so the comparison has to stop at a
    // definition it is already comparing.
    const auto recursive = in("ChatTodoItemPayload", [](Json& d) {
        d["properties"]["children"] = {{"type", "array"}, {"items", {{"$ref", "#/$defs/ChatTodoItemPayload"}}}};
    });
    write("old", recursive);
    // The same self-reference goes on both sides, so the only difference left is the added `note`
    // member.
    write("new", [&](Json& document) {
        recursive(document);
        in("ChatTodoItemPayload", [](Json& d) { d["properties"]["note"] = {{"type", "string"}}; })(document);
    });
    const auto run = run_json();
    ASSERT_EQ(run.findings.size(), 2u) << run.out;  // one change, and the version not bumped
    const Json& added = run.findings.front();
    EXPECT_EQ(added["rule"], "member-added");
    // A run's and a conversation's todo event, a sync answer's event and snapshot; none round the loop.
    EXPECT_EQ(added["wires"].size(), 4u) << added;
    // Two places, one for each document, since both are written with the edit.
    EXPECT_EQ(added["places"].size(), 2u) << added;
    // No wire path may go through `children`, which shows that the loop is not followed round
    // again.
    EXPECT_EQ(added["wires"].dump().find("children"), std::string::npos) << added;
}

TEST_F(CompatFolders, AChangedVersionPassesAndIsSaidOnce) {
    write("new", [](Json& document) {
        // The document is dumped compactly so that the version const can be found as plain text
        // and then parsed back.
        document = morva::json::parse(
            [&] {
                std::string text = document.dump();
                const std::string pinned = R"("protocolVersion":{"const":)";
                // The pattern requires a comma after the version, so only a const followed by
                // another member matches. Each match is rewritten to `kOtherVersion` until no
                // match is left.
                for (std::size_t at; (at = text.find(pinned + kVersion + ',')) != std::string::npos;) {
                    text.replace(at + pinned.size(), kVersion.size(), kOtherVersion);
                }
                return text;
            }());
        // Also removes a variant. With the version changed, the run still returns 0, and a single
        // version-changed finding comes last.
        kRuleCases[12].edit(document);
    });
    const auto run = run_json();
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_FALSE(run.findings.empty());
    EXPECT_EQ(run.findings.back()["rule"], "version-changed");
    EXPECT_EQ(run.findings.back()["acceptedBy"], "old");
    EXPECT_EQ(run.findings.front()["rule"], "value-removed");
}

TEST_F(CompatFolders, TheRealDocumentsCompareQuickly) {
    const auto start = std::chrono::steady_clock::now();
    // Compares the two unedited copies, so the time measured is a full comparison with no findings
    // to report.
    const auto run = this->run();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(run.status, 0);
    // The goal is 50 ms in a release build; the margin is for unoptimized and sanitized test builds.
    EXPECT_LT(took, std::chrono::milliseconds(1000));
}

// A document whose $defs chain `length` definitions, each a reference to the next (`transparent`) or a closed
// object whose member is; the root holds the first in a member.
std::string chain(int length, bool transparent) {
    // For example, `chain(2, true)` gives D0 → D1 → D2, with D2 a string and the root's `first`
    // pointing at D0. With `false`, D0 and D1 are instead closed objects whose `next` member holds
    // the reference.
    Json defs = Json::object();
    for (int i = 0; i < length; ++i) {
        const Json next = {{"$ref", "#/$defs/D" + std::to_string(i + 1)}};
        defs["D" + std::to_string(i)] =
            transparent ? next
                        : Json{{"type", "object"}, {"additionalProperties", false}, {"properties", {{"next", next}}}};
    }
    defs["D" + std::to_string(length)] = {{"type", "string"}};
    const Json properties = {{"protocolVersion", {{"const", 1}, {"type", "integer"}}}, {"first", {{"$ref", "#/$defs/D0"}}}};
    const Json root = {{"$defs", defs}, {"type", "object"}, {"additionalProperties", false}, {"properties", properties}};
    return root.dump();
}

// `make` spoils one input in the fixture's fresh folders; `message` is a part of the single error
// line that is expected.
struct HostileCase {
    const char* name;
    std::function<void(CompatFolders&)> make;
    const char* message;
};

TEST_F(CompatFolders, HostileInputGetsAMessageAndStatus2) {
    // These pieces build small documents: a `$schema` member and a closed root with an integer
    // `protocolVersion`, which the checker requires.
    const std::string schema = R"("$schema":"https://json-schema.org/draft/2020-12/schema")";
    const std::string version =
        R"("additionalProperties":false,"properties":{"protocolVersion":{"const":1,"type":"integer"}},"type":"object")";
    const HostileCase cases[] = {
        {"truncated", [](CompatFolders& f) { f.write_text("new", kFiles[0], real_document(kFiles[0]).dump(2).substr(0, 900)); },
         "chatProtocol.schema.json: not JSON"},
        {"another JSON Schema",
         [&](CompatFolders& f) {
             f.write_text("new", kFiles[1], "{" + schema + R"(,"type":"object","patternProperties":{"^x":{}}})");
         },
         "unsupported keyword `patternProperties` (at the document's root)"},
        {"no protocol version", [&](CompatFolders& f) { f.write_text("old", kFiles[0], "{" + schema + R"(,"type":"string"})"); },
         "no protocolVersion member"},
        {"members outside an object",
         [](CompatFolders& f) { f.write_text("old", kFiles[0], R"({"properties":{"protocolVersion":{"const":1}}})"); },
         "not on a schema of type object (at /properties)"},
        {"an open object",
         [&](CompatFolders& f) {
             f.write_text("old", kFiles[0], R"({"type":"object","properties":{"protocolVersion":{"const":1}}})");
         },
         "an object that is not closed"},
        {"a $ref loop",
         [&](CompatFolders& f) {
             f.write_text("new", kFiles[0],
                          R"({"$defs":{"A":{"$ref":"#/$defs/B"},"B":{"anyOf":[{"$ref":"#/$defs/A"},{"type":"null"}]}},)" +
                              version + "}");
         },
         "a `$ref` loop (at /$defs/A)"},
        {"a $ref to nowhere",
         [&](CompatFolders& f) {
             f.write_text("new", kFiles[0], R"({"$ref":"#/$defs/Nowhere",)" + version + "}");
         },
         "not a reference to one of `$defs` (at /$ref)"},
        {"two shapes in one node",
         [&](CompatFolders& f) {
             f.write_text("old", kFiles[1], R"({"$defs":{"A":{"enum":["a"],"oneOf":[{"type":"null"}]}},)" + version + "}");
         },
         "more than one of `enum` or `const`, `oneOf` and `anyOf` (at /$defs/A)"},
        {"a oneOf that no tag tells apart",
         [&](CompatFolders& f) {
             f.write_text("old", kFiles[1], R"({"$defs":{"A":{"oneOf":[{"type":"null"},{"type":"string"}]}},)" + version + "}");
         },
         "oneOf variants that no const member tells apart (at /$defs/A)"},
        {"a long chain of definitions",
         [&](CompatFolders& f) {
             // A chain of 300 goes past the 200 levels named in the expected message.
             f.write_text("old", kFiles[0], chain(300, false));  // the same in both: the comparison goes down it
             f.write_text("new", kFiles[0], chain(300, false));
         },
         "nested deeper than 200 levels through `$ref`"},
        {"a long chain of references",
         [&](CompatFolders& f) { f.write_text("new", kFiles[0], chain(300, true)); },
         "a chain of more than 200 `$ref`s"},
        {"an anyOf of other forms",
         [&](CompatFolders& f) {
             f.write_text("old", kFiles[1], R"({"$defs":{"A":{"anyOf":[{"type":"string"},{"type":"null"}]}},)" + version + "}");
         },
         "an anyOf alternative other than a `$ref` or null (at /$defs/A/anyOf/0)"},
        {"a const of another type",
         [&](CompatFolders& f) { f.write_text("old", kFiles[1], R"({"$defs":{"A":{"const":{},"type":"string"}},)" + version + "}"); },
         "a value that is not of the schema's type (at /$defs/A/const)"},
        {"a range on text",
         [&](CompatFolders& f) { f.write_text("old", kFiles[1], R"({"$defs":{"A":{"minimum":0,"type":"string"}},)" + version + "}"); },
         "not on a schema of type integer or number (at /$defs/A/minimum)"},
        {"nested too deeply", [](CompatFolders& f) { f.write_text("new", kFiles[0], std::string(100000, '[')); },
         "nested deeper than"},
        {"not UTF-8", [](CompatFolders& f) { f.write_text("new", kFiles[0], "{\"title\":\"\xff\"}"); }, "not JSON"},
        {"folder without the files", [](CompatFolders& f) { fs::remove(f.dir_ / "old" / kFiles[1]); },
         "cannot read"},
        {"a named pipe",
         [](CompatFolders& f) {
             fs::remove(f.dir_ / "new" / kFiles[0]);
             // When `make_special_file` cannot make a pipe on this platform, an empty file stands
             // in, since the check only needs the file's name in the message.
             if (!morva::testing::make_special_file(morva::testing::SpecialFile::Pipe, f.dir_ / "new" / kFiles[0])) {
                 f.write_text("new", kFiles[0], "");  // no pipes here: an empty file is refused too
             }
         },
         "chatProtocol.schema.json"},
    };
    for (const auto& hostile : cases) {
        SCOPED_TRACE(hostile.name);
        // Each case starts from freshly written real documents, because of the `TearDown` and
        // `SetUp` pair at the end of the loop.
        hostile.make(*this);
        const auto run = this->run();
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.empty()) << run.out;
        EXPECT_NE(run.err.find(hostile.message), std::string::npos) << run.err;
        // Exactly one newline: a single error line, and nothing on the output.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        // Rebuilds both folders so the next case cannot be affected by this one's spoiled file.
        TearDown();
        SetUp();
    }
}

// Bad arguments never touch the file system; each case expects status 2, empty output and one
// error line with the tool's prefix and a pointer to --help.
TEST(CompatUsage, UsageErrorsGiveStatus2InOneLine) {
    const std::pair<std::vector<std::string>, const char*> cases[] = {
        {{}, "expected two folders, OLD and NEW, not 0"},
        {{"only-one"}, "not 1"},
        {{"a", "b", "c"}, "not 3"},
        {{"--format", "jsn", "a", "b"}, "--format takes text, json, sarif or github, not \"jsn\" (did you mean json?)"},
        {{"--fail-on=sideways", "a", "b"}, "--fail-on takes backward, forward, meaning, both or none"},
        {{"--fail-on", "backward,fowrard", "a", "b"}, "(did you mean forward?)"},
        {{"--format"}, "--format takes a value"},
        {{"--fromat=json", "a", "b"}, "unknown option --fromat=json (did you mean --format?)"},
        {{"--verbose", "a", "b"}, "unknown option --verbose"},
        {{"--help=yes"}, "--help takes no value"},
        {{"\xff", "b"}, "not valid Unicode"},
    };
    for (const auto& [args, message] : cases) {
        SCOPED_TRACE(message);
        std::string out, err;
        EXPECT_EQ(morva::compat::run_compat(args, out, err), 2);
        EXPECT_TRUE(out.empty());
        EXPECT_TRUE(err.starts_with("chat_protocol_compat: ")) << err;
        EXPECT_NE(err.find(message), std::string::npos) << err;
        EXPECT_TRUE(err.ends_with("; try --help\n")) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
}

TEST(CompatUsage, HelpAndVersionGoToTheOutput) {
    // `--help` and `-h` print usage, while `--version` prints the tool's name first; all three go
    // to `out` with status 0.
    for (const char* option : {"--help", "-h", "--version"}) {
        std::string out, err;
        EXPECT_EQ(morva::compat::run_compat({option}, out, err), 0);
        EXPECT_TRUE(err.empty()) << err;
        EXPECT_TRUE(out.starts_with(std::string_view(option) == "--version" ? "chat_protocol_compat " : "usage:")) << out;
    }
}

TEST_F(CompatFolders, FailOnNamesTheDirectionsThatFail) {
    // One forward change and one change of meaning, so each `--fail-on` value below shows which
    // directions make the status 1.
    write("new", [](Json& document) {
        kRuleCases[0].edit(document);  // forward
        kRuleCases[std::size(kRuleCases) - 1].edit(document);  // meaning
    });
    const std::pair<const char*, int> cases[] = {
        {"--fail-on=backward", 0}, {"--fail-on=forward", 1}, {"--fail-on=meaning", 1},
        {"--fail-on=backward,meaning", 1}, {"--fail-on=none", 0}, {"--fail-on=both", 1},
    };
    // Per the table, `backward` and `none` pass with 0, while `forward`, `meaning`,
    // `backward,meaning` and `both` fail with 1.
    for (const auto& [option, status] : cases) EXPECT_EQ(run({option}).status, status) << option;
}

TEST_F(CompatFolders, OutputGoesToTheFileNamed) {
    write("new", kRuleCases[0].edit);
    const fs::path file = dir_ / "report.json";
    // With `-o`, the report goes to the named file and `out` stays empty, though the status still
    // reflects the findings.
    const auto run = this->run({"--format=json", "-o", platform::path_to_utf8(file)});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(run.out.empty());
    std::string text;
    ASSERT_FALSE(platform::read_file(file, text));
    EXPECT_NE(text.find(R"("rule":"member-added")"), std::string::npos) << text;
    // A folder that does not exist makes the write fail, which is an error with status 2.
    const auto failed = this->run({"--output", platform::path_to_utf8(dir_ / "no-such-folder" / "report.json")});
    EXPECT_EQ(failed.status, 2);
    EXPECT_NE(failed.err.find("cannot write"), std::string::npos) << failed.err;
}

// A neutral edit of a document: some definitions renamed with their $refs, and the text written with members,
// alternatives, enumeration values, required names and types in a random order, with random white space.
class NeutralEdit {
public:
    // The same seed always gives the same text, so a failing seed can be rerun.
    explicit NeutralEdit(unsigned seed) : random_(seed) {}

    // Takes the document by value and renames before writing, so the `$ref` rewrite and the random
    // layout apply to a private copy.
    std::string operator()(Json document) {
        rename(document);
        std::string text;
        write(document, false, text);
        return text;
    }

private:
    // Each definition is renamed on a coin toss, to "Renamed", a count, "x" and the old name, so
    // new names stay distinct. `follow` then rewrites every `$ref` to match.
    void rename(Json& document) {
        std::map<std::string, std::string> names;
        Json renamed = Json::object();
        for (const auto& [name, schema] : defs(document).items()) {
            names[name] = random_() % 2 ? "Renamed" + std::to_string(names.size()) + "x" + name : name;
            renamed[names[name]] = schema;
        }
        defs(document) = std::move(renamed);
        follow(document, names);
    }

    // Strips the "#/$defs/" prefix and maps the name. `at` throws if a `$ref` names no definition.
    // It recurses into every member and element, so `$ref`s nested at any depth are rewritten,
    // including those inside `$defs`.
    static void follow(Json& schema, const std::map<std::string, std::string>& names) {
        if (schema.is_object() && schema.contains("$ref")) {
            const std::string target = schema["$ref"].get<std::string>().substr(std::string("#/$defs/").size());
            schema["$ref"] = "#/$defs/" + names.at(target);
        }
        if (schema.is_structured()) {
            for (auto& part : schema) follow(part, names);
        }
    }

    std::string space() {
        constexpr const char* kSpaces[] = {"", " ", "\n", "\n    ", "\t", "\r\n  "};
        // Picks one of six separators, including none at all and a CRLF.
        return kSpaces[random_() % std::size(kSpaces)];
    }

    // Members always in a random order; an array's elements when their order means nothing.
    void write(const Json& value, bool unordered, std::string& out) {
        // Scalars are written as `dump` gives them; only their surrounding white space varies.
        if (!value.is_structured()) {
            out += value.dump();
            return;
        }
        std::vector<std::pair<std::string, const Json*>> parts;
        for (auto it = value.begin(); it != value.end(); ++it) {
            // An array's elements get an empty key, so they are never taken as an unordered list's
            // name.
            parts.emplace_back(value.is_object() ? it.key() : std::string(), &*it);
        }
        // Object members are always shuffled; an array's elements only when its member name is
        // listed in `kUnordered`, such as `enum` or `required`.
        if (value.is_object() || unordered) std::shuffle(parts.begin(), parts.end(), random_);
        out += value.is_object() ? '{' : '[';
        for (std::size_t i = 0; i < parts.size(); ++i) {
            out += (i ? "," : "") + space();
            const auto& [key, part] = parts[i];
            if (value.is_object()) out += Json(key).dump() + space() + ":" + space();
            constexpr const char* kUnordered[] = {"anyOf", "oneOf", "enum", "required", "type"};
            // `key` is this member's name, so only an array held directly under one of these names
            // is shuffled.
            write(*part, std::find(std::begin(kUnordered), std::end(kUnordered), key) != std::end(kUnordered), out);
        }
        out += space() + (value.is_object() ? '}' : ']');
    }

    std::mt19937 random_;
};

// COMPAT_NEUTRAL_SEEDS sets how many seeds to try, for a longer run than the suite's.
TEST_F(CompatFolders, NeutralEditsGiveNothing) {
    // Defaults to 200 seeds; `stoul` throws on a value that is not a number.
    const unsigned seeds = std::stoul(platform::environment_variable("COMPAT_NEUTRAL_SEEDS").value_or("200"));
    for (unsigned seed = 0; seed < seeds; ++seed) {
        for (const char* file : kFiles) {
            // Even seeds go to "old" and odd seeds to "new", so the two sides never share a layout
            // or a set of renames.
            write_text("old", file, NeutralEdit(2 * seed)(real_document(file)));
            write_text("new", file, NeutralEdit(2 * seed + 1)(real_document(file)));
        }
        const auto run = run_json();
        ASSERT_EQ(run.status, 0) << "seed " << seed << ": " << run.err;
        ASSERT_TRUE(run.findings.empty()) << "seed " << seed << ":\n" << run.out;
    }
}

TEST_F(CompatFolders, SwappedRootAlternativesGiveNothing) {
    write("new", [](Json& document) {
        // Only documents whose root has an anyOf are changed; reversing it must not count as a
        // change.
        if (!document.contains("anyOf")) return;
        auto& alternatives = document["anyOf"];
        std::reverse(alternatives.begin(), alternatives.end());
    });
    const auto run = run_json();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.findings.empty()) << run.out;
}

TEST_F(CompatFolders, OneChangeCopiedIntoEveryVariantAndBothDocumentsIsOneFinding) {
    std::size_t copies = 0;
    // The lambda runs once per document that has the definition, so `copies` counts every variant
    // in both documents.
    write("new", in("ChatRunEventEnvelope", [&](Json& d) {
        for (auto& variant : d["oneOf"]) {
            variant["properties"]["traceId"] = {{"type", "string"}};
            ++copies;
        }
    }));
    const auto run = run_json();
    ASSERT_EQ(run.findings.size(), 2u) << run.out;
    const Json& added = run.findings.front();
    EXPECT_EQ(added["rule"], "member-added");
    // Every copy is one place of the same finding, rather than one finding each.
    EXPECT_EQ(added["places"].size(), copies) << added;
    std::set<std::string> files;
    for (const auto& place : added["places"]) files.insert(fs::path(place["file"].get<std::string>()).filename().string());
    // Two distinct file names show that the places span both documents.
    EXPECT_EQ(files.size(), 2u) << added;
    EXPECT_EQ(run.findings.back()["direction"], "forward");
}

TEST_F(CompatFolders, FindingsComeInFileAndLineOrder) {
    write("new", [](Json& document) {
        // Every rule case applied at once, in table order, to each document that has the
        // definitions involved.
        for (const auto& change : kRuleCases) change.edit(document);
    });
    const auto run = run_json();
    // The last finding, the version-not-bumped one, is left out of the order check.
    for (std::size_t i = 1; i + 1 < run.findings.size(); ++i) {
        // Tuples compare member by member: file first, then line, then column.
        const auto place = [](const Json& f) { return std::tuple(f["file"].get<std::string>(), f["line"].get<int>(), f["column"].get<int>()); };
        EXPECT_LE(place(run.findings[i - 1]), place(run.findings[i])) << run.findings[i];
    }
}

// A random change of a definition that breaks one side or both, as a developer makes them.
void break_at_random(Json& document, std::mt19937& random) {
    std::vector<std::string> objects;
    for (const auto& [name, schema] : defs(document).items()) {
        if (schema.contains("properties")) objects.push_back(name);
    }
    Json& object = defs(document)[objects[random() % objects.size()]];
    auto& properties = object["properties"];
    auto member = properties.begin();
    std::advance(member, random() % properties.size());
    const std::string name = member.key();
    switch (random() % 6) {
        // Adds one of "added0" to "added2", as a string or an integer, and replaces a member of
        // that name if there is one.
        case 0: properties["added" + std::to_string(random() % 3)] = {{"type", random() % 2 ? "string" : "integer"}}; break;
        case 1:
            properties.erase(name);
            // Removes the member and also takes its name out of `required`, by erasing every
            // matching entry.
            if (object.contains("required")) object["required"].erase(std::remove(object["required"].begin(), object["required"].end(), Json(name)), object["required"].end());
            break;
        case 2:
            if (!object.contains("required")) object["required"] = Json::array();
            // Lists the name in `required` only once, creating the list if the object had none.
            if (std::find(object["required"].begin(), object["required"].end(), Json(name)) == object["required"].end()) object["required"].push_back(name);
            break;
        case 3: {  // made nullable, where null is not refused by an enumeration anyway
            Json& made = properties[name];
            // A `$ref` gets wrapped in an anyOf with null. The result has no `type`, so the branch
            // below leaves it alone.
            if (made.contains("$ref")) made = {{"anyOf", {made, {{"type", "null"}}}}};
            if (made.contains("type") && made["type"].is_string() && !made.contains("enum") && !made.contains("const")) {
                made["type"] = {made["type"], "null"};
            }
            break;
        }
        // Replaces the member with a boolean or a number, whatever it was before.
        case 4: properties[name] = {{"type", random() % 2 ? "boolean" : "number"}}; break;
        case 5: properties[name] = {{"enum", {"x" + std::to_string(random() % 3), "y"}}, {"type", "string"}}; break;
    }
}

TEST_F(CompatFolders, EveryWitnessOfRandomBreakingChangesIsProven) {
    std::mt19937 random(12345);
    // 60 rounds, each seed drawn from a generator with a fixed start, so every run repeats the
    // same changes.
    for (int round = 0; round < 60; ++round) {
        const unsigned seed = random();
        write("new", [&](Json& document) {
            std::mt19937 same(seed);  // the same change in both documents where both have the definition
            break_at_random(document, same);
        });
        const auto run = run_json();
        // A random break may give findings or none, but never an input error.
        ASSERT_NE(run.status, 2) << "seed " << seed << ": " << run.err;
        for (const auto& finding : run.findings) {
            // Those two rules are skipped, since they carry no witness to prove.
            if (finding["rule"] == "version-not-bumped" || finding["rule"] == "default-changed") continue;
            EXPECT_FALSE(finding["unproven"].get<bool>()) << "seed " << seed << ": " << finding;
        }
    }
}

TEST_F(CompatFolders, ALargeEnumerationComparesInLinearTime) {
    const auto large = in("ChatPlanMode", [](Json& d) {
        // 30,000 extra values on each side, so that work growing with the square of the list size
        // would show up in the time check.
        for (int i = 0; i < 30000; ++i) d["enum"].push_back("mode" + std::to_string(i));
    });
    write("old", large);
    write("new", large);
    const auto start = std::chrono::steady_clock::now();
    const auto run = this->run();
    const auto took = std::chrono::steady_clock::now() - start;
    // The two sides are identical, so any finding or error shows up here rather than as a slow
    // run.
    EXPECT_EQ(run.status, 0) << run.err << run.out;
    // Under a second in a release build; the margin is for unoptimized and sanitized test builds.
    EXPECT_LT(took, std::chrono::seconds(5));
}

}  // namespace
