#include "bin/export_chat_protocol/generator.hpp"

#include <algorithm>

#include "bin/export_chat_protocol/fatal.hpp"
#include "bin/export_chat_protocol/schema_documents.hpp"
#include "bin/export_chat_protocol/typescript_files.hpp"
#include "json/utf8.hpp"
#include "platform/platform.hpp"
#include "typescript/chat_forms.hpp"

namespace morva::generator {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kRegenerateHint = "; run npm run protocol:generate";

Mode scan_arguments(const std::vector<std::string>& args) {
    for (const auto& arg : args) {
        if (arg == "--check") return Mode::Check;
        if (!json::is_valid_utf8(arg)) fatal("command-line argument is not valid Unicode");
    }
    return Mode::Write;
}

enum class Comparison { Current, Stale, Missing };

// Compares the file with its expected text block by block as it is read, so that a file of any size costs one
// block of memory. Past a difference it reads on only to check the bytes: any that are not UTF-8, wherever
// they are, make the file missing rather than stale.
Comparison compare_file(const fs::path& path, std::string_view expected_text) {
    json::Utf8Checker utf8;
    std::size_t offset = 0;
    bool same_so_far = true;
    const auto error = platform::read_regular_file(path, [&](std::string_view block) {
        same_so_far = same_so_far && expected_text.substr(std::min(offset, expected_text.size())).starts_with(block);
        offset += block.size();
        return utf8.add(block);
    });
    if (error || !utf8.valid()) return Comparison::Missing;
    if (!same_so_far || offset != expected_text.size()) return Comparison::Stale;
    return Comparison::Current;
}

fs::path output_directory(fs::path backend_dir) {
    // A trailing separator leaves an empty last component; the directory is the one before it.
    if (backend_dir.has_relative_path() && backend_dir.filename().empty()) backend_dir = backend_dir.parent_path();
    if (!backend_dir.has_relative_path()) fatal("src-tauri must have a parent");
    return backend_dir.parent_path() / "src/generated";
}

}  // namespace

std::optional<std::string> write_or_check(const fs::path& path, std::string_view expected_text, Mode mode) {
    const std::string shown = platform::path_to_utf8(path);
    if (mode == Mode::Write) {
        const auto error = platform::write_file(path, expected_text);
        if (error) return "write " + shown + ": " + error.message();
        return std::nullopt;
    }
    const Comparison comparison = compare_file(path, expected_text);
    if (comparison == Comparison::Current) return std::nullopt;
    return shown + (comparison == Comparison::Missing ? " is missing" : " is stale") + std::string(kRegenerateHint);
}

int run_generator(const std::vector<std::string>& args, const GeneratorEnvironment& environment, std::ostream& err) {
    try {
        check_wire_sample(environment.read_event);
        const Mode mode = scan_arguments(args);
        const fs::path directory = output_directory(environment.backend_dir);
        if (mode == Mode::Write) {
            if (const auto error = platform::create_directories(directory)) {
                fatal("create generated protocol directory: " + error.message());
            }
        }

        std::vector<std::optional<std::string>> outcomes;
        const auto produce = [&](const GeneratedFile& file) {
            outcomes.push_back(write_or_check(directory / file.name, file.text, mode));
        };
        for (const auto& file : module_files()) produce(file);
        produce(video_generation_file(video_protocol_ids(environment.video_catalog)));
        produce(chat_protocol_file(typescript::chat_protocol_forms()));
        for (const auto& document : schema_documents()) {
            produce({std::string(document.file_name), schema_document_text(document)});
        }

        for (const auto& outcome : outcomes) {
            if (outcome) {
                err << *outcome << "\n";
                return 1;
            }
        }
        return 0;
    } catch (const FatalStop& stop) {
        err << "export_chat_protocol: " << stop.what() << "\n";
    } catch (const std::exception& error) {  // a fault of our own: still a fatal stop with a diagnostic, never an abort
        err << "export_chat_protocol: internal error: " << error.what() << "\n";
    }
    return 101;
}

}  // namespace morva::generator
