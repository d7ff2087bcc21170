/*
 * Tests the generator's TypeScript files: how tidy trims white space, that every generated file
 * has the same frame, and particular pieces of text in single files. tidy strips white space at
 * the end of each line, Unicode spaces included, turns CR LF into LF and drops the final line
 * feed. The frame checks run over all fourteen files together; the later tests pick files by their
 * position in module_files().
 */
#include <gtest/gtest.h>

#include "bin/export_chat_protocol/typescript_files.hpp"
#include "typescript/chat_forms.hpp"
#include "support/texts.hpp"

using namespace morva::generator;

namespace {

TEST(Tidy, CornerCases) {
    const struct {
        const char* label;
        std::string input;
        std::string expected;
    } cases[] = {
        {"trailing spaces and tabs", "a  \t\nb", "a\nb"},
        {"leading white space is kept", "  a \n\tb", "  a\n\tb"},
        {"carriage return before a line feed", "a\r\nb\r\n", "a\nb"},
        {"a lone carriage return at the end is white space", "a\r", "a"},
        {"final line feed yields no empty line", "a\n", "a"},
        {"two line feeds keep one empty line", "a\n\nb", "a\n\nb"},
        {"a line of white space becomes empty", "a\n \t \nb", "a\n\nb"},
        {"no-break, ideographic and line separator spaces", "a\u00A0\u3000\u2028\nb\u2009", "a\nb"},
        {"non-space letters are kept", "\u6587\u5B57 ", "\u6587\u5B57"},
        {"zero-width space is not white space", "a\u200B", "a\u200B"},
        {"empty text", "", ""},
    };
    // The cases fix which characters count as white space: U+00A0, U+3000, U+2028 and U+2009 do,
    // and U+200B does not. Leading white space and blank lines inside the text stay.
    for (const auto& c : cases) EXPECT_EQ(tidy(c.input), c.expected) << c.label;
}

bool ends_with(const std::string& text, const std::string& suffix) {
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Twelve module files, plus one video generation file and the chat protocol file, make fourteen in
// all, as the next test asserts.
std::vector<GeneratedFile> all_typescript_files() {
    auto files = module_files();
    files.push_back(video_generation_file({"kling", "luma"}));
    files.push_back(chat_protocol_file(morva::typescript::chat_protocol_forms()));
    return files;
}

TEST(TypeScriptFiles, FramedByHeaderAndOneFinalLineFeed) {
    const auto files = all_typescript_files();
    ASSERT_EQ(files.size(), 14u);
    for (const auto& file : files) {
        // rfind from position 0 can match only at the start, so this tests that the text begins
        // with kHeader.
        EXPECT_EQ(file.text.rfind(kHeader, 0), 0u) << file.name;
        EXPECT_TRUE(ends_with(file.text, ";\n")) << file.name;
        EXPECT_EQ(file.text.find("\n\n\n"), std::string::npos) << file.name;
        // No file may contain bigint, so large integers are rendered under another name.
        EXPECT_EQ(file.text.find("bigint"), std::string::npos) << file.name;
        EXPECT_EQ(file.text.find('\r'), std::string::npos) << file.name;
    }
}

TEST(TypeScriptFiles, NoLineEndsWithASpace) {
    for (const auto& file : all_typescript_files()) {
        const bool has_trailing_space = file.text.find(" \n") != std::string::npos;
        EXPECT_FALSE(has_trailing_space) << file.name;
    }
    // The documented member of SourcingSearch is preceded by a line that ends with the separator space
    // before tidying.
    const auto sourcing = module_files()[1];
    // The documented member sits right after "products: ...,\n", which shows the space before the
    // line break was removed.
    EXPECT_NE(sourcing.text.find("products: Array<SourcingProduct>,\n/**\n * A completed API search"), std::string::npos);
}

TEST(TypeScriptFiles, OnlyTheFirstEqualsSignOfTheOpenObjectsIsEdited) {
    const auto media = module_files()[8];
    // This guards the index: if the order of module_files() changes, the test fails before the
    // text checks.
    ASSERT_EQ(media.name, "mediaGeneration.ts");
    EXPECT_NE(media.text.find("export type MediaImageOptions = Record<string, unknown> & { "), std::string::npos);
    // Only the first equals sign is edited, so the Record prefix never appears twice.
    EXPECT_EQ(media.text.find("Record<string, unknown> & Record"), std::string::npos);

    const auto video = video_generation_file({});
    EXPECT_NE(video.text.find("export type VideoGenerationInput = Record<string, unknown> & { "), std::string::npos);
}

TEST(TypeScriptFiles, VideoProtocolUnion) {
    // With no protocols the union is never. Each protocol name is quoted and joined by " | ", and
    // a blank line separates the union from the next export.
    EXPECT_EQ(video_generation_file({}).text.rfind(std::string(kHeader) + "export type VideoProtocol = never;\n\n", 0), 0u);
    EXPECT_EQ(video_generation_file({"a", "b"}).text.rfind(std::string(kHeader) +
                                                           "export type VideoProtocol = \"a\" | \"b\";\n\nexport type ",
                                                           0),
              0u);
}

TEST(TypeScriptFiles, ChatProtocolPreamble) {
    const auto file = chat_protocol_file(morva::typescript::chat_protocol_forms());
    // The version comes from kVersion, so a protocol bump changes no expectation here.
    EXPECT_EQ(file.text.rfind(std::string(kHeader) +
                                  "export const CHAT_PROTOCOL_VERSION = " + morva::testing::kVersion + " as const\n\n"
                                  "export type JsonValue = unknown\n\n"
                                  "export type ChatProtocolScope = \"run\" | \"conversation\";\n\n",
                              0),
              0u);
    EXPECT_NE(file.text.find("cacheReadTokens: number | null,\n/**\n * Monotonic per conversation."), std::string::npos);
    // retryStatus is optional without null, while statusNote and terminal are nullable. These are
    // the same forms the sync reader requires of a snapshot.
    EXPECT_NE(file.text.find("statusNote: string | null, retryStatus?: ChatRetryStatusPayload, terminal: "
                             "ChatTerminalSnapshot | null, };\n"),
              std::string::npos);
}

}  // namespace
