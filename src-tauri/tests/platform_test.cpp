// The platform layer, as each system runs it: bytes kept exactly, Unicode names, the system's error text.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "platform/platform.hpp"

namespace fs = std::filesystem;
namespace platform = morva::platform;

namespace {

// Each test gets a fresh directory under the system's temporary directory, named with a random
// number so that runs do not share one; TearDown removes it with everything written inside.
class PlatformFiles : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("platform-test-" + std::to_string(std::random_device()()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path dir_;
};

// What CRLF translation or a text-mode reader would change.
const std::string kAwkwardBytes = std::string("a\r\nb\n\x1a\0c\r", 9) + "\xff";

// Converting UTF-8 to a path and back must give the same bytes, including the non-ASCII names and
// the lone-surrogate case.
TEST(PlatformText, PathTextRoundTrips) {
    // The last is a lone surrogate in WTF-8, the form a Windows argument holding one takes.
    for (const std::string text : {"plain/name.ts", "Zo\u00eb/\u4e2d\u6587 \U0001F600.ts", "a\xed\xa0\x80z"}) {
        EXPECT_EQ(platform::path_to_utf8(platform::path_from_utf8(text)), text);
    }
}

TEST_F(PlatformFiles, WholeFilesKeepTheirBytesUnderUnicodeNames) {
    const auto directory = dir_ / platform::path_from_utf8("Zo\u00eb \u4e2d\u6587/src/generated");
    // The platform calls return a std::error_code that is empty on success, so ASSERT_FALSE here
    // means the call worked.
    ASSERT_FALSE(platform::create_directories(directory));
    EXPECT_FALSE(platform::create_directories(directory)) << "an existing directory is fine";
    const auto path = directory / platform::path_from_utf8("\u00e9t\u00e9.ts");

    // kAwkwardBytes holds CR, LF, a Ctrl-Z, a NUL and a 0xFF byte, so reading back equal bytes
    // shows that neither side translated anything.
    ASSERT_FALSE(platform::write_file(path, kAwkwardBytes));
    std::string contents;
    ASSERT_FALSE(platform::read_file(path, contents));
    EXPECT_EQ(contents, kAwkwardBytes);

    ASSERT_FALSE(platform::write_file(path, "short"));
    ASSERT_FALSE(platform::read_file(path, contents));
    EXPECT_EQ(contents, "short") << "writing truncates";
}

TEST_F(PlatformFiles, FailuresCarryTheSystemsOneLineDescription) {
    std::string contents;
    ASSERT_FALSE(platform::write_file(dir_ / "file", "x"));
    // The cases cover a missing file, a directory in place of a file, a missing parent directory,
    // and a regular file standing where a directory is wanted.
    const std::error_code errors[] = {
        platform::read_file(dir_ / "missing", contents),
        platform::read_file(dir_, contents),  // a directory is not a file's contents
        platform::write_file(dir_ / "missing" / "file", "x"),
        platform::write_file(dir_, "x"),
        platform::create_directories(dir_ / "file" / "below"),
        platform::create_directories(dir_ / "file"),
        platform::Input().open(dir_ / "missing"),
    };
    // Every error must give a message that is not empty, sits on one line and ends with neither a
    // full stop nor a space.
    for (const auto& error : errors) {
        ASSERT_TRUE(error);
        const std::string message = error.message();
        EXPECT_FALSE(message.empty());
        EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos) << message;
        EXPECT_FALSE(message.ends_with('.') || message.ends_with(' ')) << message;
    }
}

TEST_F(PlatformFiles, InputReadsWholeBlocksUntilTheEnd) {
    // The file is 200000 + 10 = 200010 bytes: three full blocks of 65536 (196608 bytes), then
    // 3402, then a count of 0 that ends the loop.
    const std::string large = std::string(200000, 'x') + kAwkwardBytes;
    ASSERT_FALSE(platform::write_file(dir_ / "input", large));
    platform::Input file;
    ASSERT_FALSE(file.open(dir_ / "input"));
    std::string read;
    std::vector<std::size_t> counts;
    std::vector<char> block(65536);
    do {
        std::size_t count = 0;
        ASSERT_FALSE(file.read(block.data(), block.size(), count));
        read.append(block.data(), count);
        counts.push_back(count);
    } while (counts.back() > 0);
    EXPECT_EQ(read, large);
    EXPECT_EQ(counts, (std::vector<std::size_t>{65536, 65536, 65536, large.size() - 3 * 65536, 0}))
        << "a file falls short of a block only at its end";
}

TEST_F(PlatformFiles, ADirectoryIsNeverReadAsAnEmptyFile) {
    platform::Input file;
    const bool opened = !file.open(dir_);  // POSIX opens a directory, Windows does not
    // When open fails the test passes at once; when it succeeds, read must return an error instead
    // of a count of zero.
    if (opened) {
        char byte = 0;
        std::size_t count = 0;
        EXPECT_TRUE(file.read(&byte, 1, count));
    }
}

}  // namespace
