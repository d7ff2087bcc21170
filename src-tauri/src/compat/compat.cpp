/*
 * Runs the chat_protocol_compat command: it parses the arguments, loads the protocol and sync
 * schema documents from the OLD and NEW folders, compares each pair, and renders the findings as a
 * report with an exit status. run_compat drives it. parse and apply fill an Options.
 * compare_folders loads both pairs, add_changes folds the per-place findings of compare into one
 * Reported per change and decides which fail, and add_version_finding appends one finding about
 * the protocol version that sets the status. The report goes into out or, with --output, into a
 * file. A Refused thrown while loading ends the run with status 2 before anything is reported.
 */
#include "compat/compat.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <optional>
#include <string_view>

#include "compat/report.hpp"
#include "compat/witness.hpp"
#include "chat/protocol/near_miss.hpp"
#include "json/utf8.hpp"
#include "lint/safe_text.hpp"
#include "platform/platform.hpp"

namespace morva::compat {
namespace {

// Larger schema documents are refused unread: the generator's are tens of kilobytes.
constexpr std::size_t kMaxDocumentBytes = 16u << 20;

// A schema file looked for in each folder, with the noun that compare puts into its wire paths.
struct DocumentKind {
    std::string_view file, noun;
};
// The index into this array is also the pair index of load_all and the document index stored in
// each Location, so the protocol document sorts before the sync one.
constexpr std::array<DocumentKind, 2> kDocuments = {{{"chatProtocol.schema.json", "event"},
                                                     {"chatSync.schema.json", "sync answer"}}};

std::string usage() {
    return "usage: chat_protocol_compat [options] OLD NEW\n"
           "Compares chatProtocol.schema.json and chatSync.schema.json in folder OLD with those in folder NEW.\n"
           "  --format F       text (the default), json, sarif or github\n"
           "  --fail-on D      the changes that, under the same protocol version, give status 1, as directions\n"
           "                   separated by commas: backward (or both ways), forward (or both ways), meaning (a\n"
           "                   default changed), both (any change: the default) or none\n"
           "  -o, --output FILE  write the report to FILE instead of the standard output\n"
           "  --version        print the version\n"
           "  -h, --help       print this text\n"
           "Exit status: 0 nothing fails (or the protocol version changed), 1 a change under the same version,\n"
           "2 usage error, unreadable or unknown document, or unwritable output\n";
}

struct Options {
    Format format = Format::text;
    // Every direction by default, so any change under an unchanged version fails; a --fail-on
    // value replaces this list.
    std::vector<Direction> fail_on = {Direction::backward, Direction::forward, Direction::both, Direction::meaning};
    std::optional<std::string> output;
    std::vector<std::string> folders;
    bool help = false, version = false;
};

// `value` quoted, and the nearest of `names` when one is near: ', not "jsn" (did you mean json?)'.
std::string not_this(std::string_view value, std::initializer_list<std::string_view> names) {
    std::string text = ", not \"" + std::string(value) + "\"";
    chat::protocol::NearMiss near(value);
    for (std::string_view name : names) near.consider(name);
    // Only when NearMiss found a candidate; otherwise just the quoted value.
    if (!near.best().empty()) text.append(" (did you mean ").append(near.best()).append("?)");
    return text;
}

// The directions that fail, from "backward,meaning"; the error's text, or nothing.
std::optional<std::string> set_fail_on(Options& options, std::string_view value) {
    // Each --fail-on replaces the earlier list rather than adding to it.
    options.fail_on.clear();
    // The bound is <= so the text after the last comma is also read: an empty value or a trailing
    // comma yields an empty name, which matches nothing and is an error.
    for (std::size_t start = 0; start <= value.size();) {
        const auto comma = std::min(value.find(',', start), value.size());
        const auto name = value.substr(start, comma - start);
        start = comma + 1;
        if (name == "none") continue;
        // Naming one side also fails changes that break both sides: "backward,meaning" gives both,
        // backward, meaning.
        if (name == "backward" || name == "forward") options.fail_on.push_back(Direction::both);
        // both resets the list to all four directions, dropping whatever was named before it;
        // names after it are appended again, and the duplicates do no harm because fails only
        // tests membership.
        if (name == "both") {
            options.fail_on = {Direction::backward, Direction::forward, Direction::both, Direction::meaning};
            continue;
        }
        // both and none were handled above, so only these three are matched, by their
        // direction_name.
        const Direction directions[] = {Direction::backward, Direction::forward, Direction::meaning};
        const auto found = std::find_if(std::begin(directions), std::end(directions),
                                        [&](Direction direction) { return direction_name(direction) == name; });
        if (found == std::end(directions)) {
            return "takes backward, forward, meaning, both or none, separated by commas" +
                   not_this(name, {"backward", "forward", "meaning", "both", "none"});
        }
        options.fail_on.push_back(*found);
    }
    return std::nullopt;
}

std::optional<std::string> set_format(Options& options, std::string_view value) {
    // The value is refused unless find_format accepts it.
    if (find_format(value, options.format)) return std::nullopt;
    return "takes text, json, sarif or github" + not_this(value, {"text", "json", "sarif", "github"});
}

// An option and its value as written: "--name value", "--name=value", "-o FILE"; the error's text, or nothing.
std::optional<std::string> apply(const std::vector<std::string>& args, std::size_t& i, Options& options) {
    const std::string_view written = args[i];
    // The name is the text before any '=', so "-o=FILE" and "--format=json" are both split here.
    const auto equals = written.find('=');
    std::string name(written.substr(0, equals));
    if (name == "-o") name = "--output";
    if (name == "-h") name = "--help";
    constexpr std::string_view kValued[] = {"--format", "--fail-on", "--output"};
    const bool valued = std::find(std::begin(kValued), std::end(kValued), name) != std::end(kValued);
    if (!valued && name != "--help" && name != "--version") {
        // Leading dashes are dropped, so "-fromat" and "--fromat" are both compared with the bare
        // names.
        const std::string stem = name.substr(std::min(name.find_first_not_of('-'), name.size()));
        chat::protocol::NearMiss near(stem);  // keeps a view of the name
        for (std::string_view known : {"format", "fail-on", "output", "help", "version"}) near.consider(known);
        std::string text = "unknown option " + std::string(written);
        return near.best().empty() ? text : text + " (did you mean --" + std::string(near.best()) + "?)";
    }
    if (!valued) {
        // --help and --version are flags, so "--help=x" is an error rather than being ignored.
        if (equals != written.npos) return name + " takes no value";
        (name == "--help" ? options.help : options.version) = true;
        return std::nullopt;
    }
    std::string value;
    if (equals != written.npos) {
        value = written.substr(equals + 1);
    } else if (++i == args.size()) {
        return name + " takes a value";
    } else {
        value = args[i];
    }
    if (name == "--output") {
        // An empty file name, from "--output=" or from an empty next argument, is refused.
        if (value.empty()) return "--output takes a file name";
        options.output = value;
        return std::nullopt;
    }
    // The error text is prefixed with the option, as in: --format takes text, json, sarif or
    // github, not "x".
    auto error = name == "--format" ? set_format(options, value) : set_fail_on(options, value);
    return error ? std::optional(name + " " + *error) : std::nullopt;
}

// The options, or a usage error's message in one line.
std::optional<Options> parse(const std::vector<std::string>& args, std::string& error) {
    Options options;
    // Set by "--": every later argument, even one starting with a dash, is a folder.
    bool operands_only = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!json::is_valid_utf8(arg)) {
            error = "command-line argument is not valid Unicode";
            return std::nullopt;
        }
        // A lone "-" is an operand and is taken as a folder name.
        if (operands_only || arg == "-" || !arg.starts_with("-")) {
            options.folders.push_back(arg);
        } else if (arg == "--") {
            operands_only = true;
        } else if (auto failure = apply(args, i, options)) {
            error = *failure;
            return std::nullopt;
        }
    }
    // --help and --version need no folders; otherwise there must be exactly two operands, the
    // first being OLD and the second NEW.
    if (!options.help && !options.version && options.folders.size() != 2) {
        error = "expected two folders, OLD and NEW, not " + std::to_string(options.folders.size());
        return std::nullopt;
    }
    return options;
}

// "chat_protocol_compat: <what>" and a line end, as safe text: names and keywords come from the command line and
// the documents.
std::string complaint(std::string_view what) {
    std::string line = "chat_protocol_compat: ";
    lint::append_escaped(line, what);
    return line + "\n";
}

// Reads FOLDER/FILE whole and parses it with read_document; the UTF-8 form of the joined path
// names the document in messages and in each Location.
Document load(const std::string& folder, std::string_view file) {
    const auto path = platform::path_from_utf8(folder) / platform::path_from_utf8(file);
    const std::string name = platform::path_to_utf8(path);
    std::string text;
    bool too_large = false;
    // The callback stops the read by returning false as soon as the next block would pass
    // kMaxDocumentBytes, so no more than 16 MiB is kept in text.
    const auto error = platform::read_regular_file(path, [&](std::string_view block) {
        too_large = text.size() + block.size() > kMaxDocumentBytes;
        if (!too_large) text.append(block);
        return !too_large;
    });
    // A read error is reported ahead of the size limit.
    if (error) throw Refused("cannot read " + name + ": " + error.message());
    // kMaxDocumentBytes >> 20 turns 16u << 20 bytes back into 16 for the message.
    if (too_large) throw Refused(name + ": larger than " + std::to_string(kMaxDocumentBytes >> 20) + " MiB");
    return read_document(name, std::move(text));
}

bool fails(const Options& options, Direction direction) {
    return std::find(options.fail_on.begin(), options.fail_on.end(), direction) != options.fail_on.end();
}

// The line and column start at 1 and 1 and are filled in by line_and_column from the pointer
// within the document's text; index is the pair the document belongs to.
Location located(const Finding& finding, const Document& document, std::size_t index) {
    Location location{document.name, finding.pointer, 1, 1, index};
    line_and_column(document.text, finding.pointer, location.line, location.column);
    return location;
}

// Places are ordered first by pair index, so every place in the protocol document comes before any
// in the sync one, and then by line and column.
bool before(const Location& a, const Location& b) {
    return std::tie(a.document, a.line, a.column) < std::tie(b.document, b.line, b.column);
}

// The direction of all of them together: both ways when some break each side, else the one they share.
Direction union_of(const std::vector<Reported>& findings) {
    // A both-ways finding counts toward each side. When neither side is broken, as with only
    // meaning findings or none at all, the result is meaning. For example, backward and forward
    // give both, and backward with meaning gives backward.
    bool backward = false, forward = false;
    for (const auto& reported : findings) {
        const Direction direction = reported.finding.direction;
        backward |= direction == Direction::backward || direction == Direction::both;
        forward |= direction == Direction::forward || direction == Direction::both;
    }
    if (backward && forward) return Direction::both;
    return backward ? Direction::backward : forward ? Direction::forward : Direction::meaning;
}

Finding version_changed(const Document& old_document, const Document& new_document) {
    Finding finding{"version-changed", Direction::both, new_document.version_pointer,
                    "protocol version changed from " + old_document.version.dump() + " to " +
                        new_document.version.dump() +
                        ": the new version refuses every document of the old one, and the old one every new one"};
    // The witness is built from the old document alone and is marked as accepted by the old
    // version, the side the message says the new one refuses.
    finding.witness = witness(old_document, Side::old_version, {}, std::nullopt);
    finding.accepted_by = Side::old_version;
    return finding;
}

Finding version_not_bumped(const Document& document, const std::vector<Reported>& changes) {
    // The direction is the union of every change, and the place is the new document's version
    // pointer.
    return {"version-not-bumped", union_of(changes), document.version_pointer,
            counted(changes.size(), "change") + " on the wire under the same protocolVersion " +
                document.version.dump() +
                ": bump CHAT_PROTOCOL_VERSION in src-tauri/src/chat/protocol/model.hpp, then npm run protocol:generate"};
}

using DocumentPair = std::pair<Document, Document>;  // old, new

// One pair per entry of kDocuments, in the same order; the first Refused stops the loading.
std::vector<DocumentPair> load_all(const Options& options) {
    std::vector<DocumentPair> documents;
    for (const auto& kind : kDocuments) {
        Document old_document = load(options.folders[0], kind.file);  // first: the order of arguments is not fixed
        documents.emplace_back(std::move(old_document), load(options.folders[1], kind.file));
    }
    return documents;
}

// Adds a place's finding to the change that it is (the same rule, direction and message: a member copied into
// every variant, a definition written in both documents), or as a new change.
void merge(std::vector<Reported>& findings, std::map<std::string, std::size_t, std::less<>>& changes, Finding finding,
           Location location) {
    // Two places are the same change when rule, direction name and message are all equal; newlines
    // separate the parts in the key.
    const std::string key = finding.rule + '\n' + std::string(direction_name(finding.direction)) + '\n' + finding.message;
    // The map holds the index into findings of each change's first occurrence. It is shared by
    // both pairs, so the same change in both documents is reported once.
    const auto [entry, fresh] = changes.try_emplace(key, findings.size());
    if (fresh) {
        // The witness file is recorded only when the finding carries a witness.
        const std::string witness_file = finding.witness ? location.file : std::string();
        findings.push_back({std::move(finding), {std::move(location)}, witness_file});
        return;
    }
    Reported& change = findings[entry->second];
    // Wire descriptions are appended once each, in the order first seen.
    for (auto& wire : finding.wires) {
        if (std::find(change.finding.wires.begin(), change.finding.wires.end(), wire) == change.finding.wires.end()) {
            change.finding.wires.push_back(std::move(wire));
        }
    }
    if (!change.finding.witness && finding.witness) {  // proven at one place, the change is proven
        change.finding.witness = std::move(finding.witness);
        change.finding.accepted_by = finding.accepted_by;
        change.finding.unproven = false;
        change.witness_file = location.file;
    }
    // A place is already known when both its file and its pointer match one of the change's
    // places.
    const auto same = [&](const Location& known) { return known.pointer == location.pointer && known.file == location.file; };
    if (std::none_of(change.locations.begin(), change.locations.end(), same)) change.locations.push_back(std::move(location));
}

// The changes of both pairs, each once with all its places, in file and line order; the index of the first
// pair that has any.
std::optional<std::size_t> add_changes(const std::vector<DocumentPair>& documents, const Options& options,
                                       std::vector<Reported>& findings) {
    std::optional<std::size_t> first_change;
    std::map<std::string, std::size_t, std::less<>> changes;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const auto& [old_document, new_document] = documents[i];
        for (auto& finding : compare({old_document, new_document, std::string(kDocuments[i].noun)})) {
            // The first pair with a finding; add_version_finding puts the not-bumped finding in
            // that pair's new document.
            if (!first_change) first_change = i;
            Location location = located(finding, new_document, i);
            merge(findings, changes, std::move(finding), std::move(location));
        }
    }
    for (auto& reported : findings) {
        // Each change now names its earliest place as its pointer. Every Reported has at least one
        // location, so front() is valid.
        std::sort(reported.locations.begin(), reported.locations.end(), before);
        reported.finding.pointer = reported.locations.front().pointer;
        // failing is set only when the change's direction is listed in --fail-on;
        // add_version_finding may clear it again.
        reported.failing = fails(options, reported.finding.direction);
    }
    // The changes are then ordered by their earliest place.
    std::sort(findings.begin(), findings.end(), [](const Reported& a, const Reported& b) {
        return before(a.locations.front(), b.locations.front());
    });
    return first_change;
}

// The version's own finding, and the exit status: a changed version makes the changes a change log.
int add_version_finding(const std::vector<DocumentPair>& documents, std::optional<std::size_t> first_change,
                        std::vector<Reported>& findings) {
    // Versions are compared pair by pair, and only the first pair whose versions differ yields the
    // finding.
    const auto changed = std::find_if(documents.begin(), documents.end(),
                                      [](const DocumentPair& pair) { return pair.first.version != pair.second.version; });
    if (changed != documents.end()) {
        const auto index = static_cast<std::size_t>(changed - documents.begin());
        Finding finding = version_changed(changed->first, changed->second);
        Location location = located(finding, changed->second, index);
        findings.push_back({std::move(finding), {location}, location.file});
        findings.back().information = true;
        // A version change turns every change into information about the new version: nothing
        // fails and the status is 0, whatever --fail-on says.
        for (auto& reported : findings) reported.failing = false;
        return 0;
    }
    // Same version and no change: there is nothing to add.
    if (!first_change) return 0;
    // This is read from the changes' flags before the not-bumped finding is appended.
    const bool failing = std::any_of(findings.begin(), findings.end(), [](const Reported& r) { return r.failing; });
    const Document& document = documents[*first_change].second;
    Finding finding = version_not_bumped(document, findings);
    Location location = located(finding, document, *first_change);
    // This finding carries no witness and no witness file.
    findings.push_back({std::move(finding), {std::move(location)}});
    // It fails exactly when some change fails, which gives status 1; changes that --fail-on leaves
    // out are still reported, with status 0.
    findings.back().failing = failing;
    return failing ? 1 : 0;
}

// Every finding of both documents and the exit status.
int compare_folders(const Options& options, std::vector<Reported>& findings, Summary& summary) {
    const auto documents = load_all(options);
    // The summary shows the versions of the first pair, which is the protocol document.
    summary.old_version = documents[0].first.version;
    summary.new_version = documents[0].second.version;
    // add_changes runs first, since it is the argument whose result add_version_finding needs.
    return add_version_finding(documents, add_changes(documents, options, findings), findings);
}

}  // namespace

// Returns the exit status. The report, help or version text is left in out and any complaint in
// err, for the caller to print.
int run_compat(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::string error;
    const auto options = parse(args, error);
    if (!options) {
        err = complaint(error + "; try --help");
        return 2;
    }
    if (options->help || options->version) {
        // --help wins when both flags are given.
        out = options->help ? usage() : std::string("chat_protocol_compat ") + COMPAT_VERSION + "\n";
        return 0;
    }
    std::vector<Reported> findings;
    Summary summary;
    try {
        summary.status = compare_folders(*options, findings, summary);
    } catch (const Refused& refused) {
        err = complaint(refused.what());
        return 2;
    }
    // The report is rendered for every status, including 0 with no findings.
    out = report(options->format, findings, summary);
    if (!options->output) return summary.status;
    const auto path = platform::path_from_utf8(*options->output);
    // A failed write gives status 2, and out still holds the report.
    if (const auto failure = platform::write_file(path, out)) {
        err = complaint("cannot write " + *options->output + ": " + failure.message());
        return 2;
    }
    // The report went into the file, so nothing is left for the standard output.
    out.clear();
    return summary.status;
}

}  // namespace morva::compat
