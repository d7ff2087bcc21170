#include "lint/lint.hpp"

#include <algorithm>
#include <charconv>
#include <istream>
#include <ostream>
#include <thread>

#include "lint/linter.hpp"
#include "chat/protocol/wire.hpp"
#include "platform/platform.hpp"

namespace morva::lint {
namespace {

constexpr std::string_view kUsage =
    "usage: chat_protocol_lint [--quiet] [--jobs N] [FILE...]\n"
    "Checks chat protocol events, one JSON object a line, in each FILE (standard input when none or \"-\").\n"
    "Prints \"<file>:<line>: <message>\" for each refused event, then \"<N> events, <M> refused\".\n"
    "  --quiet    print only the summary\n"
    "  --jobs N   check on N threads (default: one per core); the output is the same\n"
    "  --help     print this text\n"
    "Exit status: 0 all accepted, 1 some refused, 2 usage error or unreadable file.\n";

constexpr unsigned kMaxJobs = 256;

struct Options {
    bool quiet = false;
    bool help = false;
    unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxJobs);
    std::vector<std::string> files;
};

// A number of threads from 1 to kMaxJobs, or nothing.
std::optional<unsigned> parse_jobs(std::string_view text) {
    unsigned jobs = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, jobs);
    if (error != std::errc() || stop != end || jobs < 1 || jobs > kMaxJobs) return std::nullopt;
    return jobs;
}

// The options, or nothing once a usage error is reported.
std::optional<Options> parse_arguments(const std::vector<std::string>& args, std::ostream& err) {
    Options options;
    bool only_files = false;
    for (auto arg = args.begin(); arg != args.end(); ++arg) {
        if (only_files || *arg == "-" || !arg->starts_with("-")) {
            options.files.push_back(*arg);
        } else if (*arg == "--") {
            only_files = true;
        } else if (*arg == "--quiet") {
            options.quiet = true;
        } else if (*arg == "--help") {
            options.help = true;
        } else if (*arg == "--jobs") {
            const bool has_value = std::next(arg) != args.end();
            const auto jobs = has_value ? parse_jobs(*++arg) : std::nullopt;
            if (!jobs) {
                err << "chat_protocol_lint: --jobs takes a number of threads from 1 to " << kMaxJobs;
                if (has_value) err << ", not \"" << *arg << "\"";
                err << "\n" << kUsage;
                return std::nullopt;
            }
            options.jobs = *jobs;
        } else {
            err << "chat_protocol_lint: unknown option " << *arg << "\n" << kUsage;
            return std::nullopt;
        }
    }
    if (options.files.empty()) options.files.push_back("-");
    return options;
}

// False when the file cannot be opened or read; the reason goes to `err`, after the reports of the lines
// before it, as with one thread.
bool lint_file(const std::string& name, std::istream& standard_input, Linter& linter, std::ostream& err) {
    const auto fail = [&](std::string_view what, std::string_view reason) {
        linter.drain();
        err << "chat_protocol_lint: " << what << " " << name << ": " << reason << "\n";
        return false;
    };
    try {
        if (name == "-") {
            linter.lint(standard_input, name);
            return true;
        }
        platform::InputFile file;
        if (const auto error = file.open(platform::path_from_utf8(name))) return fail("cannot open", error.message());
        std::istream stream(&file);
        linter.lint(stream, name);
        return true;
    } catch (const std::ios_base::failure& failure) {
        return fail("cannot read", failure.code().message());
    }
}

}  // namespace

int run_lint(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    const auto options = parse_arguments(args, err);
    if (!options) return 2;
    if (options->help) {
        out << kUsage;
        return 0;
    }
    Linter linter(out, options->quiet, options->jobs);
    bool all_read = true;
    for (const auto& file : options->files) all_read = lint_file(file, in, linter, err) && all_read;
    const Tally tally = linter.drain();
    out << tally.events << " events, " << tally.refused << " refused\n" << std::flush;
    if (!all_read) return 2;
    return tally.refused > 0 ? 1 : 0;
}

}  // namespace morva::lint
