// A member name repeated in an object, refused when a capture is checked strictly. I-JSON (RFC 7493) asks that
// an object name each member once; the reader itself reads a repeated name by its last value, as a browser's
// JSON.parse does, but a consumer that takes the first value would read another document.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "chat/protocol/keyed_hash.hpp"
#include "chat/protocol/json_view.hpp"
#include "chat/protocol/listener.hpp"
#include "chat/protocol/refusal.hpp"

namespace morva::chat::protocol {

// Whether a document's objects may repeat a member name.
enum class RepeatedNames { Allowed, Refused };

// Fed a document's values, containers and member names in document order, finds the first member whose name an
// earlier member of the same object has: refused "repeated member `<name>`" at its pointer. The same rule,
// whether fed by the parser's events on the text or by a walk of a parsed document that keeps every member.
class RepeatedMembers {
public:
    explicit RepeatedMembers(RefusalWords words) : words_(words) {}

    // Before each value, a container or not.
    void value() {
        if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    }
    void start_object() { frames_.push_back({.first_name = names_.size()}); }
    void start_array() { frames_.push_back({.array = true}); }
    void end() {
        if (!frames_.back().array) names_.resize(frames_.back().first_name);
        frames_.pop_back();
    }
    // A member's name in the innermost object, which must stay where it is until the object ends; false once it
    // repeats one.
    bool key(std::string_view name);

    std::optional<Refusal> refusal() { return std::move(refusal_); }

private:
    // Objects of more members than this look names up in a set of their own.
    static constexpr std::size_t kListedNames = 32;

    using Names = std::unordered_set<std::string_view, keyed::TextHash>;

    struct Frame {
        bool array = false;
        std::size_t index = std::size_t(-1);  // an array's element; the first value makes it 0
        std::size_t first_name = 0;           // an object's names begin here in names_
        std::string_view key = {};            // an object's member
        std::unique_ptr<Names> many = {};
    };

    [[gnu::cold]] void refuse();

    RefusalWords words_;
    std::vector<Frame> frames_;
    std::vector<std::string_view> names_;  // the open objects' names, innermost last
    std::optional<Refusal> refusal_;
};

// The refusal of the document's first repeated member, if any, over a view whose objects keep every member in
// document order (simdjson's DOM does; nlohmann's tree keeps one value a name).
template <JsonView View>
bool visit_names(const View& value, RepeatedMembers& names) {
    names.value();
    switch (value.kind()) {
        case JsonKind::Object: {
            names.start_object();
            const bool whole = value.members(
                [&](std::string_view key, const View& member) { return names.key(key) && visit_names(member, names); });
            names.end();
            return whole;
        }
        case JsonKind::Array: {
            names.start_array();
            const bool whole = value.elements([&](std::size_t, const View& element) { return visit_names(element, names); });
            names.end();
            return whole;
        }
        default: return true;
    }
}

template <JsonView View>
std::optional<Refusal> repeated_member(const View& root, RefusalWords words = RefusalWords::All) {
    RepeatedMembers names(words);
    visit_names(root, names);
    return names.refusal();
}

// Whether a document may repeat a member name, heard from the walk that checks it (walk::Quiet): its scan of each
// object sees a member of the table or the tag come twice for the cost of a test, and a free JSON value, which
// the walk does not read into, is looked at here. A document that this suspects, or that the walk refuses (an
// object with a member that its table does not list, or a part left unread), is looked at whole for the first
// repeated name in document order.
class RepeatedNameSuspicion : public walk::Quiet {
public:
    void repeated_name() { suspected_ = true; }
    template <JsonView View>
    void unread(const View& value) {
        suspected_ = suspected_ || repeated_member(value, RefusalWords::None).has_value();
    }
    bool suspected() const { return suspected_; }

private:
    bool suspected_ = false;
};

// The same over JSON text, read by the reader's parser; nothing for text that it does not parse.
std::optional<Refusal> repeated_member(std::string_view text, RefusalWords words = RefusalWords::All);

}  // namespace morva::chat::protocol
