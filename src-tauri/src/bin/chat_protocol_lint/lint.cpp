#include "bin/chat_protocol_lint/lint.hpp"

#include <algorithm>
#include <charconv>
#include <istream>
#include <ostream>
#include <thread>

#include "bin/chat_protocol_lint/linter.hpp"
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

// Enough of the parser's message to place the fault; it echoes the bytes last read, which can be long.
constexpr std::size_t kMaxParserMessageBytes = 256;

std::string printable(std::string message) {
    if (message.size() > kMaxParserMessageBytes) {
        message.resize(kMaxParserMessageBytes);
        message += "...";
    }
    if (!json::is_valid_utf8(message)) {
        const auto non_ascii = [](char c) { return static_cast<unsigned char>(c) >= 0x80; };
        std::replace_if(message.begin(), message.end(), non_ascii, '?');
    }
    return message;
}

// "[json.exception.parse_error.101] parse error at ..." without the identifier.
std::string parser_message(const json::Json::exception& error) {
    std::string_view text = error.what();
    if (const auto end = text.find("] "); text.starts_with("[json.exception.") && end != text.npos) {
        text.remove_prefix(end + 2);
    }
    return printable(std::string(text));
}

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

// The position of the quote that closes the string opened at `open`, or the end of the text. Searching
// for quotes keeps the depth scan cheap on long texts; a quote is escaped when an odd number of
// backslashes precede it.
std::size_t string_end(std::string_view text, std::size_t open) {
    for (std::size_t quote = open;;) {
        quote = text.find('"', quote + 1);
        if (quote == text.npos) return text.size();
        std::size_t backslashes = 0;
        while (text[quote - 1 - backslashes] == '\\') ++backslashes;
        if (backslashes % 2 == 0) return quote;
    }
}

// What parse_json refuses before its parser sees the text.
std::optional<std::string> refused_unparsed(std::string_view text) {
    if (nests_deeper_than(text, kMaxDepth)) return "nested deeper than " + std::to_string(kMaxDepth) + " levels";
    // The parser takes a NUL byte for the end of the text and would ignore whatever follows it; JSON text
    // holds no raw control characters but white space, in strings or out.
    if (const auto nul = text.find('\0'); nul != text.npos) {
        return "parse error at line 1, column " + std::to_string(nul + 1) + ": NUL byte is not allowed in JSON text";
    }
    return std::nullopt;
}

// The same parser as parse_json's, keeping nothing but its first error.
class SyntaxCheck : public json::Json::json_sax_t {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return true; }
    bool key(string_t&) override { return true; }
    bool end_object() override { return true; }
    bool start_array(std::size_t) override { return true; }
    bool end_array() override { return true; }
    bool parse_error(std::size_t, const std::string&, const json::Json::exception& error) override {
        error_ = parser_message(error);
        return false;
    }

    // parse_json's message for text that it refuses, without building a tree or throwing.
    static std::optional<std::string> error_in(std::string_view text) {
        if (auto refusal = refused_unparsed(text)) return refusal;
        SyntaxCheck check;
        json::Json::sax_parse(text.data(), text.data() + text.size(), &check);
        return std::move(check.error_);
    }

private:
    std::optional<std::string> error_;
};

}  // namespace

bool nests_deeper_than(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '"') {
            i = string_end(text, i);
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::optional<std::string> parse_json(std::string_view text, json::Json& out) {
    if (auto refusal = refused_unparsed(text)) return refusal;
    try {
        out = json::Json::parse(text.data(), text.data() + text.size());
    } catch (const json::Json::exception& error) {  // a syntax error, or a number beyond double's range
        return parser_message(error);
    }
    return std::nullopt;
}

std::optional<std::string> check_line_with_reader(std::string_view line) {
    json::Json value;
    if (auto error = parse_json(line, value)) return "invalid JSON: " + *error;
    auto result = chat::protocol::read_chat_protocol_event(value);
    if (result.event) return std::nullopt;
    return std::move(result.error);
}

std::optional<std::string> LineChecker::check(std::string_view line) {
    auto verdict = fast_.check(line);
    if (verdict.decided) return std::move(verdict.refusal);
    // Mostly text that is not JSON: its message costs less without a tree to build and an exception to throw.
    if (auto error = SyntaxCheck::error_in(line)) return "invalid JSON: " + *error;
    return check_line_with_reader(line);
}

std::optional<std::string> check_line(std::string_view line) {
    thread_local LineChecker checker;
    return checker.check(line);
}

bool is_blank(std::string_view line) { return line.find_first_not_of(" \t\r\f\v") == line.npos; }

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
