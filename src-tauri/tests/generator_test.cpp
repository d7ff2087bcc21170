#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>

#include "bin/export_chat_protocol/generator.hpp"
#include "bin/export_chat_protocol/typescript_files.hpp"
#include "chat/protocol/checker.hpp"
#include "json/utf8.hpp"
#include "platform/platform.hpp"
#include "support/system.hpp"

using namespace morva::generator;
using morva::testing::Deadline;
using morva::testing::SpecialFile;
using morva::testing::make_special_file;
using morva::testing::peak_memory;
using morva::testing::run_program;
namespace fs = std::filesystem;
namespace platform = morva::platform;

namespace {

const char* const kFileNames[] = {
    "im.ts", "sourcing.ts", "roles.ts", "products.ts", "publish.ts", "commerce.ts",
    "generationWorkflow.ts", "contentTemplates.ts", "mediaGeneration.ts", "aiTask.ts", "comfyui.ts",
    "workbenchMedia.ts", "videoGeneration.ts", "chatProtocol.ts", "chatProtocol.schema.json",
    "chatSync.schema.json",
};

std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Bounds the runs on names that could block a reader or a writer, or never end.
constexpr std::chrono::seconds kTimeLimit{10};

// What can stand where a generated file belongs without being a regular file.
struct NotRegularFile {
    const char* label;
    std::optional<SpecialFile> special;  // none: a directory
};
const NotRegularFile kNotRegularFiles[] = {
    {"directory", std::nullopt},
    {"named pipe", SpecialFile::Pipe},
    {"link to an endless device", SpecialFile::EndlessDevice},
};

// Puts that at the path in place of what is there; false where the system cannot make it (the case is skipped).
bool occupy(const fs::path& path, NotRegularFile kind) {
    fs::remove_all(path);
    if (!kind.special) return fs::create_directory(path);
    return make_special_file(*kind.special, path);
}

// A project tree of its own for each test: <root>/src-tauri is the backend directory.
class GeneratorRun : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device random;
        // A name that is not ASCII, as a user's folder may have.
        root_ = fs::temp_directory_path() /
                platform::path_from_utf8("generator-test-Zo\u00eb-\u4e2d\u6587-" + std::to_string(random()));
        fs::create_directories(root_ / "src-tauri");
        environment_.backend_dir = root_ / "src-tauri";
    }
    void TearDown() override { fs::remove_all(root_); }

    int run(std::vector<std::string> args = {}) {
        args.insert(args.begin(), "export_chat_protocol");
        err_.str("");
        return run_generator(args, environment_, err_);
    }
    // As the program forms it: "src/generated" is one component.
    fs::path generated(const std::string& name = "") const { return root_ / "src/generated" / name; }
    std::string errors() const { return err_.str(); }
    std::string stale(const std::string& name) const {
        return platform::path_to_utf8(generated(name)) + " is stale; run npm run protocol:generate\n";
    }
    std::string missing(const std::string& name) const {
        return platform::path_to_utf8(generated(name)) + " is missing; run npm run protocol:generate\n";
    }

    fs::path root_;
    GeneratorEnvironment environment_;
    std::ostringstream err_;
};

TEST_F(GeneratorRun, WriteModeCreatesTheDirectoryAndEveryFile) {
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(errors(), "");
    for (const char* name : kFileNames) EXPECT_TRUE(fs::is_regular_file(generated(name))) << name;
    EXPECT_EQ(std::distance(fs::directory_iterator(generated()), fs::directory_iterator()), 16);
}

TEST_F(GeneratorRun, CheckModeAcceptsCurrentFilesAndTouchesNothing) {
    ASSERT_EQ(run(), 0);
    const auto before = fs::last_write_time(generated("im.ts"));
    EXPECT_EQ(run({"--check"}), 0);
    EXPECT_EQ(errors(), "");
    EXPECT_EQ(fs::last_write_time(generated("im.ts")), before);
}

TEST_F(GeneratorRun, CheckModeWithoutTheDirectoryReportsTheFirstFileAndCreatesNothing) {
    EXPECT_EQ(run({"--check"}), 1);
    EXPECT_EQ(errors(), missing("im.ts"));
    EXPECT_FALSE(fs::exists(root_ / "src"));
}

TEST_F(GeneratorRun, OnlyTheFirstStaleFileIsReported) {
    ASSERT_EQ(run(), 0);
    write(generated("publish.ts"), "changed\n");
    write(generated("sourcing.ts"), "changed\n");
    EXPECT_EQ(run({"--check"}), 1);
    EXPECT_EQ(errors(), stale("sourcing.ts"));
}

TEST_F(GeneratorRun, ByteDifferencesMakeAFileStaleOrMissing) {
    ASSERT_EQ(run(), 0);
    const std::string original = read(generated("chatSync.schema.json"));
    std::string crlf;
    for (char c : original) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    const struct {
        const char* label;
        std::string text;
        std::string expected;
    } cases[] = {
        {"line endings converted", crlf, stale("chatSync.schema.json")},
        {"extra final line feed", original + "\n", stale("chatSync.schema.json")},
        {"missing final line feed", original.substr(0, original.size() - 1), stale("chatSync.schema.json")},
        {"bytes that are not UTF-8", original + "\xff", missing("chatSync.schema.json")},
    };
    for (const auto& c : cases) {
        write(generated("chatSync.schema.json"), c.text);
        EXPECT_EQ(run({"--check"}), 1) << c.label;
        EXPECT_EQ(errors(), c.expected) << c.label;
    }
}

TEST_F(GeneratorRun, CheckModeReadsOnlyRegularFilesAndGoesOn) {
    ASSERT_EQ(run(), 0);
    for (const auto kind : kNotRegularFiles) {
        if (!occupy(generated("roles.ts"), kind)) continue;
        const Deadline deadline(kTimeLimit);
        EXPECT_EQ(run({"--check"}), 1) << kind.label;
        EXPECT_EQ(errors(), missing("roles.ts")) << kind.label;
    }
}

TEST_F(GeneratorRun, CheckModeReadsALargeFileInBoundedMemory) {
    ASSERT_EQ(run(), 0);
    const auto path = generated("chatSync.schema.json");
    const auto expected_size = fs::file_size(path);
    const Deadline deadline(kTimeLimit);
    const std::size_t peak_before = peak_memory();
    fs::resize_file(path, expected_size + (std::uintmax_t{256} << 20));  // four times the memory bound, sparse
    EXPECT_EQ(run({"--check"}), 1);
    EXPECT_EQ(errors(), stale("chatSync.schema.json"));
    std::ofstream(path, std::ios::binary | std::ios::app) << "\xff";  // not UTF-8, far past the text
    EXPECT_EQ(run({"--check"}), 1);
    EXPECT_EQ(errors(), missing("chatSync.schema.json"));
    EXPECT_LT(peak_memory() - peak_before, std::size_t{64} << 20);
}

TEST_F(GeneratorRun, AnExceptionFromAnyStageIsAFatalStopNotAnAbort) {
    environment_.read_event = [](const morva::json::Json&) -> morva::chat::protocol::ReadResult {
        throw std::runtime_error("reader broke");
    };
    EXPECT_EQ(run(), 101);
    EXPECT_EQ(errors(), "export_chat_protocol: internal error: reader broke\n");
}

TEST_F(GeneratorRun, WriteModeWritesOnlyRegularFilesAndGoesOn) {
    for (const auto kind : kNotRegularFiles) {
        fs::remove_all(root_ / "src");
        fs::create_directories(generated());
        if (!occupy(generated("roles.ts"), kind)) continue;
        const Deadline deadline(kTimeLimit);
        EXPECT_EQ(run(), 1) << kind.label;
        const std::string prefix = "write " + platform::path_to_utf8(generated("roles.ts")) + ": ";
        EXPECT_TRUE(errors().starts_with(prefix) && errors().size() > prefix.size() + 1) << kind.label << ": " << errors();
        EXPECT_FALSE(fs::is_regular_file(generated("roles.ts"))) << kind.label;
        for (const char* name : kFileNames) {
            if (std::string(name) != "roles.ts") {
                EXPECT_TRUE(fs::is_regular_file(generated(name))) << kind.label << ": " << name;
            }
        }
    }
}

TEST_F(GeneratorRun, PathsShowAsUtf8) {
    ASSERT_EQ(run(), 0);
    write(generated("im.ts"), "changed\n");
    EXPECT_EQ(run({"--check"}), 1);
    EXPECT_NE(errors().find("Zo\xc3\xab-\xe4\xb8\xad\xe6\x96\x87"), std::string::npos) << errors();
}

TEST_F(GeneratorRun, WriteModeRewritesUnchangedFiles) {
    ASSERT_EQ(run(), 0);
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(1);
    fs::last_write_time(generated("im.ts"), stamp);
    ASSERT_EQ(run(), 0);
    EXPECT_NE(fs::last_write_time(generated("im.ts")), stamp);
}

TEST_F(GeneratorRun, OnlyTheExactCheckArgumentSelectsCheckMode) {
    const struct {
        std::vector<std::string> args;
        bool check;
    } cases[] = {
        {{"--check"}, true},
        {{"other", "--check", "more"}, true},
        {{"--CHECK"}, false},
        {{"--check=true"}, false},
        {{"-check"}, false},
        {{"check"}, false},
        {{"--checks"}, false},
    };
    for (const auto& c : cases) {
        fs::remove_all(root_ / "src");
        // Check mode finds no files; write mode writes them all.
        EXPECT_EQ(run(c.args), c.check ? 1 : 0) << c.args[0];
        EXPECT_EQ(fs::exists(generated("im.ts")), !c.check) << c.args[0];
    }
}

TEST_F(GeneratorRun, ArgumentsThatAreNotUnicodeStopTheRunWhenScanned) {
    EXPECT_EQ(run({"\xc3\x28"}), 101);
    EXPECT_FALSE(fs::exists(root_ / "src"));
    // Arguments after the first --check are never examined.
    EXPECT_EQ(run({"--check", "\xc3\x28"}), 1);
}

TEST_F(GeneratorRun, TheRootHasNoParent) {
    environment_.backend_dir = "/";
    EXPECT_EQ(run(), 101);
    EXPECT_NE(errors().find("src-tauri must have a parent"), std::string::npos);
}

TEST_F(GeneratorRun, ATrailingSeparatorNamesTheSameBackendDirectory) {
    environment_.backend_dir = (root_ / "src-tauri") += "/";
    ASSERT_EQ(run(), 0);
    EXPECT_TRUE(fs::exists(generated("im.ts")));
}

TEST_F(GeneratorRun, SelfCheckFailuresStopEveryRunBeforeAnyFile) {
    using morva::chat::protocol::ChatProtocolEvent;
    using morva::chat::protocol::ReadResult;
    using morva::chat::protocol::Refusal;
    const struct {
        const char* label;
        EventReader reader;
        const char* message;
    } cases[] = {
        {"reader that ignores extras", [](const morva::json::Json&) { return ReadResult{ChatProtocolEvent{}, {}}; },
         "protocol objects must reject additional fields"},
        {"reader that refuses the sample",
         [](const morva::json::Json&) { return ReadResult{{}, Refusal{"missing field `x`", "/x"}}; },
         "generated run event must deserialize: missing field `x`"},
    };
    for (const auto& c : cases) {
        environment_.read_event = c.reader;
        for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--check"}}) {
            EXPECT_EQ(run(args), 101) << c.label;
            EXPECT_NE(errors().find(c.message), std::string::npos) << c.label << ": " << errors();
            EXPECT_FALSE(fs::exists(root_ / "src")) << c.label;
        }
    }
}

TEST_F(GeneratorRun, AReaderThatRefusesTheExtraMemberForAnyReasonLetsTheRunGoOn) {
    int calls = 0;
    environment_.read_event = [&](const morva::json::Json& value) {
        ++calls;
        using morva::chat::protocol::Refusal;
        return value.contains("unexpected") ? morva::chat::protocol::ReadResult{{}, Refusal{"anything", ""}}
                                            : morva::chat::protocol::read_chat_protocol_event(value);
    };
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(calls, 2);
}

TEST_F(GeneratorRun, CatalogueFailuresStopAfterTheFirstTwelveFiles) {
    const struct {
        const char* label;
        const char* catalog;
        const char* message;
    } cases[] = {
        {"not JSON", "{\"protocols\": ", "video catalog: "},
        {"protocols is an array", "{\"protocols\": [\"kling\"]}", "protocol map"},
        {"no protocols", "{\"models\": []}", "protocol map"},
        {"not an object", "[1]", "protocol map"},
        {"number beyond double", "{\"protocols\": {}, \"limit\": 1e999}", "video catalog: "},
    };
    for (const auto& c : cases) {
        fs::remove_all(root_ / "src");
        environment_.video_catalog = c.catalog;
        EXPECT_EQ(run(), 101) << c.label;
        EXPECT_NE(errors().find(c.message), std::string::npos) << c.label << ": " << errors();
        EXPECT_TRUE(fs::exists(generated("workbenchMedia.ts"))) << c.label;
        EXPECT_FALSE(fs::exists(generated("videoGeneration.ts"))) << c.label;
    }
}

TEST_F(GeneratorRun, ProtocolKeysAreSortedAndOnlyTheyMatter) {
    environment_.video_catalog = R"({"protocols": {"luma": {}, "aaa": {"x": 1}}, "models": [1]})";
    ASSERT_EQ(run(), 0);
    EXPECT_EQ(read(generated("videoGeneration.ts")).find("export type VideoProtocol = \"aaa\" | \"luma\";\n"),
              std::string(kHeader).size());
    environment_.video_catalog = R"({"protocols": {}})";
    ASSERT_EQ(run(), 0);
    // The union of no types; an empty right-hand side would not compile.
    EXPECT_NE(read(generated("videoGeneration.ts")).find("export type VideoProtocol = never;\n"), std::string::npos);
}

TEST(Utf8Checker, SequencesSplitBetweenPiecesAreCheckedWhole) {
    const struct {
        std::string text;
        bool valid;
    } cases[] = {
        {"ascii then \u00e9, \u4e2d and \U0001F600 .", true},
        {"0123456789abcdef\xc3", false},          // cut short at the end
        {"0123456789\xed\xa0\x80", false},        // a surrogate
        {"0123456789\xf4\x90\x80\x80", false},    // past U+10FFFF
        {"0123456789\xc0\xaf", false},            // overlong
        {"01234567\xc3(0123456789", false},        // a lead byte without its continuation
        {"0123456789abcdef\x80", false},          // a continuation byte without a lead
    };
    for (const auto& c : cases) {
        for (std::size_t split = 0; split <= c.text.size(); ++split) {
            morva::json::Utf8Checker checker;
            checker.add(std::string_view(c.text).substr(0, split));
            checker.add(std::string_view(c.text).substr(split));
            EXPECT_EQ(checker.valid(), c.valid) << c.text << " split at " << split;
        }
    }
}

// The real program, against the committed files.
TEST(GeneratorBinary, CheckOfTheCommittedFilesIsSilent) {
    const auto run = run_program(GENERATOR_BINARY, {"--check"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out + run.err, "");
}

TEST(GeneratorBinary, AnArgumentThatIsNotUnicodeStopsTheRunOnStandardErrorOnly) {
    // A lone surrogate in WTF-8: bytes that are not UTF-8 here, an unpaired UTF-16 unit on Windows.
    const auto run = run_program(GENERATOR_BINARY, {"\xed\xa0\x80"});
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("command-line argument is not valid Unicode"), std::string::npos) << run.err;
}

// A write past the file-size limit fails as a full disk does: reported with the file's path, not the end of
// the program by a signal. The generator of the tests' own project writes there, so that no committed file is cut.
TEST(GeneratorBinary, AWritePastTheFileSizeLimitIsAWriteError) {
    const auto project = platform::path_from_utf8(ELSEWHERE_BACKEND_DIR).parent_path();
    fs::remove_all(project / "src");
    const auto run = morva::testing::run_with_file_size_limit(ELSEWHERE_GENERATOR_BINARY, {}, 4096);
    fs::remove_all(project / "src");
    if (!run) GTEST_SKIP() << "no file-size limit on this system";
    EXPECT_EQ(run->status, 1) << run->err;
    const std::string generated = platform::path_to_utf8(project / "src" / "generated") + "/";
    const std::string too_large = ": " + std::make_error_code(std::errc::file_too_large).message() + "\n";
    EXPECT_TRUE(run->err.starts_with("write " + generated) && run->err.ends_with(too_large)) << run->err;
    EXPECT_EQ(std::count(run->err.begin(), run->err.end(), '\n'), 1) << run->err;
}

}  // namespace
