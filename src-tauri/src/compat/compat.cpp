#include "compat/compat.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string_view>

#include "compat/report.hpp"
#include "compat/witness.hpp"
#include "json/utf8.hpp"
#include "lint/safe_text.hpp"
#include "platform/platform.hpp"

namespace morva::compat {
namespace {

// Larger schema documents are refused unread: the generator's are tens of kilobytes.
constexpr std::size_t kMaxDocumentBytes = 16u << 20;

struct DocumentKind {
    std::string_view file, noun;
};
constexpr std::array<DocumentKind, 2> kDocuments = {{{"chatProtocol.schema.json", "event"},
                                                     {"chatSync.schema.json", "sync answer"}}};

std::string usage() {
    return "usage: chat_protocol_compat [--format text|json|sarif|github] [--fail-on backward|forward|both|none] "
           "OLD NEW\n"
           "Compares chatProtocol.schema.json and chatSync.schema.json in folder OLD with those in folder NEW.\n"
           "  --fail-on  the changes that, under the same protocol version, give status 1: backward (or both ways),\n"
           "             forward (or both ways), both (any change, the default) or none\n"
           "Exit status: 0 nothing fails (or the protocol version changed), 1 a change under the same version,\n"
           "2 usage error, unreadable or unknown document, or unwritable output\n";
}

struct Options {
    Format format = Format::text;
    std::string fail_on = "both";
    std::vector<std::string> folders;
    bool help = false;
};

// The options, or a usage error's message.
std::optional<Options> parse(const std::vector<std::string>& args, std::string& error) {
    Options options;
    bool operands_only = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (!json::is_valid_utf8(arg)) {
            error = "command-line argument is not valid Unicode";
            return std::nullopt;
        }
        const bool valued = arg == "--format" || arg == "--fail-on";
        if (operands_only || !arg.starts_with("--")) {
            options.folders.push_back(arg);
        } else if (arg == "--") {
            operands_only = true;
        } else if (arg == "--help") {
            options.help = true;
        } else if (valued && i + 1 == args.size()) {
            error = arg + " needs a value";
            return std::nullopt;
        } else if (arg == "--format") {
            if (!find_format(args[++i], options.format)) {
                error = "unknown format " + args[i];
                return std::nullopt;
            }
        } else if (arg == "--fail-on") {
            options.fail_on = args[++i];
            if (options.fail_on != "backward" && options.fail_on != "forward" && options.fail_on != "both" &&
                options.fail_on != "none") {
                error = "unknown --fail-on value " + options.fail_on;
                return std::nullopt;
            }
        } else {
            error = "unknown option " + arg;
            return std::nullopt;
        }
    }
    if (!options.help && options.folders.size() != 2) {
        error = "expected two folders, OLD and NEW";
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

Document load(const std::string& folder, std::string_view file) {
    const auto path = platform::path_from_utf8(folder) / platform::path_from_utf8(file);
    const std::string name = platform::path_to_utf8(path);
    std::string text;
    bool too_large = false;
    const auto error = platform::read_regular_file(path, [&](std::string_view block) {
        too_large = text.size() + block.size() > kMaxDocumentBytes;
        if (!too_large) text.append(block);
        return !too_large;
    });
    if (error) throw Refused("cannot read " + name + ": " + error.message());
    if (too_large) throw Refused(name + ": larger than " + std::to_string(kMaxDocumentBytes >> 20) + " MiB");
    return read_document(name, std::move(text));
}

bool fails(std::string_view fail_on, Direction direction) {
    if (fail_on == "none") return false;
    if (fail_on == "both" || direction == Direction::both) return true;
    return direction_name(direction) == fail_on;
}

Reported placed(Finding finding, const Document& document) {
    Reported reported{std::move(finding), document.name};
    line_and_column(document.text, reported.finding.pointer, reported.line, reported.column);
    return reported;
}

Finding version_changed(const Document& old_document, const Document& new_document) {
    Finding finding{"version-changed", Direction::both, new_document.version_pointer,
                    "protocol version changed from " + old_document.version.dump() + " to " +
                        new_document.version.dump() +
                        ": the new version refuses every document of the old one, and the old one every new one"};
    finding.witness = witness(old_document, {}, std::nullopt);
    finding.accepted_by = Side::old_version;
    return finding;
}

Finding version_not_bumped(const Document& document, std::size_t changes) {
    return {"version-not-bumped", Direction::both, document.version_pointer,
            std::to_string(changes) + " changes on the wire under the same protocolVersion " +
                document.version.dump() +
                ": bump CHAT_PROTOCOL_VERSION in src-tauri/src/chat/protocol/model.hpp, then npm run protocol:generate"};
}

using DocumentPair = std::pair<Document, Document>;  // old, new

std::vector<DocumentPair> load_all(const Options& options) {
    std::vector<DocumentPair> documents;
    for (const auto& kind : kDocuments) {
        Document old_document = load(options.folders[0], kind.file);  // first: the order of arguments is not fixed
        documents.emplace_back(std::move(old_document), load(options.folders[1], kind.file));
    }
    return documents;
}

// The changes of each pair, placed in its new document; the index of the first pair that has any.
std::optional<std::size_t> add_changes(const std::vector<DocumentPair>& documents, const Options& options,
                                       std::vector<Reported>& findings) {
    std::optional<std::size_t> first_change;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        const auto& [old_document, new_document] = documents[i];
        for (auto& finding : compare({old_document, new_document, std::string(kDocuments[i].noun)})) {
            if (!first_change) first_change = i;
            findings.push_back(placed(std::move(finding), new_document));
            findings.back().failing = fails(options.fail_on, findings.back().finding.direction);
        }
    }
    return first_change;
}

// The version's own finding, and the exit status: a changed version makes the changes a change log.
int add_version_finding(const std::vector<DocumentPair>& documents, std::optional<std::size_t> first_change,
                        std::vector<Reported>& findings) {
    const auto changed = std::find_if(documents.begin(), documents.end(),
                                      [](const DocumentPair& pair) { return pair.first.version != pair.second.version; });
    if (changed != documents.end()) {
        findings.push_back(placed(version_changed(changed->first, changed->second), changed->second));
        findings.back().information = true;
        for (auto& reported : findings) reported.failing = false;
        return 0;
    }
    if (!first_change) return 0;
    const bool failing = std::any_of(findings.begin(), findings.end(), [](const Reported& r) { return r.failing; });
    const Document& document = documents[*first_change].second;
    findings.push_back(placed(version_not_bumped(document, findings.size()), document));
    findings.back().failing = failing;
    return failing ? 1 : 0;
}

// Every finding of both documents and the exit status.
int compare_folders(const Options& options, std::vector<Reported>& findings, Summary& summary) {
    const auto documents = load_all(options);
    summary.old_version = documents[0].first.version;
    summary.new_version = documents[0].second.version;
    return add_version_finding(documents, add_changes(documents, options, findings), findings);
}

}  // namespace

int run_compat(const std::vector<std::string>& args, std::string& out, std::string& err) {
    std::string error;
    const auto options = parse(args, error);
    if (!options) {
        err = complaint(error) + usage();
        return 2;
    }
    if (options->help) {
        out = usage();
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
    out = report(options->format, findings, summary);
    return summary.status;
}

}  // namespace morva::compat
