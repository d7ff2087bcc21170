// chat_protocol_lint on a pipe that stays open, as `tail -f` feeds it: a line's report appears before the
// next line arrives. Run through a shell, so POSIX systems only.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <sys/wait.h>
#include <thread>

namespace {

namespace fs = std::filesystem;

TEST(LintStreaming, ReportsALineBeforeTheNextOneArrives) {
    const auto out_file = fs::temp_directory_path() / ("lint-streaming-" + std::to_string(std::random_device()()));
    const auto output = [&] {
        std::ifstream out(out_file);
        return std::string(std::istreambuf_iterator<char>(out), {});
    };
    FILE* input = popen((std::string(LINT_BINARY) + " --jobs 2 > " + out_file.string()).c_str(), "w");
    ASSERT_NE(input, nullptr);
    std::fputs("[1]\n", input);
    std::fflush(input);
    std::string early;
    for (int tries = 0; early.empty() && tries < 1000; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        early = output();
    }
    std::fputs(R"({"protocolVersion":1,"scope":"run","conversationId":"c","runId":"r","messageId":"m","seq":1,)"
               R"("baseRevision":0,"type":"run_started","recovery":null})" "\n", input);
    const int status = pclose(input);
    EXPECT_EQ(early, "-:1: chat protocol scope is missing\n");
    EXPECT_EQ(output(), early + "2 events, 1 refused\n");
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
    fs::remove(out_file);
}

}  // namespace
