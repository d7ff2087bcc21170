// The platform's operations that are the same everywhere, built on the per-platform ones.
#include "platform/platform.hpp"

namespace morva::platform {

std::error_code read_file(const std::filesystem::path& path, std::string& contents) {
    contents.clear();
    return read_regular_file(path, [&](std::string_view block) {
        contents += block;
        return true;
    });
}

}  // namespace morva::platform
