/*
 * Turns the program's arguments into Options, and writes the usage text and the rule list.
 * parse_options walks the arguments, taking file names and "-" as inputs and passing each option
 * to apply. apply finds the option's OptionSpec in kOptions by long name or letter, takes its
 * value from the same argument or the next one, and calls the spec's setter. A setter's error text
 * gets the option's long name in front, and the first error ends parsing. The same kOptions table,
 * in its order, gives the usage lines, which usage_lines wraps, with --format spread into one line
 * per format.
 */
#include "lint/options.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include "chat/capture/state.hpp"
#include "chat/protocol/near_miss.hpp"
#include "lint/rules.hpp"

namespace morva::lint {
namespace {

// The budget's largest value, from bytes to MiB. The static_assert keeps it equal to the limit
// written in the --coherence-budget help text, so a change to the capture's limit stops the build
// until the help is changed too.
constexpr std::size_t kMaxBudgetMiB = chat::protocol::capture::kMostBudget >> 20;
static_assert(kMaxBudgetMiB == 524288, "--help says so");

// A whole number from 1 to `most`, or nothing.
template <class Number>
std::optional<Number> parse_count(std::string_view text, Number most) {
    // from_chars refuses a leading sign, whitespace and an empty text, and reports overflow as an
    // error. The check that stop reaches end refuses trailing characters: "2x" and "2 " give
    // nothing. "0" is refused by the lower bound, and "300" with a most of 256 by the upper.
    Number count = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (error != std::errc() || stop != end || count < 1 || count > most) return std::nullopt;
    return count;
}

// `value` quoted, and the nearest of `names` when one is near: ', not "jsn" (did you mean json?)'.
std::string not_this(std::string_view value, std::span<const std::string_view> names = {}) {
    // With no names given, only the quoted value is added. The suggestion is added only when
    // NearMiss finds one near enough, that is, when best() is not empty.
    std::string text = ", not \"" + std::string(value) + "\"";
    chat::protocol::NearMiss near(value);
    for (std::string_view name : names) near.consider(name);
    if (!near.best().empty()) text.append(" (did you mean ").append(near.best()).append("?)");
    return text;
}

// What an option does with its value; the error's text when the value is not one that it takes.
using Setter = std::optional<std::string> (*)(Options&, std::string_view);

// One row of kOptions: how apply recognises the option, how usage prints it, and which setter
// stores its value.
struct OptionSpec {
    std::string_view name;   // without the dashes
    char letter;             // the short form's, or 0
    std::string_view value;  // the value's name in the usage; empty: the option takes none
    std::string_view help;   // its lines in the usage, after the name
    Setter set;
};

std::optional<std::string> set_kind(Options& options, std::string_view value) {
    using chat::protocol::kind_name;
    // kNames and kKinds are parallel arrays. The index of the name that is found picks the kind,
    // and "any" maps to nullopt, which checks each line as whichever kind it looks like. The first
    // three names come from kind_name, so the error's list follows them.
    constexpr std::string_view kNames[] = {kind_name(DocumentKind::Event), kind_name(DocumentKind::SyncResult),
                                           kind_name(DocumentKind::SyncRequest), "any"};
    constexpr KindToCheck kKinds[] = {DocumentKind::Event, DocumentKind::SyncResult, DocumentKind::SyncRequest,
                                      std::nullopt};
    const auto found = std::find(std::begin(kNames), std::end(kNames), value);
    if (found == std::end(kNames)) {
        return "takes " + std::string(kNames[0]) + ", " + std::string(kNames[1]) + ", " + std::string(kNames[2]) +
               " or any" + not_this(value, kNames);
    }
    options.style.kind = kKinds[found - std::begin(kNames)];
    return std::nullopt;
}

std::optional<std::string> set_format(Options& options, std::string_view value) {
    // On an unknown name this stores a null format, but the error it returns ends parse_options,
    // which then drops these Options.
    options.format = find_format(value);
    if (options.format) return std::nullopt;
    std::vector<std::string_view> names;
    for (const auto& format : formats()) names.push_back(format.name);
    return "takes " + format_names(", ", " or ") + not_this(value, names);
}

std::optional<std::string> set_jobs(Options& options, std::string_view value) {
    const auto jobs = parse_count(value, kMaxJobs);
    // With no names given, the error quotes the value without suggesting one.
    if (!jobs) return "takes a number of threads from 1 to " + std::to_string(kMaxJobs) + not_this(value);
    options.jobs = *jobs;
    return std::nullopt;
}

std::optional<std::string> set_budget(Options& options, std::string_view value) {
    const auto mib = parse_count(value, kMaxBudgetMiB);
    if (!mib) return "takes a number of MiB from 1 to " + std::to_string(kMaxBudgetMiB) + not_this(value);
    // Stored in bytes: 64 becomes 64 << 20 = 67108864. The flag lets parse_options refuse a budget
    // given without --coherence.
    options.style.coherence_budget = *mib << 20;
    options.coherence_budget_given = true;
    return std::nullopt;
}

std::optional<std::string> set_color(Options& options, std::string_view value) {
    constexpr std::string_view kNames[] = {"auto", "always", "never"};
    const auto found = std::find(std::begin(kNames), std::end(kNames), value);
    if (found == std::end(kNames)) return "takes auto, always or never" + not_this(value, kNames);
    // The index becomes the enum value, so kNames must stay in the order Auto, Always, Never.
    options.color = ColorChoice(found - std::begin(kNames));
    return std::nullopt;
}

// ', not "scope" (did you mean scope-missing?)': the id spelt nearly so, else the first that holds the word.
std::string not_this_rule(std::string_view value, std::span<const std::string_view> ids) {
    std::string text = not_this(value, ids);
    // A near spelling already found wins. Otherwise the fallback looks for the value as a whole
    // hyphen-separated word of an id: "scope" holds in "scope-missing" (at 0, followed by '-'),
    // while "cope" does not (preceded by 's').
    if (text.ends_with("?)") || value.empty()) return text;
    const auto holds = [&](std::string_view id) {
        const auto at = id.find(value);
        return at != id.npos && (at == 0 || id[at - 1] == '-') &&
               (at + value.size() == id.size() || id[at + value.size()] == '-');
    };
    const auto found = std::find_if(ids.begin(), ids.end(), holds);
    if (found != ids.end()) text.append(" (did you mean ").append(*found).append("?)");
    return text;
}

// Rule ids, separated by commas; each must be a rule's.
std::optional<std::string> set_ignore(Options& options, std::string_view value) {
    std::vector<std::string_view> ids;
    for (const auto& rule : rules()) ids.push_back(rule.id);
    // The bound is <= rather than <, so the piece after the last comma is checked too. An empty
    // value, a doubled comma or a trailing comma gives an empty id, which matches no rule and is
    // refused.
    for (std::size_t start = 0; start <= value.size();) {
        const auto comma = std::min(value.find(',', start), value.size());
        const auto id = value.substr(start, comma - start);
        const auto found = std::find(ids.begin(), ids.end(), id);
        if (found == ids.end()) {
            return "takes rule ids separated by commas, as --list-rules lists them" + not_this_rule(id, ids);
        }
        // Each rule is one bit, at its position in rules(). Naming a rule twice sets the same bit
        // again.
        options.style.ignored_rules |= std::uint64_t{1} << (found - ids.begin());
        start = comma + 1;
    }
    return std::nullopt;
}

std::optional<std::string> set_output(Options& options, std::string_view value) {
    // An empty name is refused because an empty output means the standard output.
    if (value.empty()) return "takes a file name";
    options.output = value;
    return std::nullopt;
}

// One setter per flag, made from a pointer to member, so a flag option needs no function of its
// own. The value is ignored, since apply refuses a value given to an option that takes none.
template <bool Options::*flag>
std::optional<std::string> set(Options& options, std::string_view) {
    options.*flag = true;
    return std::nullopt;
}

template <bool ReportStyle::*flag>
std::optional<std::string> set_style(Options& options, std::string_view) {
    options.style.*flag = true;
    return std::nullopt;
}

std::optional<std::string> set_strict_json(Options& options, std::string_view) {
    options.style.names = RepeatedNames::Refused;
    return std::nullopt;
}

// The order here is the order of the usage text. named and lettered search it from the start, so a
// name or a letter must appear only once. The help for --format is empty because usage prints one
// line for each format instead.
const OptionSpec kOptions[] = {
    {"kind", 0, "K",
     "what each line holds: event (the default), sync-result, sync-request, or any (an event if it has "
     "\"scope\", else a sync result if it has \"runs\" or \"missingRunIds\", else a sync request if it has "
     "\"cursors\", else an event); the summary counts each kind",
     set_kind},
    {"coherence", 0, "",
     "also hold each accepted line against the lines before it, all FILEs being one capture in the order "
     "named: a run's identity, its sequence numbers, start and end, and conversation revisions; each finding "
     "is reported as a refusal is, and the summary adds \"<K> incoherent\" (and, if any were, \"<F> "
     "forgotten\": the events, runs and conversations forgotten to stay within the budget)",
     set_style<&ReportStyle::coherence>},
    {"coherence-budget", 0, "MIB", "the memory that --coherence may hold, from 1 to 524288 MiB (default: 64)",
     set_budget},
    {"strict-json", 0, "", "also refuse a member name repeated in an object (I-JSON), at the later one",
     set_strict_json},
    {"ignore", 0, "RULES",
     "report no line of these rules (ids separated by commas, as SARIF and --format json name them and "
     "--list-rules lists them); their lines do not set the status, and the summary counts them as ignored",
     set_ignore},
    {"list-rules", 0, "", "print each rule's id and what it refuses, one a line", set<&Options::list_rules>},
    {"quiet", 'q', "", "print only the summary (and the statistics, with --statistics)",
     set_style<&ReportStyle::quiet>},
    {"statistics", 0, "",
     "after the summary, print how many lines each kind of refusal (or finding) refused, most first: a kind is "
     "a rule and a place (the pointer with array indices as \"*\"), shown with its first line's message",
     set_style<&ReportStyle::statistics>},
    {"format", 0, "F", "", set_format},  // its lines come from the formats' table
    {"color", 0, "WHEN",
     "colour the text format: auto (the default: on a terminal, unless NO_COLOR is set), always or never",
     set_color},
    {"output", 'o', "FILE", "write the report to FILE instead of the standard output", set_output},
    {"jobs", 'j', "N", "check on N threads, from 1 to 256 (default: one per core); the output is the same",
     set_jobs},
    {"help", 'h', "", "print this text", set<&Options::help>},
    {"version", 0, "", "print the version", set<&Options::version>},
};

// Where each option's help starts in the usage, and how wide its lines are.
constexpr std::size_t kHelpColumn = 24;
constexpr std::size_t kWidth = 100;

// "  <name>  <help>", the help's words wrapped within kWidth from kHelpColumn on.
std::string usage_lines(std::string_view name, std::string_view help) {
    std::string text = "  " + std::string(name);
    std::size_t line_start = 0;
    // A name that would reach the help column puts the help on a new line. line_start holds the
    // offset where the current line begins in text, so that widths are measured per line.
    if (text.size() + 1 > kHelpColumn) {
        line_start = text.size() + 1;
        text.append("\n");
    }
    // Pads to the help column. The min keeps the count from going below zero. For "  -j, --jobs N"
    // (14 characters) this appends 10 spaces.
    text.append(line_start + kHelpColumn - std::min(text.size(), line_start + kHelpColumn), ' ');
    for (std::size_t at = 0; at < help.size();) {
        const auto space = std::min(help.find(' ', at), help.size());
        const auto word = help.substr(at, space - at);
        // Wraps when the word and its space would pass kWidth. The second test wraps only when the
        // line already holds a word past the column, so a word longer than the line still goes out
        // on a line of its own rather than looping.
        if (text.size() - line_start + word.size() + 1 > kWidth && text.size() - line_start > kHelpColumn) {
            text.pop_back();  // the space before the word
            line_start = text.size() + 1;
            text.append("\n").append(kHelpColumn, ' ');
        }
        // A space is added only between words, so the last word has none and the line ends with
        // the newline alone.
        text.append(word).append(space < help.size() ? " " : "");
        at = space + 1;
    }
    return text + "\n";
}

std::string option_usage(const OptionSpec& option) {
    std::string name;
    if (option.letter) name.append("-").append(1, option.letter).append(", ");
    name.append("--").append(option.name);
    if (!option.value.empty()) name.append(" ").append(option.value);
    return usage_lines(name, option.help);
}

const OptionSpec* named(std::string_view name) {
    const auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                    [&](const OptionSpec& option) { return option.name == name; });
    return found == std::end(kOptions) ? nullptr : found;
}

const OptionSpec* lettered(char letter) {
    const auto found = std::find_if(std::begin(kOptions), std::end(kOptions),
                                    [&](const OptionSpec& option) { return option.letter == letter; });
    return found == std::end(kOptions) ? nullptr : found;
}

std::string unknown(std::string_view option) {
    std::string text = "unknown option " + std::string(option);
    // Leading dashes and any "=value" are dropped before looking for a near name: "--jsons=2" is
    // matched as "jsons", and the suggestion is always given in the long form.
    const auto name = option.substr(std::min(option.find_first_not_of('-'), option.size()));
    chat::protocol::NearMiss near(name.substr(0, name.find('=')));
    for (const auto& known : kOptions) near.consider(known.name);
    if (!near.best().empty()) text.append(" (did you mean --").append(near.best()).append("?)");
    return text;
}

// An option and its value as written: "--name", "--name=value", "-x", "-xVALUE"; its value, when it takes one,
// from the next argument unless written with it. The error's text, or nothing.
std::optional<std::string> apply(std::vector<std::string>::const_iterator& arg,
                                 std::vector<std::string>::const_iterator end, Options& options) {
    const std::string_view written = *arg;
    const OptionSpec* option = nullptr;
    std::optional<std::string_view> value;
    // "--name=value" splits at the first '='. For a short option, the first character after the
    // dash is the letter and the rest is its value. The caller never passes "-" alone, so a short
    // option has at least two characters.
    if (written.starts_with("--")) {
        const auto equals = written.find('=');
        option = named(written.substr(2, equals == written.npos ? written.npos : equals - 2));
        if (equals != written.npos) value = written.substr(equals + 1);
    } else if (written.size() >= 2) {
        option = lettered(written[1]);
        if (written.size() > 2) value = written.substr(2);
    }
    // Short options stand alone: "-qj2" is no option.
    const bool joined = value && option && option->value.empty();
    // A value joined to a short flag means the argument is not one option: "-qj2" is reported as
    // unknown. The same value on a long flag, as in "--quiet=1", is reported below as taking no
    // value.
    if (!option || (joined && !written.starts_with("--"))) return unknown(written);
    const std::string shown = "--" + std::string(option->name);
    if (joined) return shown + " takes no value";
    if (!option->value.empty() && !value) {
        // Moves the caller's iterator past the value, so the value is not read again as a file
        // name. The value is taken as it stands even when it starts with a dash: "--output -"
        // writes to a file named "-".
        if (++arg == end) return shown + " takes a value (" + std::string(option->value) + ")";
        value = *arg;
    }
    // Errors name the long form even when the option was written short. An explicit empty value
    // such as "--jobs=" reaches the setter and is refused there.
    if (auto error = option->set(options, value.value_or(""))) return shown + " " + *error;
    return std::nullopt;
}

}  // namespace

std::variant<Options, std::string> parse_options(const std::vector<std::string>& args) {
    Options options;
    // hardware_concurrency may return 0, so the clamp keeps the default thread count between 1 and
    // kMaxJobs.
    options.jobs = std::clamp(std::thread::hardware_concurrency(), 1u, kMaxJobs);
    bool only_files = false;
    for (auto arg = args.begin(); arg != args.end(); ++arg) {
        // Before "--", a "-" stands for the standard input. After "--", every argument is a file
        // name, including "-" and names that start with a dash. A later value option overrides an
        // earlier one.
        if (only_files || *arg == "-" || !arg->starts_with("-")) {
            options.inputs.push_back({*arg, !only_files && *arg == "-"});
        } else if (*arg == "--") {
            only_files = true;
        } else if (auto error = apply(arg, args.end(), options)) {
            return *error + "; try --help";
        }
    }
    // A budget without --coherence is a usage error, except when --help or --version is asked for.
    if (options.coherence_budget_given && !options.style.coherence && !options.help && !options.version) {
        return "--coherence-budget is the memory of --coherence, which is not asked for; try --help";
    }
    // With no input named, the standard input is read.
    if (options.inputs.empty()) options.inputs.push_back({"-", true});
    return options;
}

std::string usage() {
    std::string text =
        "usage: chat_protocol_lint [OPTION]... [--] [FILE]...\n"
        "Checks chat protocol documents, one JSON object a line, in each FILE (standard input when none or\n"
        "\"-\"; gzip-compressed input is read as such): events, or what --kind names. Prints\n"
        "\"<file>:<line>:<column>: <message>\" for each refused line, with \" (at <pointer>)\" when the reader says\n"
        "where, followed in the parentheses by \": <reason>\" when the canonical form holds something else there\n"
        "and by \"; did you mean `<name>`?\" when a name nearly is an expected one; then the lines of each kind\n"
        "checked and those refused: \"<N> events, <M> refused\".\n"
        "An option's value follows it (--jobs 2) or is joined to it (--jobs=2, -j2).\n";
    for (const auto& option : kOptions) {
        // --format keeps its place in the table, but its single row is replaced by one line for
        // each entry of formats().
        if (option.name != "format") {
            text += option_usage(option);
            continue;
        }
        for (const auto& format : formats()) {
            text += usage_lines("--format " + std::string(format.name), format.description);
        }
    }
    return text +
           "  --                    every later argument is a file, \"-\" too\n"
           "Exit status: 0 all accepted, 1 some refused or incoherent, 2 usage error, unreadable file or "
           "output\n"
           "that could not be written. Ctrl+C or SIGTERM prints the summary of what was read, then ends the lint as\n"
           "the signal ends a program (130 and 143 in a shell).\n"
           "The reference, with every rule and format: docs/chat_protocol_lint.md in the project's repository.\n";
}

std::string rule_list() {
    std::size_t width = 0;
    // Ids are padded to the widest id plus two spaces, so the descriptions line up in one column.
    for (const auto& rule : rules()) width = std::max(width, rule.id.size());
    std::string text;
    for (const auto& rule : rules()) {
        text.append(rule.id).append(width + 2 - rule.id.size(), ' ').append(rule.description).append("\n");
    }
    return text;
}

}  // namespace morva::lint
