// A place in a document as the walk passes it, written out as a JSON Pointer only for a refusal.
#pragma once

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace morva::chat::protocol::walk {

// A member's name as a JSON Pointer's token (RFC 6901): "~" written "~0" and "/" written "~1".
inline void append_pointer_token(std::string& out, std::string_view key) {
    out.reserve(out.size() + key.size());
    for (const char c : key) {
        if (c == '~') {
            out += "~0";
        } else if (c == '/') {
            out += "~1";
        } else {
            out += c;
        }
    }
}

// The next reference token of a JSON Pointer, "~1" read as "/" and "~0" as "~"; `pointer`, which starts with
// its '/', is left after it.
inline std::string next_pointer_token(std::string_view& pointer) {
    pointer.remove_prefix(1);  // the '/'
    const auto end = std::min(pointer.find('/'), pointer.size());
    std::string token;
    for (std::size_t i = 0; i < end; ++i) {
        if (pointer[i] == '~' && i + 1 < end && (pointer[i + 1] == '0' || pointer[i + 1] == '1')) {
            token += pointer[++i] == '0' ? '~' : '/';
        } else {
            token += pointer[i];
        }
    }
    pointer.remove_prefix(end);
    return token;
}

// A token as an array's index, when it is one.
inline std::optional<std::size_t> pointer_index(std::string_view token) {
    std::size_t index = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), index);
    if (error != std::errc{} || end != token.data() + token.size() || token.empty()) return std::nullopt;
    return index;
}

// A place in the document, linked to its parent on the walk's stack.
struct Path {
    const Path* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool is_index = false;

    Path member(std::string_view name) const { return {this, name, 0, false}; }
    Path element(std::size_t at) const { return {this, {}, at, true}; }

    // RFC 6901: "/" before each token, "~" written "~0" and "/" written "~1".
    std::string pointer() const {
        std::string out;
        append_pointer(out);
        return out;
    }

    void append_pointer(std::string& out) const {
        if (!parent) return;
        parent->append_pointer(out);
        out += '/';
        if (is_index) {
            out += std::to_string(index);
            return;
        }
        append_pointer_token(out, key);
    }
};

inline const Path kRoot;

}  // namespace morva::chat::protocol::walk
