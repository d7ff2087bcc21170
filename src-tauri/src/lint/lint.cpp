#include "lint/lint.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <thread>

#include "lint/formats/formats.hpp"
#include "lint/linter.hpp"
#include "lint/safe_text.hpp"
#include "platform/platform.hpp"

namespace morva::lint {
namespace {

// The usage text, its list of formats from their table.
std::string usage() {
    return "usage: chat_protocol_lint [--kind K] [--coherence] [--coherence-budget MIB] [--strict-json] [--quiet]\n"
           "       [--statistics] [--format " + format_names("|") + "] [--jobs N] [--] [FILE...]\n"
           "Checks chat protocol documents, one JSON object a line, in each FILE (standard input when none or\n"
           "\"-\"): events, or what --kind names. Prints \"<file>:<line>: <message>\" for each refused line, with\n"
           "\" (at <pointer>)\" when the reader says where, followed in the parentheses by \": <reason>\" when the\n"
           "canonical form holds something else there and by \"; did you mean `<name>`?\" when an unknown name\n"
           "nearly is an expected one; then the lines of each kind checked and those refused:\n"
           "\"<N> events, <M> refused\".\n"
           "  --kind K         what each line holds: event (the default), sync-result, sync-request, or any (an\n"
           "                   event if it has \"scope\", else a sync result if it has \"runs\" or \"missingRunIds\",\n"
           "                   else a sync request if it has \"cursors\", else an event); the summary counts each kind\n"
           "  --coherence      also hold each accepted line against the lines before it, all FILEs being one\n"
           "                   capture in the order named: a run's identity, its sequence numbers, start and\n"
           "                   end, and conversation revisions; each finding is reported as a refusal is, and the\n"
           "                   summary adds \"<K> incoherent\" (and, if any were, \"<F> forgotten\": the events,\n"
           "                   runs and conversations forgotten to stay within the budget)\n"
           "  --coherence-budget MIB\n"
           "                   the memory that --coherence may hold, in MiB, from 1 to 1048576 (default: 64)\n"
           "  --strict-json    also refuse a member name repeated in an object (I-JSON), at the later one\n"
           "  --quiet          print only the summary\n"
           "  --statistics     after the summary, print how many lines each kind of refusal (or finding) refused,\n"
           "                   most first: the message, and the pointer with array indices as \"*\"\n"
           + format_usage(19) +
           "  --jobs N         check on N threads (default: one per core); the output is the same\n"
           "  --help           print this text\n"
           "  --               every later argument is a file, \"-\" too\n"
           "Exit status: 0 all accepted, 1 some refused or incoherent, 2 usage error, unreadable file or output\n"
           "that could not be written.\n";
}

constexpr unsigned kMaxJobs = 256;
constexpr std::size_t kMaxBudgetMiB = std::size_t{1} << 20;

struct InputName {
    std::string name;
    bool standard_input = false;
};

struct Options {
    bool help = false;
    ReportStyle style;
    const FormatChoice* format = find_format("text");
    unsigned jobs = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxJobs);
    std::vector<InputName> inputs;
};

// A whole number from 1 to `most`, or nothing.
template <class Number>
std::optional<Number> parse_count(std::string_view text, Number most) {
    Number count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (error != std::errc() || stop != end || count < 1 || count > most) return std::nullopt;
    return count;
}

std::optional<unsigned> parse_jobs(std::string_view text) { return parse_count(text, kMaxJobs); }

// A budget in MiB, as bytes.
std::optional<std::size_t> parse_budget(std::string_view text) {
    const auto mib = parse_count(text, kMaxBudgetMiB);
    return mib ? std::optional(*mib << 20) : std::nullopt;
}

// The kinds that --kind takes: "any" is no kind stated.
struct KindOption {
    std::string_view name;
    KindToCheck kind;
};
constexpr KindOption kKindOptions[] = {
    {chat::protocol::kind_name(DocumentKind::Event), DocumentKind::Event},
    {chat::protocol::kind_name(DocumentKind::SyncResult), DocumentKind::SyncResult},
    {chat::protocol::kind_name(DocumentKind::SyncRequest), DocumentKind::SyncRequest},
    {"any", std::nullopt},
};

const KindOption* parse_kind(std::string_view text) {
    const auto named = std::find_if(std::begin(kKindOptions), std::end(kKindOptions),
                                    [&](const KindOption& option) { return option.name == text; });
    return named == std::end(kKindOptions) ? nullptr : named;
}

// "chat_protocol_lint: <what>", escaped as reports are, then a line end.
void complain(Sink& err, std::string_view what, std::string_view usage = "") {
    std::string message = "chat_protocol_lint: ";
    append_escaped(message, what);
    err.write(message.append("\n").append(usage));
}

// The option's value after it, or nothing once a usage error is reported.
template <class Parse>
auto option_value(std::vector<std::string>::const_iterator& arg, std::vector<std::string>::const_iterator end,
                  std::string_view takes, Parse parse, Sink& err) -> decltype(parse("")) {
    const std::string option = *arg;
    const bool has_value = ++arg != end;
    using Value = decltype(parse(""));
    if (const auto value = has_value ? parse(*arg) : Value()) return value;
    std::string what = option + " takes " + std::string(takes);
    if (has_value) what += ", not \"" + *arg + "\"";
    complain(err, what, usage());
    return Value();
}

// The options, or nothing once a usage error is reported.
std::optional<Options> parse_arguments(const std::vector<std::string>& args, Sink& err) {
    Options options;
    bool only_files = false;
    for (auto arg = args.begin(); arg != args.end(); ++arg) {
        if (only_files || *arg == "-" || !arg->starts_with("-")) {
            options.inputs.push_back({*arg, !only_files && *arg == "-"});
        } else if (*arg == "--") {
            only_files = true;
        } else if (*arg == "--quiet") {
            options.style.quiet = true;
        } else if (*arg == "--strict-json") {
            options.style.names = RepeatedNames::Refused;
        } else if (*arg == "--statistics") {
            options.style.statistics = true;
        } else if (*arg == "--coherence") {
            options.style.coherence = true;
        } else if (*arg == "--coherence-budget") {
            const auto budget = option_value(
                arg, args.end(), "a number of MiB from 1 to " + std::to_string(kMaxBudgetMiB), parse_budget, err);
            if (!budget) return std::nullopt;
            options.style.coherence_budget = *budget;
        } else if (*arg == "--help") {
            options.help = true;
        } else if (*arg == "--jobs") {
            const auto jobs = option_value(arg, args.end(), "a number of threads from 1 to " + std::to_string(kMaxJobs),
                                           parse_jobs, err);
            if (!jobs) return std::nullopt;
            options.jobs = *jobs;
        } else if (*arg == "--kind") {
            const auto kind = option_value(arg, args.end(), "event, sync-result, sync-request or any", parse_kind, err);
            if (!kind) return std::nullopt;
            options.style.kind = kind->kind;
        } else if (*arg == "--format") {
            const auto format = option_value(arg, args.end(), format_names(", ", " or "), find_format, err);
            if (!format) return std::nullopt;
            options.format = format;
        } else {
            complain(err, "unknown option " + *arg, usage());
            return std::nullopt;
        }
    }
    if (options.inputs.empty()) options.inputs.push_back({"-", true});
    return options;
}

// False when the input cannot be opened or read; the reason goes to `err`, after the reports of the lines
// before it, as with one thread.
bool lint_input(const InputName& input, Source& standard_input, Linter& linter, Sink& err) {
    std::error_code error;
    std::string_view what = "cannot read ";
    if (input.standard_input) {
        error = linter.lint(standard_input, input.name, &err);
    } else {
        InputSource file;
        error = file.input.open(platform::path_from_utf8(input.name));
        if (error) {
            what = "cannot open ";
        } else {
            error = linter.lint(file, input.name, &err);
        }
    }
    if (!error) return true;
    linter.drain();
    complain(err, std::string(what) + input.name + ": " + error.message());
    return false;
}

// A failed write of the output ends the run with status 2: its reader would miss reports or the summary.
int output_failed(std::error_code error, Sink& err) {
    complain(err, "cannot write the output: " + error.message());
    return 2;
}

}  // namespace

int run_lint(const std::vector<std::string>& args, Source& standard_input, Sink& out, Sink& err) {
    const auto options = parse_arguments(args, err);
    if (!options) return 2;
    if (options->help) {
        const auto error = out.write(usage());
        return error ? output_failed(error, err) : 0;
    }
    const auto format = options->format->make();
    std::string begin;
    format->begin(begin);
    if (!begin.empty()) {
        if (const auto error = out.write(begin)) return output_failed(error, err);
    }
    Linter linter(out, options->style, *format, options->jobs);
    bool all_read = true;
    for (const auto& input : options->inputs) {
        if (linter.output_error()) break;
        all_read = lint_input(input, standard_input, linter, err) && all_read;
    }
    const Tally tally = linter.drain();
    auto error = linter.output_error();
    if (!error) {
        std::string last;
        const Statistics* statistics = options->style.statistics ? &linter.statistics() : nullptr;
        format->end(last, {tally, options->style.kind, statistics, options->style.coherence});
        error = out.write(last);
    }
    if (error) return output_failed(error, err);
    if (!all_read) return 2;
    return tally[Counted::Refused] > 0 || tally[Counted::Incoherent] > 0 ? 1 : 0;
}

}  // namespace morva::lint
