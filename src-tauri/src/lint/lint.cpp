#include "lint/lint.hpp"

#include <algorithm>
#include <map>
#include <string_view>
#include <variant>

#include "lint/formats/formats.hpp"
#include "lint/linter.hpp"
#include "lint/options.hpp"
#include "text/safe_text.hpp"
#include "platform/platform.hpp"

namespace morva::lint {
namespace {

// "chat_protocol_lint: <what>", escaped as reports are, then a line end.
void complain(Sink& err, std::string_view what) {
    std::string message = "chat_protocol_lint: ";
    text::append_escaped(message, what);
    err.write(message.append("\n"));
}

// False when the input cannot be opened or read; the reason goes to `err`, after the reports of the lines
// before it, as with one thread.
bool lint_input(const InputName& input, bool shared_name, Source& standard_input, Linter& linter, Sink& err) {
    std::error_code error;
    std::string_view what = "cannot read ";
    if (input.standard_input) {
        error = linter.lint(standard_input, input.name, &err, shared_name);
    } else {
        InputSource file;
        error = file.input.open(platform::path_from_utf8(input.name));
        if (error) {
            what = "cannot open ";
        } else {
            error = linter.lint(file, input.name, &err, shared_name);
        }
    }
    if (!error) return true;
    linter.drain();
    complain(err, std::string(what) + input.name + ": " + error.message());
    return false;
}

// Colour on a terminal unless NO_COLOR is set (to anything but nothing), or as asked.
bool wants_color(ColorChoice choice) {
    if (choice != ColorChoice::Auto) return choice == ColorChoice::Always;
    return platform::environment_variable("NO_COLOR").value_or("").empty() && platform::standard_output_shows_color();
}

// A failed write of the output ends the run with status 2: its reader would miss reports or the summary.
int output_failed(std::error_code error, Sink& err) {
    complain(err, "cannot write the output: " + error.message());
    return 2;
}

// The run over the inputs, its reports written to `out`; the exit status.
int lint_to(const Options& options, Source& standard_input, Sink& out, Sink& err) {
    const auto format = options.format->make({.color = wants_color(options.color)});
    std::string begin;
    format->begin(begin);
    if (!begin.empty()) {
        if (const auto error = out.write(begin)) return output_failed(error, err);
    }
    Linter linter(out, options.style, *format, options.jobs);
    bool all_read = true;
    // Named once, as the inputs are opened: an input whose name another has too says which it is in its entries.
    std::map<std::string_view, int> names;
    for (const auto& input : options.inputs) ++names[input.name];
    for (const auto& input : options.inputs) {
        if (linter.output_error()) break;
        all_read = lint_input(input, names[input.name] > 1, standard_input, linter, err) && all_read;
    }
    const Tally tally = linter.drain();
    auto error = linter.output_error();
    if (!error) {
        std::string last;
        const Statistics* statistics = options.style.statistics ? &linter.statistics() : nullptr;
        const auto notes = linter.notes();
        format->end(last, {tally, options.style.kind, statistics, options.style.coherence,
                           options.style.ignored_rules != 0, notes});
        error = out.write(last);
    }
    if (error) return output_failed(error, err);
    if (!all_read) return 2;
    return tally[Counted::Refused] > 0 || tally[Counted::Incoherent] > 0 ? 1 : 0;
}

}  // namespace

int run_lint(const std::vector<std::string>& args, Source& standard_input, Sink& out, Sink& err) {
    auto parsed = parse_options(args);
    if (const auto* error = std::get_if<std::string>(&parsed)) {
        complain(err, *error);
        return 2;
    }
    const auto* options = &std::get<Options>(parsed);
    if (options->help || options->version || options->list_rules) {
        const auto error = out.write(options->help      ? usage()
                                     : options->version ? "chat_protocol_lint " LINT_VERSION "\n"
                                                        : rule_list());
        return error ? output_failed(error, err) : 0;
    }
    if (options->output.empty()) return lint_to(*options, standard_input, out, err);
    FileSink file;  // -o FILE: the report there, a failure to write it an error as on standard output
    if (const auto error = file.file.open(platform::path_from_utf8(options->output))) {
        complain(err, "cannot write " + options->output + ": " + error.message());
        return 2;
    }
    const int status = lint_to(*options, standard_input, file, err);
    if (const auto error = file.file.close(); error && status != 2) return output_failed(error, err);
    return status;
}

}  // namespace morva::lint
