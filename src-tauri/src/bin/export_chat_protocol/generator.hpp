// The generator's run: self-check, mode, output directory, the sixteen files, and the exit status.
#pragma once

#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "bin/export_chat_protocol/self_check.hpp"
#include "bin/export_chat_protocol/video_catalog.hpp"

namespace morva::generator {

enum class Mode { Write, Check };

// What the run takes from its surroundings; tests replace parts of it.
struct GeneratorEnvironment {
    std::filesystem::path backend_dir;
    std::string_view video_catalog = embedded_video_catalog();
    EventReader read_event = protocol_reader();
};

// Writes the file or compares it with its expected text; the failure message, if any.
std::optional<std::string> write_or_check(const std::filesystem::path& path, std::string_view expected_text, Mode mode);

// Runs the generator with the program's arguments (its own name first); returns the exit status
// (0, 1 or 101) after writing any message to `err`. Nothing goes to standard output.
int run_generator(const std::vector<std::string>& args, const GeneratorEnvironment& environment, std::ostream& err);

}  // namespace morva::generator
