// The platform's operations that are the same everywhere, built on the per-platform ones.
#include "platform/platform.hpp"

#include <algorithm>
#include <cstdio>

namespace morva::platform {

std::error_code read_file(const std::filesystem::path& path, std::string& contents) {
    contents.clear();
    return read_regular_file(path, [&](std::string_view block) {
        contents += block;
        return true;
    });
}

std::string file_uri_reference(std::string_view name) {
    std::string text(name);
    constexpr char kSeparator = std::filesystem::path::preferred_separator;
    if (kSeparator != '/') std::replace(text.begin(), text.end(), kSeparator, '/');
    const bool absolute = path_from_utf8(name).is_absolute();
    std::string uri;
    // "/a" is file:///a, "//host/a" is file://host/a, "C:/a" is file:///C:/a.
    if (absolute) uri = text.starts_with("//") ? "file:" : text.starts_with('/') ? "file://" : "file:///";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                           c == '-' || c == '.' || c == '_' || c == '~' || c == '/' || (absolute && c == ':');
        if (plain) {
            uri += c;
            continue;
        }
        char escaped[4];
        std::snprintf(escaped, sizeof escaped, "%%%02X", unsigned(byte));
        uri += escaped;
    }
    return uri;
}

}  // namespace morva::platform
