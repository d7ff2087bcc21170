/*
 * Finds the first member name that an object repeats in JSON text by feeding the parser's events
 * to RepeatedMembers. That class keeps one frame per open container and one list of the open
 * objects' names, each object's names starting at its frame's `first_name`. An object checks its
 * names against that list until it holds `kListedNames` of them, then in a set of its own. A false
 * from `key` stops the parse, after `refuse` has built the refusal from the frames.
 */
#include "chat/protocol/repeated_member.hpp"

#include <algorithm>
#include <deque>

#include "chat/protocol/messages.hpp"
#include "chat/protocol/path.hpp"
#include "json/json.hpp"

namespace morva::chat::protocol {

bool RepeatedMembers::key(std::string_view name) {
    auto& object = frames_.back();
    object.key = name;
    // Names after `listed` are this object's alone: any inner object has already ended and cut the
    // list back.
    const auto listed = names_.begin() + std::ptrdiff_t(object.first_name);
    bool repeated;
    if (object.many) {
        repeated = !object.many->insert(name).second;
    } else {
        repeated = std::find(listed, names_.end(), name) != names_.end();
        // With 32 names listed, a 33rd new name moves all 33 into the set; later names go only to
        // the set, so none is pushed.
        if (!repeated && std::size_t(names_.end() - listed) == kListedNames) {
            object.many = std::make_unique<Names>(listed, names_.end());
            object.many->insert(name);
            return true;
        }
    }
    if (!repeated) {
        if (!object.many) names_.push_back(name);
        return true;
    }
    refuse();
    return false;
}

void RepeatedMembers::refuse() {
    // The place, from the root: each container's member or element.
    std::vector<walk::Path> places{walk::kRoot};
    // Each Path points at its parent in this vector, so the vector must not reallocate; root plus
    // one place per frame fits.
    places.reserve(frames_.size() + 1);
    for (const auto& frame : frames_) {
        const auto& parent = places.back();
        places.push_back(frame.array ? parent.element(frame.index) : parent.member(frame.key));
    }
    refusal_ = walk::worded(words_, RefusalCode::RepeatedMember, places.back(), [&] {
        std::string message = "repeated member ";
        walk::append_backquoted(message, frames_.back().key);
        return message;
    });
}

namespace {

// The parser's events, as RepeatedMembers takes them; the parse stops at the first repeated name.
class NameEvents : public json::Json::json_sax_t {
public:
    explicit NameEvents(RepeatedMembers& names) : names_(names) {}

    bool null() override { return scalar(); }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool string(string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }
    bool start_object(std::size_t) override {
        names_.value();
        names_.start_object();
        first_keys_.push_back(keys_.size());
        return true;
    }
    // The parser reuses its key's text: the names of the open objects are kept here until each ends.
    bool key(string_t& name) override { return names_.key(keys_.emplace_back(std::move(name))); }
    bool end_object() override {
        keys_.resize(first_keys_.back());
        first_keys_.pop_back();
        return end();
    }
    bool start_array(std::size_t) override {
        names_.value();
        names_.start_array();
        return true;
    }
    bool end_array() override { return end(); }
    // Returning false ends the parse with no refusal, so text the parser rejects yields nothing.
    bool parse_error(std::size_t, const std::string&, const json::Json::exception&) override { return false; }

private:
    bool scalar() {
        names_.value();
        return true;
    }
    bool end() {
        names_.end();
        return true;
    }

    RepeatedMembers& names_;
    std::deque<std::string> keys_;
    std::vector<std::size_t> first_keys_;  // of each open object in keys_
};

}  // namespace

std::optional<Refusal> repeated_member(std::string_view text, RefusalWords words) {
    RepeatedMembers names(words);
    NameEvents events(names);
    json::sax_parse(text, events);
    return names.refusal();
}

}  // namespace morva::chat::protocol
