#include "bin/chat_protocol_lint/lint.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <istream>
#include <ostream>

#include "chat/protocol/wire.hpp"
#include "platform/platform.hpp"

namespace morva::lint {
namespace {

constexpr std::string_view kUsage =
    "usage: chat_protocol_lint [--quiet] [FILE...]\n"
    "Checks chat protocol events, one JSON object a line, in each FILE (standard input when none or \"-\").\n"
    "Prints \"<file>:<line>: <message>\" for each refused event, then \"<N> events, <M> refused\".\n"
    "  --quiet  print only the summary\n"
    "  --help   print this text\n"
    "Exit status: 0 all accepted, 1 some refused, 2 usage error or unreadable file.\n";

// Enough of the parser's message to place the fault; it echoes the bytes last read, which can be long.
constexpr std::size_t kMaxParserMessageBytes = 256;

// Splits a stream into lines through one reused chunk. Takes whatever the stream has buffered, so a line is
// handled as soon as it arrives on a pipe.
class LineReader {
public:
    explicit LineReader(std::streambuf& source) : source_(source) {}

    // The next line without its '\n'; false at the end of the input. A line longer than kMaxLineBytes is
    // cut there with `too_long` set, and the rest of it is skipped.
    bool next(std::string& line, bool& too_long) {
        line.clear();
        too_long = false;
        bool started = false;
        while (begin_ < end_ || refill()) {
            started = true;
            const char* start = chunk_.data() + begin_;
            const auto* newline = static_cast<const char*>(std::memchr(start, '\n', end_ - begin_));
            const std::size_t length = newline ? std::size_t(newline - start) : end_ - begin_;
            too_long = too_long || line.size() + length > kMaxLineBytes;
            if (!too_long) line.append(start, length);
            begin_ += length + (newline ? 1 : 0);
            if (newline) return true;
        }
        return started;
    }

private:
    // Throws std::ios_base::failure when a file stream fails to read.
    bool refill() {
        using traits = std::char_traits<char>;
        if (traits::eq_int_type(source_.sgetc(), traits::eof())) return false;
        const std::streamsize buffered = std::max<std::streamsize>(source_.in_avail(), 1);
        begin_ = 0;
        end_ = std::size_t(source_.sgetn(chunk_.data(), std::min<std::streamsize>(buffered, chunk_.size())));
        return end_ > 0;
    }

    std::streambuf& source_;
    std::vector<char> chunk_ = std::vector<char>(std::size_t{1} << 16);
    std::size_t begin_ = 0;
    std::size_t end_ = 0;
};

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

// Keeps each report on one line: the reader's messages quote input strings, which may hold line breaks.
std::string one_line(std::string_view message) {
    std::string out;
    for (const char c : message) {
        if (static_cast<unsigned char>(c) >= 0x20) {
            out += c;
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out += escaped;
    }
    return out;
}

struct Options {
    bool quiet = false;
    bool help = false;
    std::vector<std::string> files;
};

// The options, or nothing once a usage error is reported.
std::optional<Options> parse_arguments(const std::vector<std::string>& args, std::ostream& err) {
    Options options;
    bool only_files = false;
    for (const auto& arg : args) {
        if (only_files || arg == "-" || !arg.starts_with("-")) {
            options.files.push_back(arg);
        } else if (arg == "--") {
            only_files = true;
        } else if (arg == "--quiet") {
            options.quiet = true;
        } else if (arg == "--help") {
            options.help = true;
        } else {
            err << "chat_protocol_lint: unknown option " << arg << "\n" << kUsage;
            return std::nullopt;
        }
    }
    if (options.files.empty()) options.files.push_back("-");
    return options;
}

// False when the file cannot be opened or read; the reason goes to `err`.
bool lint_file(const std::string& name, std::istream& standard_input, std::ostream& out, std::ostream& err,
               bool quiet, Tally& tally) {
    try {
        if (name == "-") {
            lint_stream(standard_input, name, out, quiet, tally);
            return true;
        }
        platform::InputFile file;
        if (const auto error = file.open(platform::path_from_utf8(name))) {
            err << "chat_protocol_lint: cannot open " << name << ": " << error.message() << "\n";
            return false;
        }
        std::istream stream(&file);
        lint_stream(stream, name, out, quiet, tally);
        return true;
    } catch (const std::ios_base::failure& failure) {
        err << "chat_protocol_lint: cannot read " << name << ": " << failure.code().message() << "\n";
        return false;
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

void lint_stream(std::istream& in, std::string_view name, std::ostream& out, bool quiet, Tally& tally) {
    LineReader reader(*in.rdbuf());
    std::string line;
    bool too_long = false;
    for (std::uint64_t number = 1; reader.next(line, too_long); ++number) {
        if (!too_long && is_blank(line)) continue;
        ++tally.events;
        auto message = too_long ? "line longer than " + std::to_string(kMaxLineBytes) + " bytes" : check_line(line);
        if (!message) continue;
        ++tally.refused;
        if (!quiet) out << name << ':' << number << ": " << one_line(*message) << '\n';
    }
}

int run_lint(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    const auto options = parse_arguments(args, err);
    if (!options) return 2;
    if (options->help) {
        out << kUsage;
        return 0;
    }
    Tally tally;
    bool all_read = true;
    for (const auto& file : options->files) {
        all_read = lint_file(file, in, out, err, options->quiet, tally) && all_read;
    }
    out << tally.events << " events, " << tally.refused << " refused\n" << std::flush;
    if (!all_read) return 2;
    return tally.refused > 0 ? 1 : 0;
}

}  // namespace morva::lint
