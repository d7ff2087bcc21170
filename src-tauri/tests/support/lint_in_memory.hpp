// The lint run in the test program, on text in memory: its standard input, and what it writes.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "lint/io.hpp"
#include "lint/lint.hpp"
#include "support/system.hpp"

namespace morva::testing {

// Text handed out as a file would, or in pieces of `piece` bytes as a pipe fed a piece at a time would.
class TextSource : public lint::Source {
public:
    explicit TextSource(std::string text, std::size_t piece = std::string::npos)
        : text_(std::move(text)), piece_(piece) {}
    std::error_code read(char* data, std::size_t size, std::size_t& count) override {
        count = std::min({size, piece_, text_.size() - at_});
        text_.copy(data, count, at_);
        at_ += count;
        return {};
    }

private:
    std::string text_;
    std::size_t piece_;
    std::size_t at_ = 0;
};

class TextSink : public lint::Sink {
public:
    std::string text;
    std::error_code write(std::string_view bytes) override {
        text.append(bytes);
        return {};
    }
};

// The whole program with the arguments, standard input given in pieces of `piece` bytes.
inline ProgramRun lint(const std::vector<std::string>& args, const std::string& standard_input = "",
                       std::size_t piece = std::string::npos) {
    TextSource in(standard_input, piece);
    TextSink out, err;
    ProgramRun run;
    run.status = lint::run_lint(args, in, out, err);
    run.out = out.text;
    run.err = err.text;
    return run;
}

}  // namespace morva::testing
