// chat_protocol_lint: its report lines, summary and exit statuses, and its behaviour on hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "corpus/random_events.hpp"
#include "lint/line_reader.hpp"
#include "lint/lint.hpp"
#include "lint/formats/formats.hpp"
#include "lint/linter.hpp"
#include "lint/rules.hpp"
#include "lint/report.hpp"
#include "text/safe_text.hpp"
#include "lint/statistics.hpp"
#include "json/json.hpp"
#include "json/utf8.hpp"
#include "platform/platform.hpp"
#include "support/gzip.hpp"
#include "support/lint_in_memory.hpp"
#include "support/system.hpp"
#include "support/texts.hpp"

using namespace morva::lint;
using morva::testing::arrays_nested;
using morva::testing::gzip;
using morva::testing::kNonCanonical;
using morva::testing::kOtherVersion;
using morva::testing::lint;
using morva::testing::objects_nested;
using morva::testing::run_event;
using morva::testing::run_program;
using morva::testing::TextSink;
using morva::testing::TextSource;
using morva::testing::versioned;
namespace fs = std::filesystem;
namespace platform = morva::platform;

namespace {

// A line refused as not JSON.
const Refusal kNotJson{.message = "invalid JSON: x", .placed = false, .code = RefusalCode::InvalidJson};

// How a report shows kExtraMember's refusal: the message, then where and why.
const std::string kExtraMemberRefusal =
    std::string(kNonCanonical).append(" (at /unexpected: not a member of a run_started event)");

// The seq text is spliced into the event unparsed, so callers can put any JSON text in its place:
// thirty or four hundred nines, "1e999999", a 100000-digit fraction, or even `1,"seq":2,"seq":3`,
// which adds repeated members after it (StrictJsonRefusesRepeatedNamesOnlyWhenAsked).
std::string run_started_with_seq(std::string_view seq) { return run_event("run_started", R"(,"recovery":null)", seq); }

// The baseline line, a run_started event with seq 1 that the checker accepts. Several tests tell
// accepted lines by starts_with(kAccepted), which still holds for kAccepted followed by "\r".
const std::string kAccepted = run_started_with_seq("1");
// The same event with one member its variant does not have: refused as non-canonical, with the
// pointer /unexpected, and reported at the column of that member name's opening quote.
const std::string kExtraMember = run_event("run_started", R"(,"recovery":null,"unexpected":true)");

// How a text report goes on after "<file>:<line>" for kExtraMember: the column of the unknown member's name,
// then the refusal.
const std::string kExtraMemberReport =
    ":" + std::to_string(kExtraMember.find("\"unexpected\"") + 1) + ": " + kExtraMemberRefusal;

// A run event whose structuredContent, a free JSON value, carries `content`.
std::string prompt_event_with(const std::string& content) {
    // `content` becomes the raw text of structuredContent, so it must be one complete JSON value.
    // Tests put nested arrays, long strings or small arrays there, to reach depth or length inside
    // an event that is otherwise accepted.
    return run_event("user_prompt_requested", R"(,"toolCallId":"t","name":"ask","source":"builtin",)"
                                              R"("prompt":{"title":null,"questions":[]},"structuredContent":)" +
                                                  content);
}

// The column at which `text` starts in an ASCII line, as reports give it.
std::string column_of(std::string_view line, std::string_view text) { return std::to_string(line.find(text) + 1); }

// The column just past an ASCII line, where the parser of a line cut short stops.
std::string column_past(std::string_view line) { return std::to_string(line.size() + 1); }

// The message of a refused line, or nothing when it is accepted.
std::optional<std::string> message_of(std::string_view line) {
    // check_line is the one-line check that the reports rest on; an empty optional means the line
    // is accepted.
    auto refusal = check_line(line);
    if (!refusal) return std::nullopt;
    // The refusal is a local, so its message is moved out rather than copied.
    return std::move(refusal->message);
}

// Output that cannot be written, as on a full disk.
class FullSink : public Sink {
public:
    // Every write fails with no_space_on_device and keeps nothing, whatever is written, --help's
    // usage text included (OutputThatCannotBeWrittenEndsWithStatusTwo).
    std::error_code write(std::string_view) override { return std::make_error_code(std::errc::no_space_on_device); }
};

using Run = morva::testing::ProgramRun;

// What lint_stream gives back: the report text that reached the sink, and the tally that drain
// returned.
struct Linted {
    std::string reports;
    Tally tally;
};

// A format by its name.
std::unique_ptr<ReportFormat> format(std::string_view name) { return find_format(name)->make({}); }

// One entry's report in the format.
std::string report(std::string_view format_name, std::string_view file, std::uint64_t line, const Refusal& refusal,
                   std::optional<Location> location = std::nullopt, bool finding = false) {
    std::string out;
    // Each call makes a new format object with default options. The entry's fields go in the order
    // file, line, refusal, location, finding. find_format's result is dereferenced unchecked, so
    // format_name must name a format that exists.
    format(format_name)->append_entry(out, {file, line, refusal, location, finding});
    return out;
}

// Runs a Linter in process over one input, with the text format, default options and `jobs`
// threads, as the program does for a single file but without the summary line.
Linted lint_stream(const std::string& input, std::string_view name, unsigned jobs = 1) {
    TextSource in(input);
    TextSink out;
    const auto text = format("text");
    // The linter holds the format by reference, so `text` must outlive it; it stays in scope until
    // after drain.
    Linter linter(out, {}, *text, jobs);
    // lint returns the read error, if any; false means the input was read to its end.
    EXPECT_FALSE(linter.lint(in, name));
    // drain comes after lint and before out.text is read: it returns the tally, and the reports
    // are taken only once it has returned.
    const Tally tally = linter.drain();
    return {out.text, tally};
}

// A directory of input files of its own for each test.
class LintFiles : public ::testing::Test {
protected:
    // A random suffix keeps apart the directories of test processes running at once.
    void SetUp() override {
        std::random_device random;
        dir_ = fs::temp_directory_path() / ("lint-test-" + std::to_string(random()));
        fs::create_directories(dir_);
    }
    // remove_all also takes the nested directories and files some tests make inside dir_, such as
    // the long path of BinaryHoldsItsMemoryBudgetAtAnyNumberOfJobs.
    void TearDown() override { fs::remove_all(dir_); }

    // The file's name as the programs take and show it.
    std::string file(const std::string& name, const std::string& content) {
        const auto path = dir_ / platform::path_from_utf8(name);
        // Binary mode writes CR LF, byte 0x1A and NUL bytes unchanged. The stream is a temporary,
        // closed at the end of this statement, so the content is on disk before the name is
        // returned.
        std::ofstream(path, std::ios::binary) << content;
        // The UTF-8 form, as the programs take it on their command line.
        return platform::path_to_utf8(path);
    }
    // No test creates this file, so opening it fails.
    std::string missing_file() const { return platform::path_to_utf8(dir_ / "missing.ndjson"); }
    // A name as the lint shows it: escaped, a Windows path's backslashes among what is.
    static std::string shown(const std::string& name) {
        std::string out;
        // The same escaping the reports apply, so expected output matches names with control
        // characters, backslashes or bytes that are not UTF-8.
        morva::text::append_escaped(out, name);
        return out;
    }
    // The system's own description of a file that does not exist.
    std::string missing_file_error() const {
        // The message comes from really opening the missing file, so the expectations hold
        // whatever words this system uses for it.
        platform::Input input;
        return input.open(dir_ / "missing.ndjson").message();
    }

    // Made fresh in SetUp for each test and removed with all it holds in TearDown.
    fs::path dir_;
};

TEST(LintLine, AcceptsAndPassesOnTheReadersMessage) {
    EXPECT_EQ(message_of(kAccepted), std::nullopt);
    EXPECT_EQ(message_of(kAccepted + "\r"), std::nullopt);  // CRLF files
    EXPECT_EQ(message_of(kExtraMember), kNonCanonical);
    // An array has no scope member, so it is refused for the missing scope rather than for its
    // type.
    EXPECT_EQ(message_of("[1]"), "chat protocol scope is missing");
    // Scope names are compared exactly: "Run" is not "run".
    EXPECT_EQ(message_of(R"({"scope":"Run"})"), "unknown chat protocol scope");
}

// nests_deeper_than(text, limit) is true when brackets nest more than `limit` levels: "[[]]"
// reaches depth 2, which is not deeper than 2, while "[[[]]]" reaches 3. Brackets inside strings
// do not count, the empty text has depth 0, and after four stray closers "[[" still reaches only
// 2.
TEST(LintLine, DepthScanIgnoresBracketsInStrings) {
    struct Case {
        std::string text;
        std::size_t limit;
        bool deeper;
    };
    const Case cases[] = {
        {"[[]]", 2, false},
        {"[[[]]]", 2, true},
        {R"({"a":{"b":[]}})", 3, false},
        {R"({"a":{"b":[{}]}})", 3, true},
        {R"(["[[[[", "{{{{"])", 1, false},
        {R"(["\"[[[", "\\", []])", 1, true},  // an escaped quote does not end the string; "\\" does
        {R"(["\\\"[[["])", 1, false},          // an escaped backslash, then an escaped quote
        {"]]]][[", 2, false},                    // stray closers do not earn depth
        {"", 0, false},
    };
    for (const auto& c : cases) {
        // The streamed text and limit name the case that fails.
        EXPECT_EQ(nests_deeper_than(c.text, c.limit), c.deeper) << c.text << " with limit " << c.limit;
    }
}

// Each hostile line must come back as a refusal with a message, not end or stall the process; the
// 100000-deep cases are refused by the depth scan, before parsing.
TEST(LintLine, HostileInputIsRefusedNotFatal) {
    struct Case {
        std::string name;
        std::string line;
        std::string message_start;
    };
    // The depth limit's refusal, shared by the four nesting cases.
    const std::string deep_refusal = "invalid JSON: nested deeper than 128 levels";
    // Thirty nines are past u64, so the number is read as floating point and seq refuses that
    // type; four hundred are past even a double, and the parser refuses them as an overflow. The
    // 100000-digit fraction fits a double, so it too reaches seq as floating point.
    const Case cases[] = {
        {"deep arrays", arrays_nested(100000), deep_refusal},
        {"deep objects", objects_nested(100000), deep_refusal},
        {"deep arrays inside an event", prompt_event_with(arrays_nested(200)), deep_refusal},
        {"unclosed deep arrays", std::string(100000, '['), deep_refusal},
        {"integer beyond u64", run_started_with_seq(std::string(30, '9')), "invalid type: floating point"},
        {"integer beyond double", run_started_with_seq(std::string(400, '9')), "invalid JSON: number overflow"},
        {"exponent beyond double", run_started_with_seq("1e999999"), "invalid JSON: number overflow"},
        {"long negative integer", run_started_with_seq(std::string("-").append(100000, '1')),
         "invalid JSON: number overflow"},
        {"long fraction", run_started_with_seq("0." + std::string(100000, '1')), "invalid type: floating point"},
        {"invalid UTF-8 in a string", "{\"scope\":\"\xff\xfe\"}", "invalid JSON: "},
        {"truncated UTF-8 sequence", "{\"scope\":\"\xe4\xb8\"}", "invalid JSON: "},
        {"invalid UTF-8 outside strings", "\xc0\xaf", "invalid JSON: "},
        {"NUL in a string", std::string("{\"scope\":\"a\0b\"}", 15), "invalid JSON: "},
        {"NUL outside strings", std::string("{\0}", 3), "invalid JSON: "},
        {"NUL after a whole event", kAccepted + std::string("\0garbage", 8),
         "invalid JSON: NUL byte is not allowed in JSON text"},
        {"trailing garbage", kAccepted + "x", "invalid JSON: "},
        {"two documents", kAccepted + kAccepted, "invalid JSON: "},
    };
    // Whatever the line, the message must exist, begin as the case says, be valid UTF-8 even when
    // the line is not, and stay under 1000 bytes even when the line is 100000 bytes long.
    for (const auto& c : cases) {
        const auto message = message_of(c.line);
        ASSERT_TRUE(message.has_value()) << c.name;
        EXPECT_TRUE(message->starts_with(c.message_start)) << c.name << ": " << *message;
        EXPECT_TRUE(morva::json::is_valid_utf8(*message)) << c.name;
        EXPECT_LT(message->size(), 1000u) << c.name;
    }
    // The NUL byte's place is the report's column.
    EXPECT_EQ(lint({}, kAccepted + std::string("\0garbage\n", 9)).out,
              "-:1:" + column_past(kAccepted) + ": invalid JSON: NUL byte is not allowed in JSON text\n"
              "1 event, 1 refused\n");
}

// Nested kMaxDepth - 1 levels as structuredContent, beneath the event's own object: not refused,
// whereas arrays_nested(200) in the same place is (HostileInputIsRefusedNotFatal).
TEST(LintLine, NestingUpToTheLimitIsNotRefusedForDepth) {
    EXPECT_EQ(message_of(prompt_event_with(arrays_nested(kMaxDepth - 1))), std::nullopt);
    EXPECT_EQ(message_of(prompt_event_with(objects_nested(kMaxDepth - 1))), std::nullopt);
}

// The parser's message without its exception's id, and without its position: the report's column gives that.
TEST(LintLine, ParserMessageLeavesThePositionToTheColumn) {
    // "tru" is an invalid literal; the parser stops at the "}" after it, where the report's column
    // points.
    const std::string line = R"({"scope": tru})";
    const auto message = message_of(line);
    ASSERT_TRUE(message.has_value());
    EXPECT_EQ(*message, "invalid JSON: syntax error while parsing value - invalid literal; last read: "
                        "'\"scope\": tru}'");
    EXPECT_EQ(message->find("json.exception"), std::string::npos) << *message;
    EXPECT_EQ(message->find("line 1"), std::string::npos) << *message;
    // Through the program, the column is that of the "}", the message follows unchanged, then the
    // summary.
    EXPECT_EQ(lint({}, line).out, "-:1:" + column_of(line, "}") + ": " + *message + "\n1 event, 1 refused\n");
}

TEST(LintLine, LongParserMessagesAreCut) {
    // The parser echoes the whole token it last read.
    std::string line = "\"";
    line.append(100000, 'a').append("\x01\"");  // not built with operator+, where GCC 12 warns falsely
    // The 0x01 control byte inside the string makes the 100000-character token invalid; the
    // message that quotes it must still be cut under 400 bytes.
    const auto message = message_of(line);
    ASSERT_TRUE(message.has_value());
    EXPECT_LT(message->size(), 400u);
}

TEST(LintLine, BlankLines) {
    // Space, tab and CR, alone or mixed, and the empty line are blank: such lines are skipped,
    // neither counted nor reported (StatusAndSummary).
    for (const std::string blank : {"", " ", "\t \r", "\r"}) EXPECT_TRUE(is_blank(blank)) << '"' << blank << '"';
    // A form feed or a vertical tab is not JSON's white space: refused as is "\f{}".
    for (const std::string text : {"x", " {} ", "\f", "\v", " \f\t\r", "\v\v"}) {
        EXPECT_FALSE(is_blank(text)) << text;
    }
    // A NUL byte is not blank, so a line of one NUL is checked and refused.
    EXPECT_FALSE(is_blank(std::string(1, '\0')));
    EXPECT_EQ(message_of("\f"), message_of("\f{}"));
    // A vertical tab is refused by the parser, not skipped.
    EXPECT_TRUE(message_of("\v")->starts_with("invalid JSON: ")) << *message_of("\v");
}

TEST(LintStream, ReportsRefusedLinesByPhysicalLineNumber) {
    const std::string input = kAccepted + "\n\n   \n" + kExtraMember + "\n{\"a\":\n" + kAccepted;  // no final '\n'
    const auto linted = lint_stream(input, "events.ndjson");
    // The cut-off object is refused at the column just past its text, where its input ended.
    EXPECT_EQ(linted.reports, "events.ndjson:4" + kExtraMemberReport + "\nevents.ndjson:5:" + column_past("{\"a\":") +
                                  ": invalid JSON: syntax error while parsing value - unexpected end of input; "
                                  "expected '[', '{', or a literal\n");
    EXPECT_EQ(linted.tally[Counted::Events], 4u);
    EXPECT_EQ(linted.tally[Counted::Refused], 2u);
}

TEST(LintStream, ControlCharactersInMessagesAreEscaped) {
    // The reader quotes the unknown tag as decoded, line break included.
    const std::string input = versioned(R"({"scope":"conversation","protocolVersion":$V,"conversationId":"c","revision":1,)"
                              R"("type":"a\nb\u0001"})");
    EXPECT_EQ(lint_stream(input, "-").reports,
              "-:1:" + column_of(input, "\"type\"") + ": unknown variant `a\\u000ab\\u0001`, expected one of `title_updated`, `context_updated`, "
              "`todo_updated`, `plan_updated`, `goal_updated` (at /type)\n");
}

TEST(LintStream, LineLongerThanTheLimitIsRefusedUnparsed) {
    // A valid event whose delta pushes it past the limit, then an ordinary line that must still be read.
    const std::string huge =
        run_event("text_delta", std::string(R"(,"segment":null,"delta":")").append(kMaxLineBytes, 'a').append("\""));
    const auto linted = lint_stream(huge + "\n" + kExtraMember + "\n", "-");
    // No column for the line that is not read.
    EXPECT_EQ(linted.reports, "-:1: line longer than " + std::to_string(kMaxLineBytes) + " bytes\n-:2" +
                                 kExtraMemberReport + "\n");
    EXPECT_EQ(linted.tally[Counted::Events], 2u);
}

TEST(LintStream, LinesSpanningReadChunksAreWhole) {
    // Lines longer than the reader's 64 KiB chunk, crossing its boundaries at different offsets.
    std::string input;
    // Sizes at and around 65536, wrapped in the event, end the lines at different offsets from a
    // chunk boundary; the 200000 one spans several chunks.
    for (std::size_t size : {65535u, 65536u, 65537u, 200000u}) {
        input += prompt_event_with('"' + std::string(size, 'x') + '"') + "\n";
    }
    const auto linted = lint_stream(input, "-");
    // Every line is accepted, so a line split or joined at a chunk boundary would show up as a
    // report.
    EXPECT_EQ(linted.reports, "");
    EXPECT_EQ(linted.tally[Counted::Events], 4u);
}

// Output that another thread may wait for.
class WatchedOutput : public Sink {
public:
    // The text is appended under the lock and waiters are woken after it is released, so a woken
    // waiter can take the mutex at once.
    std::error_code write(std::string_view bytes) override {
        {
            std::lock_guard lock(mutex_);
            text_.append(bytes);
        }
        shown_.notify_all();
        return {};
    }

    // Waits up to ten seconds until `lines` lines show; false when they do not.
    bool wait_for_lines(std::size_t lines) {
        // The predicate counts every '\n' written so far; it is checked again on each notify and
        // on spurious wake-ups, and wait_for returns false if it still fails after ten seconds.
        std::unique_lock lock(mutex_);
        return shown_.wait_for(lock, std::chrono::seconds(10),
                               [&] { return std::size_t(std::count(text_.begin(), text_.end(), '\n')) >= lines; });
    }

    // A copy taken under the lock, since the linter's threads may still be writing.
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

private:
    std::mutex mutex_;
    std::condition_variable shown_;
    std::string text_;
};

// Input that hands out one line at a time, as someone typing: before the next line it waits until the output
// shows a report for every line so far, and it ends there if one does not come.
class PacedInput : public Source {
public:
    // Holds the lines to hand out and the output whose report lines gate them.
    PacedInput(std::vector<std::string> lines, WatchedOutput& output) : lines_(std::move(lines)), output_(output) {}

    // A read of zero bytes without an error is the end of the input: once every line has gone out,
    // or when the reports for the lines so far do not come within the wait. Before handing out
    // line n + 1 it waits for n report lines, which fits this test because every line it is given
    // is refused and gives exactly one report line.
    std::error_code read(char* data, std::size_t size, std::size_t& count) override {
        count = 0;
        if (next_ == lines_.size() || (next_ > 0 && !output_.wait_for_lines(next_))) return {};
        // The newline is added so the linter gets a whole line in one read.
        const std::string line = lines_[next_++] + "\n";
        // Each line goes out in a single read, so it must fit in `size` bytes; the lines used here
        // are short.
        count = line.copy(data, size);
        return {};
    }

private:
    std::vector<std::string> lines_;
    WatchedOutput& output_;
    // The index of the next line to hand out, which is also how many have gone out.
    std::size_t next_ = 0;
};

TEST(LintStream, ReportsALineBeforeTheNextOneArrives) {
    for (const unsigned jobs : {1u, 2u}) {
        WatchedOutput output;
        PacedInput typed({"[1]", kExtraMember, "[2]"}, output);
        const auto text = format("text");
        Linter linter(output, {}, *text, jobs);
        EXPECT_FALSE(linter.lint(typed, "-"));
        linter.drain();
        const std::string no_scope = ":1: chat protocol scope is missing (at /scope)\n";  // the whole array
        EXPECT_EQ(output.text(), "-:1" + no_scope + "-:2" + kExtraMemberReport + "\n-:3" + no_scope)
            << jobs << " jobs";
    }
}

// A batch whose reports outgrow its share of the budget prints them before it is checked to its end, once it is
// first in line: the reports, SARIF's separators among them, come out as with one thread.
TEST(LintStream, ReportsPrintedEarlyKeepTheirOrder) {
    std::string name;  // each report shows it as 24 KB
    // Each pair is byte 0xC2 and then one of 0x80 to 0x9F, a C1 control that the reports show
    // escaped.
    for (int i = 0; i < 4000; ++i) name.append(1, '\xc2').append(1, char(0x80 + i % 32));
    std::string input;
    // Line i is kAccepted when i is a multiple of 3 and "{}" otherwise, so 1000 of the 1500 lines
    // are refused, each report carrying the long name.
    for (int i = 0; i < 1500; ++i) input += i % 3 ? "{}\n" : kAccepted + "\n";
    const auto output = [&](std::string_view format_name, unsigned jobs) {
        // Pieces of 4096 bytes, as a pipe would give the input.
        TextSource in(input, 4096);
        TextSink out;
        const auto written = format(format_name);
        // begin writes before the linter does and end after drain, with the tally and the
        // statistics the linter kept, so SARIF's opening and closing frame the results.
        written->begin(out.text);
        Linter linter(out, {.statistics = true}, *written, jobs);
        EXPECT_FALSE(linter.lint(in, name));
        const Tally tally = linter.drain();
        std::string end;
        written->end(end, {tally, DocumentKind::Event, &linter.statistics()});
        return out.text + end;
    };
    for (const std::string format_name : {"text", "sarif"}) {
        const auto one = output(format_name, 1);
        // Four threads must give, byte for byte, what one thread gives.
        EXPECT_TRUE(output(format_name, 4) == one) << format_name;
        if (format_name != "sarif") continue;
        const auto results = morva::json::parse(one)["runs"][0]["results"];
        ASSERT_EQ(results.size(), 1000u);
        for (std::size_t i = 0; i < results.size(); ++i) {
            const auto line = results[i]["locations"][0]["physicalLocation"]["region"]["startLine"];
            ASSERT_EQ(line, i / 2 * 3 + i % 2 + 2) << i;
        }
    }
}

TEST(LintStream, AFailedReadEndsTheInputAfterTheLinesBeforeIt) {
    // Hands out the text as TextSource does, then fails with io_error where TextSource would
    // report the end.
    class FailingSource : public TextSource {
    public:
        using TextSource::TextSource;
        std::error_code read(char* data, std::size_t size, std::size_t& count) override {
            // A TextSource error, or any bytes read, passes through unchanged; only the end of the
            // text turns into the failure.
            if (const auto error = TextSource::read(data, size, count); error || count > 0) return error;
            return std::make_error_code(std::errc::io_error);
        }
    };
    FailingSource in("[1]\n" + kExtraMember);  // the last line is cut off by the failure
    TextSink out;
    const auto text = format("text");
    Linter linter(out, {}, *text, 1);
    // lint returns the read error itself rather than treating it as the end.
    EXPECT_EQ(linter.lint(in, "-"), std::errc::io_error);
    // Only "[1]", whose newline came before the failure, is counted and reported.
    EXPECT_EQ(linter.drain()[Counted::Events], 1u);
    EXPECT_EQ(out.text, "-:1:1: chat protocol scope is missing (at /scope)\n");
}

TEST(LintReport, TextAndJsonLines) {
    struct Case {
        std::string name;
        std::string format;
        std::string file;
        Refusal refusal;
        std::string line;
    };
    // A Refusal written as {message, pointer, ...} is placed at that pointer. With placed false
    // there is no "(at ...)" part and no "pointer" member; an empty pointer is the root. With no
    // code the rule is "refused". JSON members come in name order, and a file name that is not
    // UTF-8 gets U+FFFD in JSON.
    const Case cases[] = {
        {"text", "text", "events.ndjson", {"missing field `groupId`", "/recovery/groupId"},
         "events.ndjson:12: missing field `groupId` (at /recovery/groupId)\n"},
        {"text without a place", "text", "-", {.message = "invalid JSON: x", .placed = false},
         "-:12: invalid JSON: x\n"},
        {"text at the root", "text", "-", {"invalid type: sequence, expected struct ChatSyncResult", ""},
         "-:12: invalid type: sequence, expected struct ChatSyncResult (at the root)\n"},
        {"control characters everywhere", "text", "a\nb\x01.ndjson", {"m\r", "/k\n"},
         "a\\u000ab\\u0001.ndjson:12: m\\u000d (at /k\\u000a)\n"},
        {"json", "json", "a\n\"b\".ndjson",
         {.message = "missing field `id`", .pointer = "/tool/id", .code = RefusalCode::MissingField},
         R"({"file":"a\n\"b\".ndjson","kind":"refused","line":12,"message":"missing field `id`",)"
         R"("pointer":"/tool/id","rule":"missing-field"})" "\n"},
        {"json without a place", "json", "-", kNotJson,
         R"({"file":"-","kind":"refused","line":12,"message":"invalid JSON: x","rule":"invalid-json"})" "\n"},
        {"json at the root", "json", "-", {"m", ""},
         R"({"file":"-","kind":"refused","line":12,"message":"m","pointer":"","rule":"refused"})" "\n"},
        {"json, a name that is not UTF-8", "json", "Zo\xeb.ndjson", {.message = "m", .placed = false},
         R"({"file":"Zo)" "\ufffd" R"(.ndjson","kind":"refused","line":12,"message":"m","rule":"refused"})" "\n"},
        {"text with a reason", "text", "-", {"m", "/recovery", "left out; written as null"},
         "-:12: m (at /recovery: left out; written as null)\n"},
        {"text with a hint", "text", "-", {"m", "/type", "", "tool_updated"},
         "-:12: m (at /type; did you mean `tool_updated`?)\n"},
        {"text with both", "text", "-", {"m", "/extraInf", "not a member of a run_started event", "extraInfo"},
         "-:12: m (at /extraInf: not a member of a run_started event; did you mean `extraInfo`?)\n"},
        {"text, a hint escaped", "text", "-", {"m", "/a", "", "a\x1b"},
         "-:12: m (at /a; did you mean `a\\u001b`?)\n"},
        {"json with both", "json", "-", {"m", "/a\nb", "r\x01", "h"},
         R"({"file":"-","hint":"h","kind":"refused","line":12,"message":"m","pointer":"/a\nb","reason":"r\u0001",)"
         R"("rule":"refused"})" "\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(report(c.format, c.file, 12, c.refusal), c.line) << c.name;
    }
    std::string summary;
    // The JSON summary line names the counts this tally holds: five events, two refused.
    format("json")->end(summary, {Tally{{5, 0, 0, 2}}, DocumentKind::Event, nullptr});
    EXPECT_EQ(summary, "{\"events\":5,\"refused\":2}\n");
}

// What each format makes of one entry: its column, its rule and kind, and the escaping that each needs.
TEST(LintReport, EachFormatsEntry) {
    struct Case {
        std::string name;
        std::string format;
        std::string file;
        Refusal refusal;
        std::optional<Location> location;
        std::string line;
        bool finding = false;
    };
    // Two refusals the cases share: one of the reader, and one finding whose reason names another
    // line.
    const Refusal missing{.message = "missing field `id`", .pointer = "/tool/id", .code = RefusalCode::MissingField};
    const Refusal repeated{
        .message = "event repeated", .pointer = "/seq", .reason = "line 2 has it", .code = RefusalCode::EventRepeated};
    // Location{5, 9} is a column and an end column: text, JSON and GitHub show only the first,
    // SARIF both. A finding turns JSON's kind into "incoherent"; text and GitHub lines look the
    // same either way. In a GitHub command, ':', ',' and '%' in the file property become %3A, %2C
    // and %25, while the message escapes only '%'.
    const Case cases[] = {
        {"text with a column", "text", "events.ndjson", missing, Location{5, 9},
         "events.ndjson:12:5: missing field `id` (at /tool/id)\n"},
        {"text, no column found", "text", "events.ndjson", missing, std::nullopt,
         "events.ndjson:12: missing field `id` (at /tool/id)\n"},
        {"text, a finding of the capture's coherence", "text", "-", repeated, Location{40, 41},
         "-:12:40: event repeated (at /seq: line 2 has it)\n", true},
        {"json with a column", "json", "-", missing, Location{5, 9},
         R"({"column":5,"file":"-","kind":"refused","line":12,"message":"missing field `id`","pointer":"/tool/id",)"
         R"("rule":"missing-field"})" "\n"},
        {"json, no column found", "json", "-", missing, std::nullopt,
         R"({"file":"-","kind":"refused","line":12,"message":"missing field `id`","pointer":"/tool/id",)"
         R"("rule":"missing-field"})" "\n"},
        {"json, a finding of the capture's coherence", "json", "-", repeated, Location{40, 41},
         R"({"column":40,"file":"-","kind":"incoherent","line":12,"message":"event repeated","pointer":"/seq",)"
         R"("reason":"line 2 has it","rule":"event-repeated"})" "\n", true},
        {"github", "github", "events.ndjson", missing, Location{5, 9},
         "::error file=events.ndjson,line=12,col=5,title=missing-field::missing field `id` (at /tool/id)\n"},
        {"github without a column", "github", "-", kNotJson, std::nullopt,
         "::error file=-,line=12,title=invalid-json::invalid JSON: x\n"},
        {"github, a finding of the capture's coherence", "github", "-", repeated, std::nullopt,
         "::error file=-,line=12,title=event-repeated::event repeated (at /seq: line 2 has it)\n", true},
        {"github, what the runner reads as its own", "github", "a:b,c%d\ne.ndjson",
         {"m%, :", "/k\r", "r", "h"}, Location{1, 2},
         "::error file=a%3Ab%2Cc%25d\\u000ae.ndjson,line=12,col=1,title=refused::m%25, : (at /k\\u000d: r; did you "
         "mean `h`?)\n"},
        {"github, text that acts on a terminal", "github", "-",
         {.message = "unknown field `a\u202eb`, expected `c`",
          .pointer = "/a\u202eb",
          .code = RefusalCode::UnknownField},
         std::nullopt,
         "::error file=-,line=12,title=unknown-field::unknown field `a\\u202eb`, expected `c` (at /a\\u202eb)\n"},
    };
    for (const auto& c : cases) {
        // The location and finding flag go through to the entry as each case gives them.
        EXPECT_EQ(report(c.format, c.file, 12, c.refusal, c.location, c.finding), c.line) << c.name;
    }
}

// A SARIF result: its rule, and its place as editors and code scanning read it.
TEST(LintReport, SarifResultNamesItsRuleAndPlace) {
    struct Case {
        std::string name;
        std::string file;
        Refusal refusal;
        std::optional<Location> location;
        std::string rule;
        std::string uri;
        morva::json::Json region;
        std::string text;
    };
    // The URI percent-encodes the name's space, '#', '?', '%', ':' and the byte that is not UTF-8;
    // a region has its columns only when a Location is given.
    const Case cases[] = {
        {"a member, located", "events.ndjson",
         {.message = "missing field `id`", .pointer = "/tool/id", .code = RefusalCode::MissingField}, Location{5, 9},
         "missing-field",
         "events.ndjson", {{"startLine", 12}, {"startColumn", 5}, {"endColumn", 9}},
         "missing field `id` (at /tool/id)"},
        {"not JSON, not located", "-", kNotJson, std::nullopt, "invalid-json",
         "-", {{"startLine", 12}}, "invalid JSON: x"},
        {"a name to encode", "sub dir/a#b?c%d:e\xff.ndjson", {"m", ""}, std::nullopt, "refused",
         "sub%20dir/a%23b%3Fc%25d%3Ae%FF.ndjson", {{"startLine", 12}}, "m (at the root)"},
        {"a non-canonical sync answer", "-",
         {.message = "chat sync result contains unknown or non-canonical fields",
          .pointer = "/x",
          .reason = "not a member",
          .hint = "y",
          .code = RefusalCode::NonCanonical},
         std::nullopt,
         "non-canonical", "-", {{"startLine", 12}},
         "chat sync result contains unknown or non-canonical fields (at /x: not a member; did you mean `y`?)"},
        {"text that acts on a terminal", "-", {"m\x1b[31m", "/a"}, std::nullopt, "refused", "-",
         {{"startLine", 12}}, "m\\u001b[31m (at /a)"},
        {"a finding of the capture's coherence", "-",
         {.message = "another event has this sequence number",
          .pointer = "/seq",
          .reason = "line 3 has another event",
          .code = RefusalCode::SequenceNumberReused},
         Location{40, 41}, "sequence-number-reused", "-",
         {{"startLine", 12}, {"startColumn", 40}, {"endColumn", 41}},
         "another event has this sequence number (at /seq: line 3 has another event)"},
    };
    for (const auto& c : cases) {
        const std::string line = report("sarif", c.file, 12, c.refusal, c.location);
        // A result is written as a separating comma, then the object and a newline; the comma is
        // cut off to parse the object alone.
        ASSERT_TRUE(line.starts_with(",") && line.ends_with("}\n")) << line;
        const auto result = morva::json::parse(line.substr(1));
        EXPECT_EQ(result["ruleId"], c.rule) << c.name;
        // ruleIndex must index the rule with that id in rules().
        EXPECT_EQ(rules()[result["ruleIndex"].get<std::size_t>()].id, c.rule) << c.name;
        EXPECT_EQ(result["level"], "error") << c.name;
        EXPECT_EQ(result["message"]["text"], c.text) << c.name;
        const auto& place = result["locations"][0]["physicalLocation"];
        EXPECT_EQ(place["artifactLocation"]["uri"], c.uri) << c.name;
        // The whole region object is compared, so it may hold no members beyond those expected.
        EXPECT_EQ(place["region"], c.region) << c.name;
    }
}

// Each code has a rule of its own id (rules.cpp checks that each has one, at its index), and the reference lists
// them in the table's order.
TEST(LintRules, EachCodeHasARuleOfItsOwnAsTheReferenceListsThem) {
    std::set<std::string_view> ids;
    // insert's second is false for an id already seen, so a repeated id fails here.
    for (const auto& rule : rules()) EXPECT_TRUE(ids.insert(rule.id).second) << rule.id;
    std::string reference;
    // read_file returns an error code: false means the reference was read.
    ASSERT_FALSE(platform::read_file(fs::path(PROJECT_ROOT) / "docs/chat_protocol_lint.md", reference));
    const auto section = reference.find("\n## Rules\n");
    ASSERT_NE(section, reference.npos);
    // The section runs from its heading to the next "## " heading; when there is none, find gives
    // npos, and substr takes the rest of the text.
    const std::string_view rules_section = std::string_view(reference).substr(
        section, reference.find("\n## ", section + 1) - section);
    std::vector<std::string_view> listed;
    // Each table row that starts with "| `" names one rule: at + 4 skips the newline, the bar, the
    // space and the backtick, and the id runs to the next backtick.
    for (auto at = rules_section.find("\n| `"); at != rules_section.npos; at = rules_section.find("\n| `", at + 1)) {
        const auto id = rules_section.substr(at + 4);
        listed.push_back(id.substr(0, id.find('`')));
    }
    std::vector<std::string_view> table;
    for (const auto& rule : rules()) table.push_back(rule.id);
    // The reference must list every id, in the table's order, and no others.
    EXPECT_EQ(listed, table);
}

// Each producer's refusals come under their rule, whether the refusals are put in words (the reports) or not
// (--quiet with --ignore alone, which tells them by their code).
TEST(LintRules, EachProducersRefusalsComeUnderTheirRule) {
    // A sync answer whose runs and missingRunIds members hold the given texts.
    const auto answer = [](const std::string& runs, std::string_view missing = "") {
        return versioned(R"({"protocolVersion":$V,"conversationRevision":0,"missingRunIds":[)") + std::string(missing) +
               R"(],"runs":[)" + runs + "]}";
    };
    // One "events" entry of a sync answer, for the run, claiming seq 1 through 3.
    const auto events = [](std::string_view run, const std::string& listed) {
        return R"({"kind":"events","runId":")" + std::string(run) + R"(","fromSeq":1,"throughSeq":3,"events":[)" +
               listed + "]}";
    };
    // A snapshot whose status is "running" while it carries a terminal run_completed, for
    // snapshot-status-disagrees.
    const std::string snapshot =
        versioned(R"({"kind":"snapshot","snapshot":{"protocolVersion":$V,"conversationId":"c","runId":"s","messageId":"m",)"
        R"("lastSeq":4,"baseRevision":0,"recovery":null,"status":"running","content":"","reasoning":"",)"
        R"("segments":[],"tools":[],"contextUsage":null,"subagents":[],"compaction":null,"todoState":null,)"
        R"("planState":null,"pendingInteractions":[],"warnings":[],"statusNote":null,)"
        R"("terminal":{"type":"run_completed","full":"done","conversationRevision":3}}})");
    // A conversation-scoped title_updated event at the given revision; two in falling order break
    // conversation-revision-goes-back under --coherence.
    const auto title = [](int revision) {
        return versioned(R"({"protocolVersion":$V,"scope":"conversation","conversationId":"c","revision":)") +
               std::to_string(revision) + R"(,"type":"title_updated","title":"t"})";
    };
    // kAccepted with the first occurrence of `from` replaced; `from` must occur in it, or find's
    // npos makes replace throw.
    const auto edited = [&](std::string_view from, std::string_view to) {
        std::string line = kAccepted;
        return line.replace(line.find(from), from.size(), to);
    };
    struct Case {
        std::string rule;
        std::string lines;
        std::vector<std::string> args = {};
    };
    // Each case breaks one rule once: seq 5 lies past the range's throughSeq 3, seq 2 before seq 1
    // is out of order, kAccepted's run "r" listed under run "a" is an event of another run, and
    // "a" both missing and answered breaks run-missing-and-answered.
    const Case cases[] = {
        {"too-deep", arrays_nested(200)},
        {"invalid-json", R"({"a":)"},
        {"invalid-type", edited(R"("seq":1)", R"("seq":"1")")},
        {"invalid-value", edited(R"("seq":1)", R"("seq":-1)")},
        {"unknown-variant", edited("run_started", "run_startd")},
        {"missing-field", edited(R"("runId":"r",)", "")},
        {"unknown-field", edited(R"("recovery":null)", R"("recovery":{"groupId":"g","groupSize":1,"armIndex":0,)"
                                                       R"("providerId":"p","model":"m","extra":1})")},
        {"version-mismatch", edited(versioned(R"("protocolVersion":$V)"), R"("protocolVersion":)" + kOtherVersion)},
        {"scope-missing", edited(R"("scope":"run",)", "")},
        {"unknown-scope", edited(R"("scope":"run")", R"("scope":"Run")")},
        {"invalid-run-scope", answer(events("r", title(1)))},
        {"non-canonical", kExtraMember},
        {"run-named-twice", versioned(R"({"protocolVersion":$V,"conversationId":"c","cursors":[{"runId":"a","lastSeq":1},)"
                            R"({"runId":"a","lastSeq":2}]})")},
        {"run-answered-twice", answer(events("a", "") + "," + events("a", ""))},
        {"run-missing-and-answered", answer(events("a", ""), R"("a")")},
        {"event-of-another-run", answer(events("a", kAccepted))},
        {"events-out-of-order", answer(events("r", run_started_with_seq("2") + "," + kAccepted))},
        {"event-outside-range", answer(events("r", run_started_with_seq("5")))},
        {"snapshot-status-disagrees", answer(snapshot)},
        {"event-repeated", kAccepted + "\n" + kAccepted, {"--coherence"}},
        {"conversation-revision-goes-back", title(2) + "\n" + title(1), {"--coherence"}},
        {"repeated-member", edited(R"("seq":1)", R"("seq":1,"seq":1)"), {"--strict-json"}},
    };
    for (const auto& c : cases) {
        // --kind any, so sync answers and requests are read as what their members say.
        std::vector<std::string> args = {"--kind", "any"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto reported = args;
        reported.insert(reported.end(), {"--format", "json"});
        // JSON reports give each entry's rule; the summary line has no "rule" and is skipped
        // below.
        const auto run = lint(reported, c.lines + "\n");
        std::istringstream reports(run.out);
        std::vector<std::string> found;
        for (std::string line; std::getline(reports, line);) {
            const auto report = morva::json::parse(line);
            if (report.contains("rule")) found.push_back(report["rule"]);
        }
        // Exactly one report, under the case's rule.
        EXPECT_EQ(found, std::vector<std::string>{c.rule}) << run.out;
        auto quiet = args;
        quiet.insert(quiet.end(), {"--quiet", "--ignore", c.rule});
        // With --quiet and --ignore alone no words are built, so the refusal's rule is told from
        // its code; ignoring it must leave status 0.
        EXPECT_EQ(lint(quiet, c.lines + "\n").status, 0) << c.rule;
    }
}

TEST(LintReport, TextShowsNothingThatActsOnATerminalOrReadsAsSomethingElse) {
    struct Case {
        std::string text;
        std::string shown;
    };
    const Case cases[] = {
        {"plain ASCII ~!", "plain ASCII ~!"},
        {"tab\tline\nnul" + std::string(1, '\0'), "tab\\u0009line\\u000anul\\u0000"},
        {"\x1b[31m", "\\u001b[31m"},                                   // C0: a terminal's escape
        {"del\x7f", "del\\u007f"},
        {"\xc2\x80 \xc2\x9b \xc2\x9f \xc2\xa0", "\\u0080 \\u009b \\u009f \xc2\xa0"},  // C1, then no-break space
        {"\u2028\u2029", "\\u2028\\u2029"},                             // line and paragraph separators
        {"\u202a\u202b\u202c\u202d\u202e", "\\u202a\\u202b\\u202c\\u202d\\u202e"},
        {"\u2066\u2067\u2068\u2069", "\\u2066\\u2067\\u2068\\u2069"},
        {"\u061c\u200e\u200f", "\\u061c\\u200e\\u200f"},                // the bidirectional marks
        {"\u2027\u202f", "\u2027\u202f"},                                // their neighbours show
        {"Zo\u00eb \u4e2d\u6587 \U0001F600", "Zo\u00eb \u4e2d\u6587 \U0001F600"},
        {"a\\u0009b", "a\\\\u0009b"},                                   // a backslash is escaped too
        {"\\", "\\\\"},
        {"\xff\xfe", "\\xff\\xfe"},                                     // bytes that are not UTF-8
        {"cut \xe4\xb8", "cut \\xe4\\xb8"},
        {"\xe4\xb8x", "\\xe4\\xb8x"},
        {"overlong \xc0\xaf \xe0\x80\xaf", "overlong \\xc0\\xaf \\xe0\\x80\\xaf"},
        {"surrogate \xed\xa0\x80", "surrogate \\xed\\xa0\\x80"},
        {"past U+10FFFF \xf4\x90\x80\x80", "past U+10FFFF \\xf4\\x90\\x80\\x80"},
        {"stray \x80", "stray \\x80"},
    };
    for (const auto& c : cases) {
        std::string shown;
        morva::text::append_escaped(shown, c.text);
        EXPECT_EQ(shown, c.shown);
    }
}

// The JSON report writes its strings itself: each as the JSON value's writer with append_json_line writes it, a
// character that needs escaping at every place in an eight-byte word and past its end.
TEST(LintReport, JsonStringsAreWrittenAsTheValueWriterWritesThem) {
    std::vector<std::string> texts = {"", "plain ASCII text of some length ~!", "\xff\xfe", "cut \xe4\xb8",
                                      "surrogate \xed\xa0\x80", "Zo\u00eb \u4e2d\u6587 \U0001F600 \u202e \ufeff"};
    std::string all_of_ascii;
    // Every ASCII byte, the controls included, in one string.
    for (int byte = 0; byte < 0x80; ++byte) all_of_ascii += static_cast<char>(byte);
    texts.push_back(all_of_ascii);
    // JSON's own escapes, C0 and DEL, an invisible character, and a byte that cannot begin UTF-8.
    const std::vector<std::string> specials = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "\u200b", "\xc0"};
    for (const auto& special : specials) {
        for (std::size_t at = 0; at < 18; ++at) texts.push_back(std::string(at, 'a') + special + std::string(9, 'b'));
    }
    for (const auto& text : texts) {
        std::string line;
        morva::text::append_json_line(line, morva::json::Json(text));
        // append_json_line ends the value with a newline; it is dropped so only the quoted string
        // is compared.
        line.pop_back();
        std::string written;
        morva::text::append_json_string(written, text);
        // Both writers must give the same bytes, invalid UTF-8 included.
        EXPECT_EQ(written, line) << text;
    }
}

// What shows nothing or acts on a terminal, and what shows, in a message as a text report and a JSON line show
// it (JSON's writer escapes C0 itself). A JSON line reads back as the same value.
TEST(LintReport, TextAndJsonShowEveryCharacterThatShowsNothingEscaped) {
    struct Case {
        std::string name;
        std::string message;
        std::string as_text;
        std::string as_json;  // inside the JSON string
    };
    const Case cases[] = {
        {"zero-width space", "run\u200bId", "run\\u200bId", "run\\u200bId"},
        {"joiners", "a\u200cb\u200dc", "a\\u200cb\\u200dc", "a\\u200cb\\u200dc"},
        {"word joiner", "a\u2060b", "a\\u2060b", "a\\u2060b"},
        {"soft hyphen", "a\u00adb", "a\\u00adb", "a\\u00adb"},
        {"byte order mark", "\ufeffa", "\\ufeffa", "\\ufeffa"},
        {"Mongolian vowel separator", "a\u180eb", "a\\u180eb", "a\\u180eb"},
        {"variation selectors", "\u2764\ufe0f \u845b\U000E0100 \u1820\u180b",
         "\u2764\\ufe0f \u845b\\U000e0100 \u1820\\u180b", "\u2764\\ufe0f \u845b\\udb40\\udd00 \u1820\\u180b"},
        {"a tag (Cf) beyond the BMP", "\U000E0041", "\\U000e0041", "\\udb40\\udc41"},
        {"private use", "\ue000 \U000F0000", "\\ue000 \\U000f0000", "\\ue000 \\udb80\\udc00"},
        {"unassigned", "\u0378 \ufdd0 \U0002FFFE", "\\u0378 \\ufdd0 \\U0002fffe", "\\u0378 \\ufdd0 \\ud87f\\udffe"},
        {"controls, a line separator, bidirectional controls",
         "esc\x1b del\x7f c1\xc2\x9b ls\u2028 rlo\u202e lrm\u200e",
         "esc\\u001b del\\u007f c1\\u009b ls\\u2028 rlo\\u202e lrm\\u200e",
         "esc\\u001b del\\u007f c1\\u009b ls\\u2028 rlo\\u202e lrm\\u200e"},
        {"kept: combining marks", "e\u0301 \u0915\u093f", "e\u0301 \u0915\u093f", "e\u0301 \u0915\u093f"},
        {"kept: emoji, CJK, a no-break space", "\U0001F600 \u4e2d\u6587\u00a0", "\U0001F600 \u4e2d\u6587\u00a0",
         "\U0001F600 \u4e2d\u6587\u00a0"},
        {"invalid UTF-8 (shown in JSON as U+FFFD)", "a\xff", "a\\xff", "a\ufffd"},
    };
    for (const auto& c : cases) {
        // Not placed, so each line holds the message alone.
        const Refusal refusal{.message = c.message, .placed = false};
        EXPECT_EQ(report("text", "-", 3, refusal), "-:3: " + c.as_text + "\n") << c.name;
        const std::string json_line = report("json", "-", 3, refusal);
        EXPECT_EQ(json_line, R"({"file":"-","kind":"refused","line":3,"message":")" + c.as_json +
                                 R"(","rule":"refused"})" "\n")
            << c.name;
        const std::string read_back = morva::json::parse(json_line)["message"];
        // The JSON line must read back as the message when that is valid UTF-8; the one case that
        // is not, "a\xff", reads back with U+FFFD in place of the byte.
        EXPECT_EQ(read_back, morva::json::is_valid_utf8(c.message) ? c.message : "a\ufffd") << c.name;
    }
}

TEST(LintLineReader, HoldsNoMoreThanTheLimitAndGivesBackAnOverLongLine) {
    constexpr std::size_t limit = 150000;  // a line of several read chunks
    TextSource in(std::string(limit, 'a') + "\n" + std::string(limit + 1, 'b') + "\nlast");
    // The reader holds at most `limit` bytes of one line.
    LineReader reader(in, limit);
    std::string longest;
    // A line of exactly the limit is read whole.
    EXPECT_EQ(reader.append_line(longest), LineReader::Line::Read);
    EXPECT_EQ(longest.size(), limit);
    EXPECT_LE(longest.capacity(), limit + 64) << "grown to the limit, not doubled past it (libc++ rounds up a little)";

    std::string text = "kept";
    // One byte over the limit: TooLong, and the caller's text is left as it was.
    EXPECT_EQ(reader.append_line(text), LineReader::Line::TooLong);
    EXPECT_EQ(text, "kept");
    EXPECT_LT(text.capacity(), 100u) << "the skipped line's memory is given back";
    // append_line appends, so "last", whose line has no final newline, follows "kept".
    EXPECT_EQ(reader.append_line(text), LineReader::Line::Read);
    EXPECT_EQ(text, "keptlast");
    // End once the input is spent.
    EXPECT_EQ(reader.append_line(text), LineReader::Line::End);
}

// A required member missing while the object holds one spelt nearly so: the report names that one, and is placed
// at it. Only a near miss that is no member of the table counts, and only one.
TEST(LintProgram, AMissingMemberNamesTheOneNearlySpeltThere) {
    // The envelope spells runId as runID, a near miss in another case.
    const std::string envelope = versioned(R"({"protocolVersion":$V,"scope":"run","conversationId":"c","runID":"r",)"
                                 R"("messageId":"m","seq":1,"baseRevision":0,"type":"run_started","recovery":null})");
    struct Case {
        std::string name, line;
        std::string spelt;  // the member that the report names and is placed at; empty: none, at the object
        std::string report;
    };
    const Case cases[] = {
        {"a member of the event's variant", run_event("text_delta", R"(,"detla":"x","segment":null)"), "detla",
         "missing field `delta` (at /delta; `detla` is there: did you mean `delta`?)"},
        {"a member of the envelope, in another case", envelope, "runID",
         "missing field `runId` (at /runId; `runID` is there: did you mean `runId`?)"},
        {"nothing near", run_event("text_delta", R"(,"words":"x","segment":null)"), "",
         "missing field `delta` (at /delta)"},
        {"two as near", run_event("text_delta", R"(,"detla":"x","deltx":"y","segment":null)"), "",
         "missing field `delta` (at /delta)"},
        {"one name twice, placed at the later", run_event("text_delta", R"(,"detla":"x","segment":null,"detla":"y")"),
         "detla\":\"y", "missing field `delta` (at /delta; `detla` is there: did you mean `delta`?)"},
    };
    for (const auto& c : cases) {
        // The column is that of the misspelt name's opening quote, or 1, the object, when none is
        // named. In the last case `spelt` takes in `":"y`, so find lands on the second "detla",
        // the one whose value is "y".
        const auto column = c.spelt.empty() ? 1 : c.line.find("\"" + c.spelt + "\"") + 1;
        EXPECT_EQ(lint({}, c.line + "\n").out,
                  "-:1:" + std::to_string(column) + ": " + c.report + "\n1 event, 1 refused\n")
            << c.name;
    }
    // In JSON, the name that is there and the missing one it stands for get members of their own.
    std::istringstream json_lines(lint({"--format", "json"}, cases[0].line + "\n").out);
    std::string first;
    std::getline(json_lines, first);
    const auto entry = morva::json::Json::parse(first);
    EXPECT_EQ(entry["misspelt"], "detla");
    EXPECT_EQ(entry["hint"], "delta");
}

TEST(LintProgram, StatusAndSummary) {
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
    };
    const std::string refused = "-:1" + kExtraMemberReport + "\n";
    // Status 0 when every event is accepted and 1 when any is refused; "1 event" is singular;
    // blank lines are no events, while form feeds and vertical tabs are events that are refused.
    const Case cases[] = {
        {"all accepted", {}, kAccepted + "\n" + kAccepted + "\n", 0, "2 events, 0 refused\n"},
        {"some refused", {"-"}, kExtraMember + "\n" + kAccepted + "\n", 1, refused + "2 events, 1 refused\n"},
        {"one event", {}, kAccepted + "\n", 0, "1 event, 0 refused\n"},
        {"quiet", {"--quiet"}, kExtraMember + "\n", 1, "1 event, 1 refused\n"},
        {"quiet after the file", {"-", "--quiet"}, kExtraMember + "\n", 1, "1 event, 1 refused\n"},
        {"empty input", {}, "", 0, "0 events, 0 refused\n"},
        {"blank lines only", {}, "\n \n\t\n", 0, "0 events, 0 refused\n"},
        {"form feeds and vertical tabs", {"--quiet"}, "\f\n\v\n \f\t\r\n", 1, "3 events, 3 refused\n"},
        {"empty input on four threads", {"--jobs", "4"}, "", 0, "0 events, 0 refused\n"},
        {"one thread", {"--jobs", "1", "-"}, kExtraMember + "\n" + kAccepted + "\n", 1,
         refused + "2 events, 1 refused\n"},
    };
    for (const auto& c : cases) {
        const auto run = lint(c.args, c.input);
        EXPECT_EQ(run.status, c.status) << c.name;
        EXPECT_EQ(run.out, c.out) << c.name;
        // No case writes to standard error.
        EXPECT_EQ(run.err, "") << c.name;
    }
}

TEST(LintProgram, KindsOfDocument) {
    // A sync answer and a sync request with nothing in them.
    const std::string answer = versioned(R"({"protocolVersion":$V,"conversationRevision":0,"missingRunIds":[],"runs":[]})");
    const std::string request = versioned(R"({"protocolVersion":$V,"conversationId":"c","cursors":[]})");
    // Four lines: an event, the answer, the request, and "[]", which no kind accepts.
    const std::string stream = kAccepted + "\n" + answer + "\n" + request + "\n[]\n";
    struct Case {
        std::vector<std::string> args;
        std::string out;
    };
    // With one kind, the three lines of other kinds are refused; with any, each line is read by
    // its own members, and only "[]" is refused, for its missing scope.
    const Case cases[] = {
        {{"--kind", "sync-result", "--quiet"}, "4 sync results, 3 refused\n"},
        {{"--kind", "sync-request", "--quiet"}, "4 sync requests, 3 refused\n"},
        {{"--kind", "event", "--quiet"}, "4 events, 3 refused\n"},
        {{"--kind", "any"},
         "-:4:1: chat protocol scope is missing (at /scope)\n2 events, 1 sync result, 1 sync request, 1 refused\n"},
        {{"--kind", "any", "--jobs", "3", "--quiet", "--format", "json"},
         R"({"events":2,"refused":1,"syncRequests":1,"syncResults":1})" "\n"},
        {{"--kind", "sync-result", "--format", "json"},
         R"({"column":)" + column_of(kAccepted, "\"baseRevision\"") +
             R"(,"file":"-","kind":"refused","line":1,"message":"unknown field `baseRevision`, expected one of )"
             R"(`protocolVersion`, `conversationRevision`, `missingRunIds`, `runs`","pointer":"/baseRevision",)"
             R"("rule":"unknown-field"})" "\n"
             R"({"column":)" + column_of(request, "\"conversationId\"") +
             R"(,"file":"-","kind":"refused","line":3,"message":"unknown field `conversationId`, expected one of )"
             R"(`protocolVersion`, `conversationRevision`, `missingRunIds`, `runs`","pointer":"/conversationId",)"
             R"("rule":"unknown-field"})" "\n"
             R"({"column":1,"file":"-","kind":"refused","line":4,"message":"invalid type: sequence, expected struct )"
             R"(ChatSyncResult","pointer":"","rule":"invalid-type"})" "\n"
             R"({"refused":3,"syncResults":4})" "\n"},
    };
    for (const auto& c : cases) {
        const auto run = lint(c.args, stream);
        EXPECT_EQ(run.out, c.out) << c.args[1];
        // Read as events, the sync answer says which kind reads it (see ALineOfAnotherKindSaysWhichKindReadsIt).
        EXPECT_EQ(run.err.empty(), c.args[1] != "event") << c.args[1] << ": " << run.err;
    }
    // A whole document of the wrong type is refused at the root, shown as "(at the root)".
    EXPECT_EQ(lint({"--kind", "sync-request"}, "[]\n").out,
              "-:1:1: invalid type: sequence, expected struct ChatSyncRequest (at the root)\n1 sync request, 1 refused\n");
    EXPECT_EQ(lint({"--kind", "sync-result", "--quiet"}, answer + "\n").out, "1 sync result, 0 refused\n");
    // An unknown --kind is a usage error, with status 2.
    const auto wrong = lint({"--kind", "answers"}, stream);
    EXPECT_EQ(wrong.status, 2);
    EXPECT_EQ(wrong.err, "chat_protocol_lint: --kind takes event, sync-result, sync-request or any, not \"answers\"; "
                         "try --help\n");
}

TEST(LintProgram, HelpAndUnknownOptions) {
    // --help prints the usage with status 0, even though the input given would be refused.
    const auto help = lint({"--help"}, kExtraMember);
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.out.starts_with("usage: chat_protocol_lint")) << help.out;
    EXPECT_NE(help.out.find("--list-rules"), std::string::npos);
    EXPECT_EQ(help.err, "");
    // Each rule on a line of its own, its id first, then what it refuses.
    const auto listed = lint({"--list-rules"}, kExtraMember);
    EXPECT_EQ(listed.status, 0);
    std::istringstream lines(listed.out);
    // --list-rules prints one line per rule, in rules() order, and nothing after the last.
    for (const auto& rule : rules()) {
        std::string line;
        ASSERT_TRUE(std::getline(lines, line));
        EXPECT_TRUE(line.starts_with(std::string(rule.id) + "  ")) << line;
        EXPECT_TRUE(line.ends_with(rule.description)) << line;
    }
    EXPECT_TRUE(lines.peek() == EOF) << listed.out;
    std::string package;
    // The version printed must be the one in package.json.
    ASSERT_FALSE(platform::read_file(fs::path(PROJECT_ROOT) / "package.json", package));
    const auto version = lint({"--version"}, kExtraMember);
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "chat_protocol_lint " + morva::json::parse(package)["version"].get<std::string>() + "\n");
    EXPECT_EQ(version.err, "");

    // An option written short or with its value joined to it does what its long form does.
    struct Spelling {
        std::vector<std::string> written;
        std::vector<std::string> long_form;
    };
    const Spelling spellings[] = {
        {{"-h"}, {"--help"}},
        {{"-q"}, {"--quiet"}},
        {{"--format=json"}, {"--format", "json"}},
        {{"--kind=any", "-q"}, {"--kind", "any", "--quiet"}},
        {{"--jobs=2"}, {"--jobs", "2"}},
        {{"-j", "2"}, {"--jobs", "2"}},
        {{"-j2", "--format=sarif"}, {"--jobs", "2", "--format", "sarif"}},
        {{"--coherence", "--coherence-budget=1"}, {"--coherence", "--coherence-budget", "1"}},
        {{"--ignore=non-canonical"}, {"--ignore", "non-canonical"}},
        {{"--color=never"}, {"--color", "never"}},
    };
    // Refused and accepted lines both, so each spelling's status and reports are compared.
    const std::string input = kExtraMember + "\n[1]\n" + kAccepted + "\n";
    for (const auto& c : spellings) {
        const auto written = lint(c.written, input), long_form = lint(c.long_form, input);
        EXPECT_EQ(written.status, long_form.status) << c.written[0];
        EXPECT_EQ(written.out, long_form.out) << c.written[0];
        EXPECT_EQ(written.err, "") << c.written[0];
    }

    // A usage error checks nothing and says what is wrong in one line, naming a near miss.
    struct Mistake {
        std::vector<std::string> args;
        std::string what;
    };
    // --jobs takes a whole number from 1 to 256; signs, suffixes, words and the empty value are
    // refused.
    const std::string jobs = "--jobs takes a number of threads from 1 to 256, not ";
    const std::string ignore = "--ignore takes rule ids separated by commas, as --list-rules lists them, ";
    const Mistake mistakes[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},
        {{"--quiet=1"}, "--quiet takes no value"},
        {{"-qj2"}, "unknown option -qj2"},                                   // short options stand alone
        {{"--coherance"}, "unknown option --coherance (did you mean --coherence?)"},
        {{"--format", "xml"}, "--format takes " + format_names(", ", " or ") + ", not \"xml\""},
        {{"--format", "jsn"}, "--format takes " + format_names(", ", " or ") + ", not \"jsn\" (did you mean json?)"},
        {{"--format=jsn"}, "--format takes " + format_names(", ", " or ") + ", not \"jsn\" (did you mean json?)"},
        {{"--kind=evnt"}, "--kind takes event, sync-result, sync-request or any, not \"evnt\" (did you mean event?)"},
        {{"--color", "sometimes"}, "--color takes auto, always or never, not \"sometimes\""},
        {{"--ignore", "no-such-rule"}, ignore + "not \"no-such-rule\""},
        {{"--ignore", "unknown-feild"}, ignore + "not \"unknown-feild\" (did you mean unknown-field?)"},
        {{"--ignore", "scope"}, ignore + "not \"scope\" (did you mean scope-missing?)"},  // a word of the id
        {{"--ignore", "unknown-field,bogus"}, ignore + "not \"bogus\""},
        {{"--coherence-budget", "2"}, "--coherence-budget is the memory of --coherence, which is not asked for"},
        {{"--coherence-budget", "0"}, "--coherence-budget takes a number of MiB from 1 to " +
                                               std::to_string(morva::chat::protocol::capture::kMostBudget >> 20) + ", not \"0\""},
        {{"--jobs", "0"}, jobs + "\"0\""},
        {{"--jobs", "two"}, jobs + "\"two\""},
        {{"--jobs", "-1"}, jobs + "\"-1\""},
        {{"--jobs", "2x"}, jobs + "\"2x\""},
        {{"--jobs", "100000"}, jobs + "\"100000\""},
        {{"--jobs", ""}, jobs + "\"\""},
        {{"-j0"}, jobs + "\"0\""},
        {{"--jobs"}, "--jobs takes a value (N)"},
        {{"-j"}, "--jobs takes a value (N)"},
    };
    // Each mistake gives status 2, no output at all, and one line on standard error ending "; try
    // --help". The --coherence-budget bound is kMostBudget shifted right by 20 bits, bytes turned
    // into MiB.
    for (const auto& c : mistakes) {
        const auto run = lint(c.args, kAccepted);
        EXPECT_EQ(run.status, 2) << c.args[0];
        EXPECT_EQ(run.out, "") << c.args[0] << ": nothing is checked";
        EXPECT_EQ(run.err, "chat_protocol_lint: " + c.what + "; try --help\n") << c.args[0];
    }
}

TEST(LintProgram, JsonFormatLinesAreObjectsWithTheirFields) {
    const auto run = lint({"--format", "json"}, kExtraMember + "\n\nx\n" + kAccepted + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "");
    std::vector<morva::json::Json> lines;
    std::istringstream out(run.out);
    for (std::string line; std::getline(out, line);) lines.push_back(morva::json::Json::parse(line));
    // Two reports and the summary, each line a JSON object.
    ASSERT_EQ(lines.size(), 3u) << run.out;
    const morva::json::Json first = {{"column", kExtraMember.find("\"unexpected\"") + 1},
                                     {"file", "-"},
                                     {"kind", "refused"},
                                     {"line", 1},
                                     {"message", kNonCanonical},
                                     {"pointer", "/unexpected"},
                                     {"reason", "not a member of a run_started event"},
                                     {"rule", "non-canonical"}};
    EXPECT_EQ(lines[0], first);
    EXPECT_EQ(lines[1]["line"], 3);
    EXPECT_EQ(lines[1]["column"], 1);
    EXPECT_EQ(lines[1]["kind"], "refused");
    EXPECT_EQ(lines[1]["rule"], "invalid-json");
    EXPECT_TRUE(lines[1]["message"].get<std::string>().starts_with("invalid JSON: ")) << lines[1];
    // Three events, two of them refused.
    EXPECT_EQ(lines[2], (morva::json::Json{{"events", 3}, {"refused", 2}}));

    // --quiet leaves only the summary; the input needs no final newline.
    EXPECT_EQ(lint({"--format", "json", "--quiet"}, kExtraMember).out, "{\"events\":1,\"refused\":1}\n");
    const auto unknown = lint({"--format", "xml"}, kAccepted);
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.err,
              "chat_protocol_lint: --format takes " + format_names(", ", " or ") + ", not \"xml\"; try --help\n");
}

TEST(LintProgram, GithubCommandsThenTheSummaryAsANotice) {
    // The statistics follow the notice: one line per kind with its count.
    const auto run = lint({"--format", "github", "--statistics"}, kExtraMember + "\n" + kAccepted + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "::error file=-,line=1,col=" + column_of(kExtraMember, "\"unexpected\"") +
                           ",title=non-canonical::" + kExtraMemberRefusal + "\n" +
                           "::notice::2 events, 1 refused\n" + "  1  non-canonical (at /unexpected): " +
                           std::string(kNonCanonical) + "\n");
}

TEST(LintProgram, OutputThatCannotBeWrittenEndsWithStatusTwo) {
    // --help among them: every run writes something, and a failed write ends each the same way,
    // with or without input.
    const std::vector<std::string> runs[] = {{"--help"}, {}, {"-"}, {"--format", "json"}, {"--jobs", "3"}};
    const std::string input = kExtraMember + "\n" + kAccepted + "\n";
    const std::string message = std::make_error_code(std::errc::no_space_on_device).message();
    for (const auto& args : runs) {
        // Only a label for the failures.
        const std::string shown = args.empty() ? "(none)" : args.back();
        for (const std::string& standard_input : {std::string(), input}) {
            TextSource in(standard_input);
            FullSink out;
            TextSink err;
            // run_lint returns the exit status.
            EXPECT_EQ(run_lint(args, in, out, err), 2) << shown;
            EXPECT_EQ(err.text, "chat_protocol_lint: cannot write the output: " + message + "\n") << shown;
        }
    }
}

TEST_F(LintFiles, ReportsEachFileByNameAndTotalsAllOfThem) {
    const auto first = file("first.ndjson", kAccepted + "\n" + kExtraMember + "\n");
    const auto second = file("second.ndjson", "\n[]\n");
    const auto run = lint({first, "-", second}, "x\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, shown(first) + ":2" + kExtraMemberReport + "\n" +
                           "-:1:1: invalid JSON: syntax error while parsing value - invalid literal; last read: 'x'\n" +
                           shown(second) + ":2:1: chat protocol scope is missing (at /scope)\n" +
                           "4 events, 3 refused\n");
}

// A file named twice: each of its entries says which input it is of, in every format; a name given once stays as
// it is.
TEST_F(LintFiles, AFileNamedTwiceSaysWhichInputEachEntryIsOf) {
    const auto twice = file("twice.ndjson", "[]\n");
    const auto once = file("once.ndjson", "[]\n");
    const std::string name = shown(twice);
    struct Case {
        std::string format;
        std::string first, second;  // how the entries of the first and second input are placed
    };
    const Case cases[] = {
        {"text", name + " (input 1):1:1:", name + " (input 3):1:1:"},
        {"github", "title=scope-missing (input 1)::", "title=scope-missing (input 3)::"},
        {"json", R"("input":1,)", R"("input":3,)"},
        {"sarif", R"("description":{"text":"input 1"}})", R"("description":{"text":"input 3"}})"},
        {"html", name + " (input 1):1", name + " (input 3):1"},
    };
    for (const auto& c : cases) {
        // twice is named as inputs 1 and 3, once as input 2, which gets no label since its name is
        // given once.
        const auto run = lint({"--format", c.format, twice, once, twice});
        const auto first = run.out.find(c.first), second = run.out.find(c.second);
        EXPECT_NE(first, std::string::npos) << c.format << ": " << run.out;
        EXPECT_NE(second, std::string::npos) << c.format << ": " << run.out;
        // The first input's entry must come before the third's.
        EXPECT_LT(first, second) << c.format;
        for (const std::string_view unlabelled : {"input 2", "\"input\":2"}) {
            EXPECT_EQ(run.out.find(unlabelled), std::string::npos) << c.format << ": " << run.out;
        }
    }
}

TEST_F(LintFiles, OutputGoesToTheFileNamedAndAFailedOpenIsStatusTwo) {
    const auto input = file("input.ndjson", kExtraMember + "\n");
    const auto report = dir_ / "report.json";
    // -o sends everything to the file: standard output stays empty, and the status still tells of
    // the refusal.
    const auto run = lint({"--format=json", "-o", platform::path_to_utf8(report), input});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(run.out.empty()) << run.out;
    std::string text;
    ASSERT_FALSE(platform::read_file(report, text));
    EXPECT_NE(text.find(R"("refused":1)"), std::string::npos) << text;
    // A file in a folder that does not exist cannot be opened for writing: status 2.
    const auto failed = lint({"--output", platform::path_to_utf8(dir_ / "no-such-folder" / "report.json"), input});
    EXPECT_EQ(failed.status, 2);
    EXPECT_NE(failed.err.find("cannot write"), std::string::npos) << failed.err;
}

TEST_F(LintFiles, UnreadableFilesAreNamedAndTheOthersStillChecked) {
    const auto good = file("good.ndjson", kAccepted + "\n");
    const auto bad = file("bad.ndjson", kExtraMember + "\n");
    const auto missing = missing_file();
    const auto directory = platform::path_to_utf8(dir_);

    // The missing file and the directory are named on standard error and skipped; bad and good are
    // still checked, and only bad's refusal is reported.
    const auto run = lint({missing, bad, directory, good});
    EXPECT_EQ(run.status, 2) << "an unreadable file outranks a refused event";
    EXPECT_EQ(run.out, shown(bad) + ":1" + kExtraMemberReport + "\n2 events, 1 refused\n");
    EXPECT_NE(run.err.find("cannot open " + shown(missing) + ": " + missing_file_error()), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find(morva::testing::directory_input_report(directory, shown(directory))), std::string::npos)
        << run.err;

    EXPECT_EQ(lint({missing, good}).status, 2) << "even when every event read was accepted";

    // Reports and errors in one stream, as on a terminal: threads keep their order.
    TextSource no_input("");
    TextSink one_thread, three_threads;
    // The same sink takes output and errors, so their interleaving is compared too: three threads
    // must keep one thread's order.
    run_lint({"--jobs", "1", missing, bad, directory, good}, no_input, one_thread, one_thread);
    run_lint({"--jobs", "3", missing, bad, directory, good}, no_input, three_threads, three_threads);
    EXPECT_EQ(three_threads.text, one_thread.text);
}

TEST_F(LintFiles, EveryNumberOfJobsGivesTheSameOutput) {
    // Many batches of accepted, refused, blank and over-long lines, from two files and standard input.
    const std::string kinds[] = {kAccepted, kExtraMember, "", " \r", kAccepted + "\r", "{\"a\":", "[1]",
                                 R"({"scope":"conversation","type":"a\nb"})", arrays_nested(200)};
    // A fixed seed makes the same input on every run.
    std::mt19937 random(7);
    std::uint64_t events = 1, refused = 1;  // the over-long line
    const auto stream = [&](std::size_t lines) {
        std::string text;
        for (std::size_t i = 0; i < lines; ++i) {
            const auto& line = kinds[random() % std::size(kinds)];
            text += line + "\n";
            // Every line that is not blank is an event; all but kAccepted and kAccepted + "\r" are
            // refused.
            events += !is_blank(line);
            refused += !is_blank(line) && !line.starts_with(kAccepted);
        }
        return text;
    };
    // Not built with operator+, where GCC 12 warns falsely. The long event is checked alone on four threads.
    const std::string over_long = std::string("\"").append(kMaxLineBytes, 'x').append("\"\n");
    const std::string long_event = prompt_event_with(std::string("\"").append(600000, 'x').append("\"")) + "\n";
    // The long event is accepted, so it adds an event but no refusal.
    ++events;
    const auto first = file("first.ndjson", stream(1500) + over_long + long_event + stream(1500));
    const auto second = file("second.ndjson", stream(700));
    const std::string standard_input = stream(2000);

    const auto one = lint({"--jobs", "1", first, "-", second}, standard_input);
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.out.find("\n" + shown(first) + ":1501: line longer than"), std::string::npos);
    // The summary must total what the stream lambda counted while it built the inputs.
    EXPECT_TRUE(one.out.ends_with(std::to_string(events) + " events, " + std::to_string(refused) + " refused\n"));
    for (const std::string jobs : {"2", "3", "4"}) {
        for (const std::size_t piece : {std::string::npos, std::size_t{4096}}) {  // as a file, and as a pipe
            // lint's third argument is the size of the pieces in which standard input arrives.
            const auto run = lint({"--jobs", jobs, first, "-", second}, standard_input, piece);
            EXPECT_EQ(run.status, one.status) << jobs;
            EXPECT_TRUE(run.out == one.out) << jobs << " jobs, pieces of " << piece;
            EXPECT_EQ(run.err, "") << jobs;
        }
    }
    // The formats, SARIF's separators kept in order among them, and the HTML report's first entries.
    for (const std::string format : {"json", "sarif", "github", "html"}) {
        const auto alone = lint({"--format", format, "--jobs", "1", first, "-", second}, standard_input);
        const auto four = lint({"--format", format, "--jobs", "4", first, "-", second}, standard_input, 4096);
        EXPECT_TRUE(four.out == alone.out) << format;
        if (format == "sarif") {
            // Each refusal is one SARIF result.
            EXPECT_EQ(morva::json::parse(four.out)["runs"][0]["results"].size(), refused);
        }
    }
}

TEST_F(LintFiles, AfterTwoDashesADashIsAFileAndNamesAreEscaped) {
    // The working directory is changed so that "-" after "--" names a file here; it is put back
    // before the checks.
    const auto previous = fs::current_path();
    fs::current_path(dir_);
    // Before the file exists, "-" after "--" is a file that cannot be opened, not standard input.
    const auto no_file = lint({"--", "-"}, kAccepted);
    file("-", kExtraMember + "\n");
    const auto dash = lint({"--", "-"}, kAccepted);
    // A name holding a line break fails to open, and the error shows the break escaped.
    const auto control = lint({"--", "a\nb"});
    fs::current_path(previous);

    EXPECT_EQ(no_file.status, 2);
    EXPECT_TRUE(no_file.err.starts_with("chat_protocol_lint: cannot open -: ")) << no_file.err;
    EXPECT_EQ(dash.status, 1);
    EXPECT_EQ(dash.out, "-:1" + kExtraMemberReport + "\n1 event, 1 refused\n");
    EXPECT_TRUE(control.err.starts_with("chat_protocol_lint: cannot open a\\u000ab: ")) << control.err;
}

TEST(LintStream, ControlCharactersInNamesAreEscaped) {
    const std::string escaped_name = "a\\u000ab\\u001b.ndjson";
    // The name's line break and ESC are escaped in the report.
    EXPECT_EQ(lint_stream(kExtraMember, "a\nb\x1b.ndjson").reports, escaped_name + ":1" + kExtraMemberReport + "\n");
}

TEST_F(LintFiles, BinaryEndsWithStatusTwoOnAFullDevice) {
    // A device where every write fails, if this system has one.
    const auto full = morva::testing::full_device();
    if (!full) GTEST_SKIP() << "no full device on this system";
    const auto events = file("events.ndjson", kExtraMember + "\n");
    const auto err = dir_ / "err";
    // The program's standard output is the full device and its standard error the file err, which
    // must then hold the write error.
    EXPECT_EQ(morva::testing::run_with_files(LINT_BINARY, {events}, dir_ / "events.ndjson", *full, err), 2);
    std::string message;
    ASSERT_FALSE(platform::read_file(err, message));
    EXPECT_TRUE(message.starts_with("chat_protocol_lint: cannot write the output: ")) << message;
}

// The built program. Standard input and files are read as bytes: a carriage return stays in its line and
// byte 0x1A is a character like any other.
TEST_F(LintFiles, BinaryReadsStandardInputAndFilesAsBytes) {
    const auto other = file("other.ndjson", "\n\n" + arrays_nested(100000) + "\n");
    // Standard input: kExtraMember ending in CR LF, "[" with its CR, byte 0x1A alone, then
    // kAccepted.
    const auto run = run_program(LINT_BINARY, {"-", other}, kExtraMember + "\r\n[\r\n\x1a\n" + kAccepted + "\n");
    EXPECT_EQ(run.status, 1);
    // The line nested too deep is refused unparsed: no column.
    EXPECT_EQ(run.out, "-:1" + kExtraMemberReport + "\n" + "-:2:" + column_past("[\r") + ": " + *message_of("[\r") +
                           "\n" + "-:3:1: " + *message_of("\x1a") + "\n" + shown(other) +
                           ":3: invalid JSON: nested deeper than 128 levels\n5 events, 4 refused\n");
    EXPECT_EQ(run.err, "");
}

TEST_F(LintFiles, BinaryNamesFilesInUnicode) {
    const auto named = file("Zo\u00eb \u4e2d\u6587.ndjson", kExtraMember + "\n");
    const auto missing = missing_file();
    // named is read and missing is not: status 2, the refusal reported and the open failure on
    // standard error.
    const auto run = run_program(LINT_BINARY, {named, missing});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, shown(named) + ":1" + kExtraMemberReport + "\n1 event, 1 refused\n");
    EXPECT_EQ(run.err, "chat_protocol_lint: cannot open " + shown(missing) + ": " + missing_file_error() + "\n");
}

// A segment of digits alone becomes "*", so refusals in different array items count as one kind;
// "1x" and an empty segment stay.
TEST(LintStatistics, PointersFoldArrayIndices) {
    struct Case {
        std::string pointer;
        std::string folded;
    };
    const Case cases[] = {
        {"", ""},
        {"/recovery/groupId", "/recovery/groupId"},
        {"/usage/segments/12/id", "/usage/segments/*/id"},
        {"/a/0/b/3", "/a/*/b/*"},
        {"/a/1x/", "/a/1x/"},  // not an index, and an empty key
        {"/0", "/*"},
    };
    for (const auto& c : cases) EXPECT_EQ(folded_pointer(c.pointer), c.folded) << c.pointer;
}

// A kind is a rule and a place: the values that messages quote do not split it, and it shows its first message.
TEST(LintStatistics, MostFirstTiesInByteOrderTheRestInOneLine) {
    Statistics statistics;
    // Adds the refusal's kind `times` times.
    const auto add = [&](const Refusal& refusal, int times) {
        for (int i = 0; i < times; ++i) statistics.add(kind_of(refusal));
    };
    const auto invalid_type = [](std::string message, std::string pointer) {
        return Refusal{.message = std::move(message), .pointer = std::move(pointer), .code = RefusalCode::InvalidType};
    };
    add(invalid_type("invalid type: string \"1\", expected u32", "/rounds/3/round"), 2);
    add({.message = "missing field `groupId`", .pointer = "/recovery/groupId", .code = RefusalCode::MissingField}, 812);
    add(invalid_type("invalid type: string \"4\", expected u32", "/rounds/4/round"), 1);  // the same kind as the first
    add(kNotJson, 3);
    // The whole document's place: another kind.
    add({.message = "invalid JSON: x", .code = RefusalCode::InvalidJson}, 2);
    add({"m\x1b", "/y"}, 1);
    // A kind too long to keep counts among "other kinds".
    statistics.add(std::nullopt);  // too long to keep
    std::string text, json;
    append_statistics_text(text, statistics);
    for (const auto& row : statistics_json(statistics)) morva::text::append_json_line(json, row);
    // Most first; the two kinds counted 3 tie, and the unplaced invalid-json comes before
    // invalid-type. The unplaced invalid-json and the one at the root are different kinds.
    EXPECT_EQ(text,
              "  812  missing-field (at /recovery/groupId): missing field `groupId`\n"
              "    3  invalid-json: invalid JSON: x\n"
              "    3  invalid-type (at /rounds/*/round): invalid type: string \"1\", expected u32\n"
              "    2  invalid-json (at the root): invalid JSON: x\n"
              "    1  refused (at /y): m\\u001b\n"
              "    1  other kinds\n");
    EXPECT_EQ(json,
              R"({"count":812,"message":"missing field `groupId`","pointer":"/recovery/groupId","rule":"missing-field"})"
              "\n"
              R"({"count":3,"message":"invalid JSON: x","rule":"invalid-json"})" "\n"
              R"({"count":3,"message":"invalid type: string \"1\", expected u32","pointer":"/rounds/*/round",)"
              R"("rule":"invalid-type"})" "\n"
              R"({"count":2,"message":"invalid JSON: x","pointer":"","rule":"invalid-json"})" "\n"
              R"({"count":1,"message":"m\u001b","pointer":"/y","rule":"refused"})" "\n"
              R"({"count":1,"other":true})" "\n");

    // A message of kMaxKindBytes bytes makes no kind.
    EXPECT_FALSE(kind_of(Refusal{std::string(kMaxKindBytes, 'm'), "/a"}));
    Statistics many;
    // kMaxKinds + 5 different pointers: the first kMaxKinds are kept and the last 5 fall into
    // "other kinds".
    for (std::size_t i = 0; i < kMaxKinds + 5; ++i) many.add(kind_of({"m", "/m" + std::to_string(i)}));
    many.add(kind_of({"m", "/m0"}));  // kept: among the first
    std::string shown;
    append_statistics_text(shown, many);
    // kMaxKinds kind lines, then the "other kinds" line.
    EXPECT_EQ(std::count(shown.begin(), shown.end(), '\n'), std::ptrdiff_t(kMaxKinds + 1));
    EXPECT_TRUE(shown.starts_with("  2  refused (at /m0): m\n")) << shown.substr(0, 100);
    EXPECT_TRUE(shown.ends_with("  5  other kinds\n"));
}

TEST(LintProgram, StatisticsFollowTheSummary) {
    const std::string input = kExtraMember + "\n[1]\n" + kExtraMember + "\n" + kAccepted + "\n";
    // The statistics come after the summary, most first.
    const auto text = lint({"--statistics", "--quiet"}, input);
    EXPECT_EQ(text.status, 1);
    EXPECT_EQ(text.out, "4 events, 3 refused\n  2  non-canonical (at /unexpected): " + std::string(kNonCanonical) +
                            "\n  1  scope-missing (at /scope): chat protocol scope is missing\n");
    const auto json = lint({"--statistics", "--format", "json"}, "[1]\n");
    EXPECT_EQ(json.out, R"({"column":1,"file":"-","kind":"refused","line":1,"message":"chat protocol scope is missing",)"
                        R"("pointer":"/scope","rule":"scope-missing"})" "\n"
                        R"({"events":1,"refused":1})" "\n"
                        R"({"count":1,"message":"chat protocol scope is missing","pointer":"/scope",)"
                        R"("rule":"scope-missing"})" "\n");
    // With nothing refused, no statistics lines follow.
    EXPECT_EQ(lint({"--statistics"}, kAccepted).out, "1 event, 0 refused\n");
}

TEST(LintProgram, StatisticsAreTheSameWithAnyNumberOfJobs) {
    // More kinds (places) than are kept, each a few times, in a random order: the kinds kept are the input's first.
    std::mt19937 random(11);
    std::string input;
    for (int i = 0; i < 6000; ++i) {
        // Names drawn from kMaxKinds + 300, so there are more different unknown members than kinds
        // kept.
        const auto name = "no_such_" + std::to_string(random() % (kMaxKinds + 300));
        input += run_event("run_started", R"(,"recovery":null,")" + name + R"(":true)") + "\n";
        // Every seventh line also adds an accepted prompt event and a kExtraMember.
        if (i % 7 == 0) input += prompt_event_with("[" + std::to_string(i) + "]") + "\n" + kExtraMember + "\n";
    }
    const auto one = lint({"--statistics", "--quiet", "--jobs", "1"}, input);
    // The input must overflow the kinds kept, or the comparison below would not test which ones
    // are kept.
    EXPECT_TRUE(one.out.ends_with(" other kinds\n")) << one.out.substr(one.out.size() - 200);
    for (const std::string jobs : {"2", "4"}) {
        for (const std::size_t piece : {std::string::npos, std::size_t{4096}}) {
            // Threads and piece sizes must not change which kinds are kept, nor their counts.
            EXPECT_TRUE(lint({"--statistics", "--quiet", "--jobs", jobs}, input, piece).out == one.out)
                << jobs << " jobs, pieces of " << piece;
        }
    }
}

TEST(LintProgram, StrictJsonRefusesRepeatedNamesOnlyWhenAsked) {
    // seq 1, 2 and 3 in one object.
    const std::string repeated = run_started_with_seq(R"(1,"seq":2,"seq":3)");
    const std::string input = kAccepted + "\n" + repeated + "\n";
    // Without --strict-json the repeated members are accepted.
    EXPECT_EQ(lint({}, input).out, "2 events, 0 refused\n");
    for (const std::string jobs : {"1", "2"}) {
        const auto strict = lint({"--strict-json", "--jobs", jobs, "--kind", "any"}, input);
        EXPECT_EQ(strict.status, 1);
        // At the first repeat.
        EXPECT_EQ(strict.out, "-:2:" + column_of(repeated, R"("seq":2)") +
                                  ": repeated member `seq` (at /seq)\n2 events, 0 sync results, 0 sync requests, "
                                  "1 refused\n");
    }
}

// --ignore: the lines of the rules that it names are not reported and do not set the status; the summary counts
// them, a finding of --coherence as a refusal.
TEST(LintProgram, IgnoredRulesAreCountedNotReported) {
    const std::string not_json = "{\"a\":";
    const std::string input = "[1]\n" + kExtraMember + "\n" + not_json + "\n" + kAccepted + "\n" + kAccepted + "\n";
    const std::string scope = "-:1:1: chat protocol scope is missing (at /scope)\n";
    const std::string extra = "-:2" + kExtraMemberReport + "\n";
    const std::string invalid = "-:3:" + column_past(not_json) + ": " + *message_of(not_json) + "\n";
    const std::string repeated = "-:5:" + column_of(kAccepted, "\"seq\"") + ": event repeated (at /seq: line 4 has it)\n";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    // Ignored lines are still events, and status 0 comes only when every rule that refuses a line
    // is ignored. Once --ignore is given the summary shows its count even at 0; the JSON summary
    // has "ignored" only then.
    const Case cases[] = {
        {"none", {}, 1, scope + extra + invalid + "5 events, 3 refused\n"},
        {"one rule", {"--ignore", "scope-missing"}, 1, extra + invalid + "5 events, 2 refused, 1 ignored\n"},
        {"two rules", {"--ignore", "scope-missing,invalid-json"}, 1, extra + "5 events, 1 refused, 2 ignored\n"},
        {"named twice", {"--ignore", "scope-missing", "--ignore", "non-canonical"}, 1,
         invalid + "5 events, 1 refused, 2 ignored\n"},
        {"every rule that refuses a line", {"--ignore", "non-canonical,scope-missing,invalid-json"}, 0,
         "5 events, 0 refused, 3 ignored\n"},
        {"a rule that no line breaks", {"--ignore", "unknown-field"}, 1,
         scope + extra + invalid + "5 events, 3 refused, 0 ignored\n"},
        {"quiet", {"--quiet", "--ignore", "non-canonical"}, 1, "5 events, 2 refused, 1 ignored\n"},
        {"statistics count what is reported", {"--quiet", "--statistics", "--ignore", "scope-missing,invalid-json"}, 1,
         "5 events, 1 refused, 2 ignored\n  1  non-canonical (at /unexpected): " + std::string(kNonCanonical) + "\n"},
        {"json: the count only with --ignore", {"--format", "json", "--quiet"}, 1,
         R"({"events":5,"refused":3})" "\n"},
        {"json: the count", {"--format", "json", "--quiet", "--ignore", "scope-missing"}, 1,
         R"({"events":5,"ignored":1,"refused":2})" "\n"},
        {"a finding", {"--coherence"}, 1, scope + extra + invalid + repeated + "5 events, 3 refused, 1 incoherent\n"},
        {"a finding ignored", {"--coherence", "--ignore", "event-repeated"}, 1,
         scope + extra + invalid + "5 events, 3 refused, 0 incoherent, 1 ignored\n"},
        {"findings and refusals ignored",
         {"--coherence", "--ignore", "event-repeated,non-canonical,scope-missing,invalid-json"}, 0,
         "5 events, 0 refused, 0 incoherent, 4 ignored\n"},
    };
    for (const auto& c : cases) {
        for (const std::string jobs : {"1", "2"}) {
            auto args = c.args;
            // Each case runs with one and with two threads.
            args.insert(args.end(), {"--jobs", jobs});
            const auto run = lint(args, input);
            EXPECT_EQ(run.status, c.status) << c.name << ", --jobs " << jobs;
            EXPECT_EQ(run.out, c.out) << c.name << ", --jobs " << jobs;
            EXPECT_EQ(run.err, "") << c.name;
        }
    }
}

// --color: the text format's place in bold and its message in red, a finding's in yellow; the summary as it is.
// Without a terminal, "auto" gives none, and no format but text takes any.
TEST(LintProgram, ColourOnlyWhenAskedOrOnATerminal) {
    const std::string input = "[1]\n" + kAccepted + "\n" + kAccepted + "\n";
    // Bold, bold red, bold yellow, and the reset.
    const std::string bold = "\x1b[1m", red = "\x1b[1;31m", yellow = "\x1b[1;33m", plain = "\x1b[0m";
    const std::string found_at = "-:3:" + column_of(kAccepted, "\"seq\"") + ":";
    // --color always colours, although the output here is no terminal.
    const auto coloured = lint({"--color", "always", "--coherence"}, input);
    EXPECT_EQ(coloured.status, 1);
    EXPECT_EQ(coloured.out, bold + "-:1:1:" + plain + " " + red + "chat protocol scope is missing (at /scope)" + plain +
                                "\n" + bold + found_at + plain + " " + yellow +
                                "event repeated (at /seq: line 2 has it)" + plain + "\n" +
                                "3 events, 1 refused, 1 incoherent\n");
    const std::string uncoloured = "-:1:1: chat protocol scope is missing (at /scope)\n" + found_at +
                                   " event repeated (at /seq: line 2 has it)\n3 events, 1 refused, 1 incoherent\n";
    // No option, never and auto all give plain text here.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"--color", "never"}, {"--color", "auto"}}) {
        auto with = args;
        with.push_back("--coherence");
        EXPECT_EQ(lint(with, input).out, uncoloured) << (args.empty() ? "(none)" : args[1]);
    }
    // A name's own escape codes stay escaped among the colour's.
    TextSource in("[1]\n");
    TextSink out;
    // A text format made with colour on, used directly.
    const auto text = find_format("text")->make({.color = true});
    Linter linter(out, {}, *text, 1);
    EXPECT_FALSE(linter.lint(in, "a\x1b[31m.ndjson"));
    linter.drain();
    EXPECT_EQ(out.text, bold + "a\\u001b[31m.ndjson:1:1:" + plain + " " + red +
                            "chat protocol scope is missing (at /scope)" + plain + "\n");
    for (const std::string format : {"json", "sarif", "github", "html"}) {
        // Colour is for the text format alone: no ESC byte in any other, even with --color always.
        EXPECT_EQ(lint({"--color", "always", "--format", format}, input).out.find('\x1b'), std::string::npos) << format;
    }
    // The built program, its output a pipe.
    const auto piped = run_program(LINT_BINARY, {"--coherence"}, input);
    EXPECT_EQ(piped.out, uncoloured);
}

// Nine lines in ten refused, in every way that the benchmark's refused stream spoils them, with a sync answer
// and a request here and there for --kind any.
std::string refused_heavy_stream(std::size_t lines) {
    // A fixed seed makes the same stream on every run.
    morva::testing::RandomEvents random(5);
    std::string out;
    for (std::size_t i = 0; i < lines; ++i) {
        if (random.chance(0.1)) {
            // About one line in ten is an event written by the protocol's own writer.
            const auto event = morva::chat::protocol::write_chat_protocol_event(random.event()).dump() + '\n';
            out += event;
            if (i % 3 == 0) out += event;  // seen again: a run event's is a finding of --coherence
        } else {
            out += random.refused_line() + '\n';
        }
        // Every 50th line adds a sync answer, every 70th a sync request.
        if (i % 50 == 0) {
            out += versioned(R"({"protocolVersion":$V,"conversationRevision":1,"missingRunIds":[1],"runs":[]})") + "\n";
        }
        if (i % 70 == 0) out += versioned(R"({"protocolVersion":$V,"conversationId":"c","cursors":[{"runId":"a"}]})") + "\n";
    }
    return out;
}

// What is built of a refusal follows what is shown: the reports, the statistics or the summary alone. Whatever is
// built, each line's verdict and every count are the same, and what is shown is what the full reports say.
TEST(LintProgram, EveryModeGivesTheSameVerdictsAndCounts) {
    const std::string input = refused_heavy_stream(3000);
    const std::vector<std::vector<std::string>> kinds = {
        {"--kind", "event"}, {"--kind", "any"}, {"--coherence", "--kind", "any"}};
    for (const auto& kind : kinds) {
        for (const std::string format : {"text", "json"}) {
            const auto with = [&](std::vector<std::string> args) {
                args.insert(args.end(), {"--format", format});
                args.insert(args.end(), kind.begin(), kind.end());
                return lint(args, input);
            };
            const auto reports = with({});
            ASSERT_EQ(reports.status, 1);
            // The summary is the last line: searching back from the byte before the final newline
            // finds the newline that ends the line before it.
            const auto last_line_start = reports.out.rfind('\n', reports.out.size() - 2) + 1;
            const std::string summary = reports.out.substr(last_line_start);
            if (kind.front() == "--coherence") {
                // With --coherence, the repeated events must give findings.
                EXPECT_EQ(summary.find(" 0 incoherent"), summary.npos) << summary;
            }
            const auto quiet = with({"--quiet"});
            EXPECT_EQ(quiet.status, 1);
            // --quiet prints the very summary the full run ends with.
            EXPECT_EQ(quiet.out, summary) << format;
            const auto statistics = with({"--statistics"});
            // --statistics adds lines after all that the full run prints.
            ASSERT_TRUE(statistics.out.starts_with(reports.out)) << format;
            const auto counts = statistics.out.substr(reports.out.size());
            EXPECT_NE(counts, "");
            EXPECT_EQ(with({"--statistics", "--quiet"}).out, summary + counts) << format;
            // The same with two threads.
            EXPECT_EQ(with({"--statistics", "--quiet", "--jobs", "2"}).out, summary + counts) << format;
        }
    }
    // Line by line: the words asked for, and no others.
    LineChecker all(std::nullopt), placed(std::nullopt, RefusalWords::MessageAndPointer),
        none(std::nullopt, RefusalWords::None);
    std::istringstream lines(input);
    for (std::string line; std::getline(lines, line);) {
        const auto whole = all.check(line);
        auto placed_refusal = placed.check(line);
        const auto bare = none.check(line);
        ASSERT_EQ(whole.has_value(), placed_refusal.has_value()) << line;
        ASSERT_EQ(whole.has_value(), bare.has_value()) << line;
        if (!whole) continue;
        // MessageAndPointer leaves reason and hint empty; once they are copied from the full
        // refusal, all else must match it.
        EXPECT_EQ(placed_refusal->reason + placed_refusal->hint, "") << line;
        placed_refusal->reason = whole->reason;
        placed_refusal->hint = whole->hint;
        EXPECT_EQ(*placed_refusal, *whole) << line;
        // None builds no words, yet keeps whether the refusal is placed and its code.
        EXPECT_EQ(bare->message + bare->pointer + bare->reason + bare->hint, "") << line;
        EXPECT_EQ(bare->placed, whole->placed) << line;
        EXPECT_EQ(bare->code, whole->code) << line;
    }
}

TEST_F(LintFiles, BinaryReportsAWritePastTheFileSizeLimit) {
    std::string input;
    for (int i = 0; i < 200; ++i) input += kExtraMember + "\n";
    // Runs the program with its output limited to 4096 bytes, or gives nothing where this system
    // has no such limit.
    const auto run = morva::testing::run_with_file_size_limit(LINT_BINARY, {"--jobs", "1"}, 4096, input);
    if (!run) GTEST_SKIP() << "no file-size limit on this system";
    EXPECT_EQ(run->status, 2);
    // The error's words are the system's own for a file too large.
    EXPECT_EQ(run->err, "chat_protocol_lint: cannot write the output: " +
                            std::make_error_code(std::errc::file_too_large).message() + "\n");
    // Whole lines only: as many reports as fit.
    std::string fitting;
    // Reports add up until the next would pass 4096 bytes; the output must hold exactly those
    // whole reports.
    for (int line = 1;; ++line) {
        const std::string report = "-:" + std::to_string(line) + kExtraMemberReport + "\n";
        if (fitting.size() + report.size() > 4096) break;
        fitting += report;
    }
    EXPECT_EQ(run->out, fitting);
}

// Everything that waits to be printed counts in the budget, whatever the number of threads: lines of 8 KiB whose
// reports are six times as long, and short lines whose reports repeat a long name of escaped characters.
TEST_F(LintFiles, BinaryHoldsItsMemoryBudgetAtAnyNumberOfJobs) {
    if (SANITIZED_MEMORY) GTEST_SKIP() << "the sanitizers' allocator keeps freed memory";
    const auto nothing = file("nothing", "");
    // The tool's output, read below as the program's status and then its peak memory, is empty
    // where this system cannot measure.
    if (run_program(PEAK_MEMORY_BINARY, {nothing, LINT_BINARY, "--help"}).out.empty()) {
        GTEST_SKIP() << "the system does not say how much memory a program took";
    }
    std::string c1;  // U+0080 to U+009F, each of two bytes shown as six
    for (int i = 0; i < 100; ++i) c1.append(1, '\xc2').append(1, char(0x80 + i % 32));
    constexpr std::size_t kLineBytes = 8192;
    std::string wide = run_event("run_started", R"(,"recovery":{"armIndex":1,"groupId":"g","groupSize":2,)"
                                                R"("model":"m","providerId":"p",")");
    wide.pop_back();  // the event's closing brace, then the unknown member's name
    while (wide.size() + c1.size() + 8 < kLineBytes) wide += c1;
    // 'x' fills up to six bytes short of the length; `":1}}` and the newline take the last six.
    wide.append(kLineBytes - 6 - wide.size(), 'x').append(R"(":1}})").append("\n");
    ASSERT_EQ(wide.size(), kLineBytes);
    // The line without its newline must be refused as an unknown field, so each of the 2000 lines
    // gives a long report.
    ASSERT_EQ(message_of(wide.substr(0, kLineBytes - 1)).value_or("").substr(0, 14), "unknown field ");
    std::string wide_lines;
    for (int i = 0; i < 2000; ++i) wide_lines += wide;

    fs::path named = dir_;  // a name of 3.8 KB, in directories of 200 bytes
    // Nineteen directories, each named c1.
    for (int i = 0; i < 19; ++i) named /= platform::path_from_utf8(c1);
    fs::create_directories(named);
    named /= "c.ndjson";
    std::string empty_objects;
    // 20000 empty objects, each refused, each report naming the long path.
    for (int i = 0; i < 20000; ++i) empty_objects += "{}\n";
    std::ofstream(named, std::ios::binary) << empty_objects;

    const auto wide_file = file("wide.ndjson", wide_lines), named_file = platform::path_to_utf8(named);
    struct Case {
        const std::string& probe;
        std::string format;
        std::string jobs;
    };
    std::vector<Case> cases;
    // The text format at 1, 2, 32 and 256 threads, for both inputs.
    for (const auto* probe : {&wide_file, &named_file}) {
        for (const std::string jobs : {"1", "2", "32", "256"}) cases.push_back({*probe, "text", jobs});
    }
    // What the other formats write and keep, at the most threads.
    for (const std::string format : {"json", "sarif", "github"}) cases.push_back({wide_file, format, "256"});
    // 64 MiB, plus sixteen lines' worth of room.
    constexpr std::size_t kBudget = (std::size_t{64} << 20) + 16 * kLineBytes;
    for (const auto& c : cases) {
        const auto run = run_program(PEAK_MEMORY_BINARY, {nothing, LINT_BINARY, "--format", c.format, "--jobs", c.jobs,
                                                          c.probe});
        int status = -1;
        std::size_t peak = 0;
        std::istringstream(run.out) >> status >> peak;
        EXPECT_EQ(status, 1);
        // The input is told by address, since the case holds a reference to one of the two names.
        const bool wide_probe = &c.probe == &wide_file;
        EXPECT_LT(peak, kBudget) << (wide_probe ? "lines of 8 KiB" : "a long name") << ", " << c.format << ", --jobs "
                                 << c.jobs;
    }
}

TEST_F(LintFiles, BinaryEndsQuietlyOnAClosedPipe) {
    std::string input;
    for (int i = 0; i < 2000; ++i) input += kExtraMember + "\n";
    // The program writes many reports into a pipe whose reader has closed; nothing comes back
    // where the system has no broken pipe signal.
    const auto ending = morva::testing::run_into_closed_pipe(LINT_BINARY, {}, input);
    if (!ending) GTEST_SKIP() << "no broken pipe signal on this system";
    // It must end by that signal, writing nothing to standard error.
    EXPECT_TRUE(ending->by_broken_pipe_signal) << "status " << ending->status;
    EXPECT_EQ(ending->err, "");
}

// A gzip-compressed capture gives what the plain one gives: lines split across inflated chunks and across the
// pieces of a pipe, members one after another (as zcat reads them), any format and number of threads.
TEST(LintGzip, GivesWhatThePlainInputGives) {
    std::string many;  // more than a read's chunk, inflated
    // Line i is kExtraMember when i is a multiple of 7, and every fifth line is followed by a
    // blank " " line.
    for (int i = 0; i < 6000; ++i) many += (i % 7 ? kAccepted : kExtraMember) + (i % 5 ? "\n" : "\n \n");
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::vector<std::string> members;
        std::size_t piece = std::string::npos;
        std::string padding = "";  // after the last member
    };
    const Case cases[] = {
        {"a refused line", {}, {kExtraMember + "\n" + kAccepted + "\n"}},
        {"zeros after the last member, as a tape pads it", {}, {kExtraMember + "\n", kAccepted}, 7,
         std::string(10000, '\0')},
        {"many batches on three threads", {"--jobs", "3"}, {many}},
        {"a byte at a time, as a slow pipe gives it", {"--statistics"}, {kExtraMember + "\n[1]\n" + kAccepted}, 1},
        {"members one after another, an empty one among them", {"--format", "json"},
         {many, "", kExtraMember + "\n"}, 4096},
        {"no line end at the end", {}, {kExtraMember}},
        {"nothing", {}, {""}},
    };
    for (const auto& c : cases) {
        std::string plain, compressed;
        // Each member is compressed on its own and the results joined, so the input is several
        // gzip members one after another, then the padding.
        for (const auto& member : c.members) plain += member, compressed += gzip(member);
        compressed += c.padding;
        // The plain text is read whole and the compressed in the case's pieces; both must give the
        // same status and output.
        const auto expected = lint(c.args, plain), run = lint(c.args, compressed, c.piece);
        EXPECT_EQ(run.status, expected.status) << c.name;
        EXPECT_EQ(run.out, expected.out) << c.name;
        EXPECT_EQ(run.err, "") << c.name;
    }
}

// A small file that inflates to a line far past the limit: inflated in chunks, its line held up to the limit
// and given back, as in the plain file.
TEST_F(LintFiles, BinaryHoldsAGzipBombAsThePlainFile) {
    if (SANITIZED_MEMORY) GTEST_SKIP() << "the sanitizers' allocator keeps freed memory";
    const auto nothing = file("nothing", "");
    // 100 MiB of 'x' on one line, far past the limit, then an accepted event.
    const std::string bomb = std::string(std::size_t{100} << 20, 'x') + "\n" + kAccepted + "\n";
    const auto plain = file("bomb.ndjson", bomb), compressed = file("bomb.ndjson.gz", gzip(bomb));
    std::size_t peaks[2] = {};
    for (const auto* name : {&plain, &compressed}) {
        const auto run = run_program(PEAK_MEMORY_BINARY, {nothing, LINT_BINARY, *name});
        if (run.out.empty()) GTEST_SKIP() << "the system does not say how much memory a program took";
        int status = -1;
        // peaks[0] holds the plain file's peak, peaks[1] the compressed one's.
        std::istringstream(run.out) >> status >> peaks[name == &compressed];
        EXPECT_EQ(status, 1) << *name;
    }
    // Inflating may cost less than 1 MiB more than reading the plain file.
    EXPECT_LT(peaks[1], peaks[0] + (std::size_t{1} << 20));
}

// A broken stream fails as an unreadable file does, after the reports of the lines inflated before the fault.
TEST(LintGzip, ACorruptOrTruncatedStreamIsAReadError) {
    std::string lines;
    for (int i = 0; i < 3000; ++i) lines += kExtraMember + "\n";
    const std::string whole = gzip(lines);
    std::string changed = whole;
    // Flips bits of the middle byte.
    changed[whole.size() / 2] ^= 0x55;
    // What the whole input gives, to compare the reports before a cut.
    const std::string plain_out = lint({}, lines).out;
    struct Case {
        std::string name;
        std::string input;
        std::string error;
    };
    const Case cases[] = {
        {"cut in the header", whole.substr(0, 5), "truncated gzip data"},
        {"cut in the data", whole.substr(0, whole.size() / 2), "truncated gzip data"},
        {"cut in the trailer", whole.substr(0, whole.size() - 3), "truncated gzip data"},
        {"a byte changed", changed, "corrupt gzip data"},
        {"what follows a member is no member", whole + kAccepted + "\n", "corrupt gzip data"},
        {"what follows zero padding is no padding", whole + std::string(3, '\0') + "x", "corrupt gzip data"},
    };
    // Each fails as an unreadable input does: status 2, the error on standard error naming "-",
    // and still a summary.
    for (const auto& c : cases) {
        const auto run = lint({}, c.input);
        EXPECT_EQ(run.status, 2) << c.name;
        EXPECT_EQ(run.err, "chat_protocol_lint: cannot read -: " + c.error + "\n") << c.name;
        const auto summary = run.out.rfind('\n', run.out.size() - 2) + 1;
        EXPECT_TRUE(run.out.ends_with(" refused\n")) << c.name;
        if (c.error.starts_with("truncated")) {
            // A cut stream reports, before its summary, only what the plain input reports, in the
            // same order.
            EXPECT_TRUE(plain_out.starts_with(run.out.substr(0, summary))) << c.name << ": the reports before the cut";
        }
    }
}

TEST(LintGzip, OnlyBothMagicBytesMakeGzip) {
    // 0x1F alone, with a wrong second byte, or the two bytes swapped: read as plain text, each a
    // single refused line.
    for (const std::string input : {"\x1f", "\x1f\n", "\x1f\x8c{}\n", "\x8b\x1f\n"}) {
        const auto run = lint({"--quiet"}, input);
        EXPECT_EQ(run.status, 1) << input;
        EXPECT_EQ(run.out, "1 event, 1 refused\n") << input;
        EXPECT_EQ(run.err, "") << input;
    }
}

TEST_F(LintFiles, BinaryReadsGzipFilesAndStandardInput) {
    const auto compressed = file("capture.ndjson.gz", gzip(kAccepted + "\n" + kExtraMember + "\n"));
    // A compressed file, then compressed standard input.
    const auto run = run_program(LINT_BINARY, {compressed, "-"}, gzip(kExtraMember + "\n"));
    EXPECT_EQ(run.status, 1);
    const auto at = ":" + column_of(kExtraMember, "\"unexpected\"") + ": ";
    EXPECT_EQ(run.out, shown(compressed) + ":2" + at + kExtraMemberRefusal + "\n-:1" + at + kExtraMemberRefusal +
                           "\n3 events, 2 refused\n");
    EXPECT_EQ(run.err, "");
}

// Input that is not one document a line gets one note on standard error, whatever the number of lines that show
// it; the verdicts stay those of its lines.
TEST(LintProgram, InputThatIsNotOneDocumentALineGetsOneNote) {
    // A pretty-printed object spread over four lines.
    const std::string pretty = "{\n  \"scope\": \"run\",\n  \"type\": \"run_started\"\n}\n";
    const std::string array_line = "[" + kAccepted + ", " + kAccepted + "]";
    const std::string spread_array = "standard input looks like a JSON array spread over lines, not one document a line "
                                     "(NDJSON); to make NDJSON of its items, pipe it through jq -c '.[]'";
    struct Case {
        std::string name;
        std::string input;
        std::string note;
    };
    const Case cases[] = {
        {"a document whose member holds documents", "{\n  \"accepted\": [\n    " + kAccepted + ",\n" + kAccepted + "\n]}\n",
         "standard input looks like a JSON document spread over lines whose member `accepted` holds an array of "
         "documents, not one document a line (NDJSON); to make NDJSON of them, pipe it through jq -c '.accepted[]'"},
        {"a document of the protocol over lines", versioned("{\n  \"protocolVersion\": $V,\n  \"runs\": [\n    {\n}]}\n"),
         "standard input looks like a JSON document spread over lines, not one document a line (NDJSON); to make "
         "NDJSON of it, pipe it through jq -c ."},
        {"documents over lines, after a blank line", "\n" + pretty + pretty,
         "standard input looks like a JSON document spread over lines, not one document a line (NDJSON); to make "
         "NDJSON of it, pipe it through jq -c ."},
        {"an array over lines", "[\n" + kAccepted + ",\n" + kAccepted + "\n]\n", spread_array},
        {"a first line that opens more than it closes", "[" + kAccepted + ",\n" + kAccepted + "]\n", spread_array},
        {"arrays of documents on lines", kAccepted + "\n" + array_line + "\n" + array_line + "\n",
         "standard input:2 holds a JSON array of documents, not one document; to make NDJSON of the arrays' items, "
         "pipe it through jq -c '.[]'"},
        {"compressed", gzip(pretty),
         "standard input looks like a JSON document spread over lines, not one document a line (NDJSON); to make "
         "NDJSON of it, pipe it through zcat | jq -c ."},
        {"lines that end in CR alone", kAccepted + "\r" + kExtraMember + "\r",
         "standard input ends its lines in CR alone, not LF, and is read as one line; to make NDJSON of it, pipe it "
         "through jq -c ."},
        {"lines that end in CR LF", kAccepted + "\r\n" + kExtraMember + "\r\n", ""},
        {"NDJSON", kAccepted + "\n" + kExtraMember + "\n", ""},
        {"arrays of no documents", "[1]\n[]\n[ ]\n", ""},
        {"brackets in strings", R"({"scope":"[{","type":"\"[{"})" "\n" + array_line.substr(1) + "\n", ""},
        {"a document cut before the capture began", "\"type\": 1}\n", ""},
    };
    // With --quiet the note is all that standard error may hold, and the lines still get their
    // refusals.
    for (const auto& c : cases) {
        const auto run = lint({"--quiet"}, c.input);
        EXPECT_EQ(run.err, c.note.empty() ? "" : "chat_protocol_lint: " + c.note + "\n") << c.name;
        EXPECT_EQ(run.status, 1) << c.name;
    }
}

TEST_F(LintFiles, NotesNameTheFileAndAnNdjsonFileBesideIt) {
    const std::string pretty = "[\n" + kAccepted + "\n]\n";
    struct Case {
        std::string name;
        std::string content;
        std::vector<std::string> words;  // in the note, in order, a path quoted or not as the platform needs
    };
    const Case cases[] = {
        {"events.json", pretty, {" looks like a JSON array", "jq -c '.[]' ", "events.json", " > ", "events.ndjson"}},
        {"events.ndjson", pretty, {"jq -c '.[]' ", "events.ndjson", " > ", "events.lines.ndjson"}},
        {"my events.json.gz", gzip(pretty), {"zcat '", "my events.json.gz' | jq -c '.[]' > '", "my events.ndjson'"}},
    };
    for (const auto& c : cases) {
        const auto name = file(c.name, c.content);
        // The file is named twice, so there is a note for each input: two lines.
        const auto run = lint({name, name});
        EXPECT_TRUE(run.err.starts_with("chat_protocol_lint: " + shown(name))) << run.err;
        std::size_t at = 0;
        // Each word must come after the one before; once one is missing, find from npos finds
        // nothing after it.
        for (const auto& word : c.words) {
            at = run.err.find(word, at);
            EXPECT_NE(at, std::string::npos) << c.name << ": " << word << " in " << run.err;
        }
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 2) << c.name << ": one note per input";
    }
}

// The note about the input's shape reaches every format, where its readers look; the text format says it again
// after the summary when more than a few lines were refused.
TEST(LintProgram, NotesReachEveryFormat) {
    const std::string input = "{\n  \"accepted\": [\n" + kAccepted + ",\n" + kAccepted + "\n  ]\n}\n";
    const std::string note = "standard input looks like a JSON document spread over lines whose member `accepted` "
                             "holds an array of documents, not one document a line (NDJSON); to make NDJSON of "
                             "them, pipe it through jq -c ";
    struct Case {
        std::string format;
        std::string says;  // where the output says the note
    };
    const Case cases[] = {
        {"text", "5 refused\nnote: " + note + "'.accepted[]'\n"},
        {"json", R"({"file":"-","kind":"note","line":1,"message":")" + note + "'.accepted[]'\"}\n"},
        {"sarif", R"("toolExecutionNotifications":[{"level":"note","locations":[{"physicalLocation":)"},
        {"github", "::notice file=-,line=1,title=note::" + note + "'.accepted[]'\n"},
        {"html", "<section id=\"notes\" role=\"note\"><p>" + note + "&#39;.accepted[]&#39;</p></section>"},
    };
    for (const auto& c : cases) {
        const auto run = lint({"--format", c.format}, input);
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.format << ": " << run.out;
        EXPECT_EQ(run.err, "chat_protocol_lint: " + note + "'.accepted[]'\n") << c.format;
    }
    // A few refused lines: the note before them is still on the screen.
    const auto few = lint({}, "{\n\"accepted\": [\n" + kAccepted + "]}\n");
    // Too few refused lines: the note is not said again after the summary.
    EXPECT_EQ(few.out.find("note: "), std::string::npos) << few.out;
}

// A line refused as an event that the reader of a sync answer or request accepts says which --kind reads it,
// once an input.
TEST(LintProgram, ALineOfAnotherKindSaysWhichKindReadsIt) {
    const std::string answer = versioned(R"({"protocolVersion":$V,"conversationRevision":0,"missingRunIds":[],"runs":[]})");
    const std::string request = versioned(R"({"protocolVersion":$V,"conversationId":"c","cursors":[]})");
    const std::string reads = ", not an event: --kind ";
    const std::string any = " reads it, or --kind any, which reads each line as what its members say\n";
    struct Case {
        std::string name;
        std::vector<std::string> args;
        std::string input;
        std::string err;
    };
    const Case cases[] = {
        {"sync answers", {}, kAccepted + "\n" + answer + "\n" + answer + "\n",
         "chat_protocol_lint: standard input:2 holds a sync result" + reads + "sync-result" + any},
        {"a sync request, quiet", {"--quiet"}, request + "\n",
         "chat_protocol_lint: standard input:1 holds a sync request" + reads + "sync-request" + any},
        {"a sync answer that its reader refuses", {}, answer.substr(0, answer.size() - 1) + R"(,"extra":1})" "\n", ""},
        {"a line without a scope", {}, R"({"type":"run_started"})" "\n", ""},
        {"read as any kind", {"--kind", "any"}, answer + "\n", ""},
        {"read as sync answers", {"--kind", "sync-result"}, kAccepted + "\n", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(lint(c.args, c.input).err, c.err) << c.name;
    }
}

// Ctrl+C or a termination request while the lint waits for input: the summary of what was read (and the
// statistics, when asked for) in the chosen format, then the end by that signal, as a shell shows it.
TEST(LintProgram, BinarySummarizesWhatItReadOnAnInterrupt) {
    using morva::testing::StopSignal;
    // The whole test must end within 60 seconds.
    const morva::testing::Deadline deadline(std::chrono::seconds(60));
    const std::string input = kAccepted + "\n" + kExtraMember + "\n" + kAccepted + "\n";
    const std::string refused = "-:2:" + column_of(kExtraMember, "\"unexpected\"") + ": " + kExtraMemberRefusal + "\n";
    struct Case {
        StopSignal signal;
        std::vector<std::string> args;
        std::string awaited;
        int status;
        std::string last;  // what ends the output
    };
    // Statuses are 128 plus the signal's number, as shells show them: 130 for an interrupt, 143
    // for a termination request.
    const Case cases[] = {
        {StopSignal::Interrupt, {}, refused, 130, refused + "3 events, 1 refused\n"},
        {StopSignal::Terminate, {"--statistics", "--jobs", "1"}, refused, 143,
         refused + "3 events, 1 refused\n  1  non-canonical (at /unexpected): " + std::string(kNonCanonical) + "\n"},
        {StopSignal::Interrupt, {"--format", "json"}, "\"line\":2", 130, "}\n{\"events\":3,\"refused\":1}\n"},
    };
    for (const auto& c : cases) {
        // The signal is sent once the awaited text shows in the output, while the program waits
        // for more input.
        const auto run = morva::testing::run_until_signalled(LINT_BINARY, c.args, input, c.awaited, c.signal);
        if (!run) GTEST_SKIP() << "no such signals on this system";
        EXPECT_EQ(run->status, c.status) << c.last;
        EXPECT_TRUE(run->out.ends_with(c.last)) << run->out;
        EXPECT_EQ(run->err, "") << c.last;
    }
}

}  // namespace
