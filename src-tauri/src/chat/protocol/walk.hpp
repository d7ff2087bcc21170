// The reader's steps and messages, written once over any JsonView; checker.cpp and document_checker.cpp
// run them over the two parsers' documents.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <string>

#include "chat/protocol/document_kind.hpp"
#include "chat/protocol/json_view.hpp"
#include "chat/protocol/refusal.hpp"
#include "chat/protocol/wire.hpp"

// The walk reads an event as the tables describe it: the envelope's members, the tag, the event's members,
// each object's members in key order (a repeated key counts with its last value) and then the missing ones
// in table order, stopping at the first refusal. Key order comes from the tables, sorted once, rather than
// from sorting each object. What writing the event back would change (the canonical form) is noted where the
// walk meets it and refused only once the version and scope checks have passed.

namespace morva::chat::protocol::walk {

using json::Json;

inline constexpr std::string_view kNonCanonical = non_canonical_message(DocumentKind::Event);
inline constexpr std::string_view kVariantIdentifier = "variant identifier";

// ---- Messages ----

inline void append_backquoted(std::string& out, std::string_view name) {
    out += '`';
    out += name;
    out += '`';
}

// Appends "`a`", "`a` or `b`", "one of `a`, `b`, `c`", from the names that `name` gives for the items; a
// union's list is long, so its length is reserved first.
template <typename Items, typename Name>
void append_expected_list(std::string& out, const Items& items, Name name) {
    std::size_t size = out.size() + 8;
    for (const auto& item : items) size += name(item).size() + 4;
    out.reserve(size);
    if (items.size() != 1 && items.size() != 2) out += "one of ";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += items.size() == 2 ? " or " : ", ";
        append_backquoted(out, name(items[i]));
    }
}

inline std::string_view scalar_name(Scalar scalar) {
    switch (scalar) {
        case Scalar::String: return "a string";
        case Scalar::Bool: return "a boolean";
        case Scalar::U8: return "u8";
        case Scalar::U32: return "u32";
        case Scalar::U64: return "u64";
        case Scalar::I64: return "i64";
        case Scalar::F32: return "f32";
        case Scalar::F64: return "f64";
        default: return "any value";
    }
}

// What a value that is not an object was expected to be.
inline std::string object_name(const TypeDescriptor& type) {
    if (type.form == Form::Record) return "struct " + std::string(type.name);
    if (type.form == Form::TaggedUnion) return "internally tagged enum " + std::string(type.name);
    return "enum " + std::string(type.name);
}

inline std::string missing_field(std::string_view name) {
    std::string out = "missing field ";
    append_backquoted(out, name);
    return out;
}

inline std::string unknown_field(std::string_view name, const std::vector<MemberDescriptor>& members) {
    std::string out = "unknown field ";
    append_backquoted(out, name);
    out += ", expected ";
    append_expected_list(out, members, [](const MemberDescriptor& member) { return member.name; });
    return out;
}

// An enumeration's value or a tagged union's tag outside the type's table (checker.cpp: the list of the
// expected ones is written once for each type).
std::string unknown_variant(std::string_view wire, const TypeDescriptor& type);

template <JsonView View>
Json to_json(const View& value) {
    switch (value.kind()) {
        case JsonKind::Null: return nullptr;
        case JsonKind::Bool: return value.boolean();
        case JsonKind::Unsigned: return value.unsigned_number();
        case JsonKind::Negative: return value.negative_number();
        case JsonKind::Float: return value.number();
        case JsonKind::String: return std::string(value.string());
        case JsonKind::Array: {
            Json out = Json::array();
            value.elements([&](std::size_t, const View& element) {
                out.push_back(to_json(element));
                return true;
            });
            return out;
        }
        case JsonKind::Object: break;
    }
    Json out = Json::object();
    value.members([&](std::string_view key, const View& member) {
        out[std::string(key)] = to_json(member);
        return true;
    });
    return out;
}

// The value as a message shows it: scalars by kind and JSON text, containers by kind alone.
template <JsonView View>
[[gnu::cold]] std::string described(const View& value) {
    const auto text = [&] { return to_json(value).dump(-1, ' ', false, Json::error_handler_t::replace); };
    switch (value.kind()) {
        case JsonKind::Null: return "null";
        case JsonKind::Bool: return "boolean `" + text() + "`";
        case JsonKind::Unsigned:
        case JsonKind::Negative: return "integer `" + text() + "`";
        case JsonKind::Float: return "floating point `" + text() + "`";
        case JsonKind::String: return "string " + text();
        case JsonKind::Array: return "sequence";
        case JsonKind::Object: break;
    }
    return "map";
}

// ---- Why, and what was meant ----

// Put in words out of line (checker.cpp), only for a refusal and for the first place that writing back changes,
// so that the walk's own steps stay as small as they were.

class MemberIndex;

// Why writing back changes the first place that it changes.
struct NonCanonical {
    enum class Kind : std::uint8_t { NotAMember, LeftOut, Null, Number };
    Kind kind = Kind::NotAMember;
    const MemberIndex* table = nullptr;                    // NotAMember: the table read
    std::uint64_t present = 0;                             // NotAMember: its members in the object
    std::string_view name = {};                            // NotAMember: the member that the table lacks
    Presence presence = Presence::Required;                // LeftOut, Null: the member's
    Scalar scalar = Scalar::F64;                           // Number: the member's
};

// The refusal's reason and hint from what was noted, with the number as read (Number): "not a member of a
// run_started event", "left out; written as null", "null; left out when it has no value", "1; written as 1.0".
// What the writer writes comes from the writer's own steps.
void explain(Refusal& refusal, const NonCanonical& why, const Json& number);

// The enumeration's value or the union's tag that `name` nearly is, or empty.
std::string near_name(std::string_view name, const TypeDescriptor& type);

// The refusal of `name`, with the enumeration's value that it nearly is as the hint.
Refusal with_near_name(Refusal refusal, std::string_view name, const TypeDescriptor& type);

// The table's member, not among the present ones, that `name` nearly is, or empty.
std::string near_absent_member(std::string_view name, const std::vector<MemberDescriptor>& table,
                               std::uint64_t present);

// ---- Where ----

// A place in the document, linked to its parent on the walk's stack; written out only for a refusal.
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
};

inline const Path kRoot;

// ---- The walk ----

// Tables list at most this many members: an object's members are tracked in a 64-bit set.
inline constexpr std::size_t kMaxMembers = 64;

// The type whose table of members the walk reads: a record's, or a union's variant's.
struct Owner {
    const TypeDescriptor* type = nullptr;
    std::string_view tag = {};  // the variant's
};

// Whether two names are equal, compared in words where a call to memcmp would cost more than the tables'
// short names do: a name shorter than a word as two overlapping halves of its own length.
[[gnu::always_inline]] inline bool same_name(std::string_view a, std::string_view b) {
    const std::size_t size = a.size();
    if (size != b.size()) return false;
    const auto same = [&]<class Word>(Word, std::size_t at) {
        Word x;
        Word y;
        std::memcpy(&x, a.data() + at, sizeof x);
        std::memcpy(&y, b.data() + at, sizeof y);
        return x == y;
    };
    if (size >= sizeof(std::uint64_t)) {
        for (std::size_t at = 0; at + sizeof(std::uint64_t) < size; at += sizeof(std::uint64_t)) {
            if (!same(std::uint64_t{}, at)) return false;
        }
        return same(std::uint64_t{}, size - sizeof(std::uint64_t));
    }
    if (size >= sizeof(std::uint32_t)) {
        return same(std::uint32_t{}, 0) && same(std::uint32_t{}, size - sizeof(std::uint32_t));
    }
    if (size >= sizeof(std::uint16_t)) {
        return same(std::uint16_t{}, 0) && same(std::uint16_t{}, size - sizeof(std::uint16_t));
    }
    return size == 0 || a[0] == b[0];
}

// Names by their position in a list, through a small open-addressing hash table: the walk looks up every
// member of every object it reads, and every union's tag.
class NameIndex {
public:
    explicit NameIndex(std::vector<std::string_view> names);

    // The name's position in the list, or -1.
    int position(std::string_view name) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash(name) & mask; slots_[slot] >= 0; slot = (slot + 1) & mask) {
            if (same_name(names_[slots_[slot]], name)) return slots_[slot];
        }
        return -1;
    }

    const std::vector<std::string_view>& names() const { return names_; }

private:
    // The length and three bytes tell the tables' names apart well enough.
    static std::size_t hash(std::string_view name) {
        if (name.empty()) return 0;
        const auto byte = [&](std::size_t i) { return std::uint64_t(static_cast<unsigned char>(name[i])); };
        std::uint64_t h = name.size() * 0x9E3779B97F4A7C15u;
        h ^= byte(0) * 0xC2B2AE3D27D4EB4Fu ^ byte(name.size() / 2) * 0x165667B19E3779F9u ^
             byte(name.size() - 1) * 0x85EBCA77C2B2AE63u;
        return std::size_t(h ^ (h >> 29));
    }

    std::vector<std::string_view> names_;
    std::vector<int> slots_;
};

// A table's members by name, their positions in key order, and whose table it is.
class MemberIndex {
public:
    // Throws std::logic_error for a table longer than kMaxMembers.
    MemberIndex(const std::vector<MemberDescriptor>& table, Owner owner);

    // The member's position in the table, or -1.
    int position(std::string_view name) const { return names_.position(name); }

    // As position(name), looking first at the member of rank `next` in key order, where an object written
    // back has its next member; `next` becomes the rank after the member found.
    int position(std::string_view name, std::size_t& next) const {
        if (next < in_key_order_.size()) {
            const int expected = in_key_order_[next];
            if (same_name(names_.names()[expected], name)) {
                ++next;
                return expected;
            }
        }
        const int found = position(name);
        if (found >= 0) next = rank_[found] + 1;
        return found;
    }

    // The positions in key order.
    const std::vector<std::uint8_t>& in_key_order() const { return in_key_order_; }
    // The members that the walk has something to do for when missing: all but those omitted when absent.
    std::uint64_t noted_when_missing() const { return noted_when_missing_; }
    // The position of the member `protocolVersion`, or -1.
    int version_position() const { return version_position_; }
    const std::vector<MemberDescriptor>& table() const { return *table_; }
    Owner owner() const { return owner_; }

private:
    const std::vector<MemberDescriptor>* table_;
    NameIndex names_;
    std::vector<std::uint8_t> in_key_order_;
    std::array<std::uint8_t, kMaxMembers> rank_{};
    std::uint64_t noted_when_missing_ = 0;
    int version_position_ = -1;
    Owner owner_;
};

// The index of a member table, built once for all the tables that an event or a sync document can hold.
const MemberIndex& member_index(const std::vector<MemberDescriptor>& table);
// A tagged union's variants by tag, built once as the member indexes are.
const NameIndex& variant_index(const TypeDescriptor& union_type);

inline bool optional_presence(Presence presence) {
    return presence == Presence::Nullable || presence == Presence::OmittedWhenAbsent ||
           presence == Presence::DefaultedToNull;
}

// What becomes of the members of an object that the table being read does not list.
enum class Others {
    Refused,       // a closed record: unknown members fail
    NonCanonical,  // written back without them
    Ignored,       // an envelope's own pass: the event's members come next
};

// Members of the same object that another table reads: the union's tag and, for an event, the envelope's.
struct Neighbours {
    std::string_view tag_key;
    const MemberIndex* envelope = nullptr;
};

// Some of an object's members, in the view's order, for a walk that passes over the same object more than once
// (an event's root: its scope, the envelope's members, the variant's); more than it holds, and it says so.
template <JsonView View>
class Gathered {
public:
    static constexpr std::size_t kCapacity = 32;

    bool add(std::string_view key, const View& value) {
        if (count_ == kCapacity) return whole_ = false;
        new (&slots_[count_++].entry) Entry{key, value};
        return true;
    }
    // Whether every member added is held.
    bool whole() const { return whole_; }

    template <class Visit>
    bool members(Visit&& visit) const {
        for (std::size_t at = 0; at < count_; ++at) {
            if (!visit(slots_[at].entry.key, slots_[at].entry.value)) return false;
        }
        return true;
    }

    // The key's last value.
    std::optional<View> find(std::string_view key) const {
        for (std::size_t at = count_; at-- > 0;) {
            if (same_name(slots_[at].entry.key, key)) return slots_[at].entry.value;
        }
        return std::nullopt;
    }

private:
    struct Entry {
        std::string_view key;
        View value;
    };
    union Slot {
        Slot() {}
        Entry entry;
    };
    std::array<Slot, kCapacity> slots_;
    std::size_t count_ = 0;
    bool whole_ = true;
};

// `out`, when given, receives the value as read (see ChatProtocolEvent); the lint passes none.
template <JsonView View>
class Walk {
public:
    // A protocol event at `at`: the whole document, or an element of a sync answer.
    std::optional<Refusal> event(const View& root, Json* out, const Path& at = kRoot) {
        Gathered<View> members;
        if (root.kind() == JsonKind::Object) {
            root.members([&](std::string_view key, const View& value) { return members.add(key, value); });
        }
        const auto scope_member = root.kind() != JsonKind::Object ? std::nullopt
                                  : members.whole()               ? members.find(kScopeMember)
                                                                  : root.find(kScopeMember);
        const auto scope_at = at.member(kScopeMember);
        if (!scope_member || scope_member->kind() != JsonKind::String) return refusal(kScopeMissing, scope_at);
        scope_ = scope_named(scope_member->string());
        if (!scope_) {
            return with_near_name(refusal(kUnknownScope, scope_at), scope_member->string(), tables::ChatProtocolScope);
        }
        if (out) *out = Json::object();
        if (!envelope(envelope_of(*scope_), root, members, at, out)) return std::move(refusal_);
        if (auto mismatch = envelope_refusal(*scope_, version_, scope_member, at)) return mismatch;
        return read_whole(kNonCanonical);
    }

    // A document whose root is the record `type` (a sync answer or request): the tables' member rules, then
    // the versions it carries in document order, then its canonical form, refused with `non_canonical`.
    std::optional<Refusal> record(const TypeDescriptor& type, const View& root, std::string_view non_canonical,
                                  Json* out) {
        if (!named(type, root, kRoot, out)) return std::move(refusal_);
        if (version_mismatch_) return std::move(version_mismatch_);
        return read_whole(non_canonical);
    }

    // The path that the scope chose, once read.
    std::optional<ChatProtocolEvent::Scope> scope() const { return scope_; }
    // Whether every step before the canonical-form check passed.
    bool read() const { return read_; }

    // The version check, then the scope check, on an envelope's members as read.
    static std::optional<Refusal> envelope_refusal(ChatProtocolEvent::Scope path, const std::optional<View>& version,
                                                   const std::optional<View>& scope, const Path& at = kRoot) {
        if (!version || version->kind() != JsonKind::Unsigned || version->unsigned_number() != CHAT_PROTOCOL_VERSION) {
            return version_mismatch(version, at.member(kVersionMember));
        }
        if (!scope || scope->kind() != JsonKind::String || scope->string() != scope_name(path)) {
            return refusal(scope_mismatch(path), at.member(kScopeMember));
        }
        return std::nullopt;
    }

private:
    static constexpr std::string_view kScopeMissing = "chat protocol scope is missing";
    static constexpr std::string_view kUnknownScope = "unknown chat protocol scope";

    // Every step before the canonical form passed: the refusal of the first place that writing back changes.
    std::optional<Refusal> read_whole(std::string_view non_canonical) {
        read_ = true;
        if (!non_canonical_) return std::nullopt;
        non_canonical_->message = non_canonical;
        return std::move(non_canonical_);
    }

    [[gnu::cold]] static Refusal refusal(std::string_view message, const Path& at) {
        return {std::string(message), at.pointer()};
    }

    [[gnu::cold]] static Refusal version_mismatch(const std::optional<View>& version, const Path& at) {
        return refusal("chat protocol version mismatch: expected " + std::to_string(CHAT_PROTOCOL_VERSION) +
                           ", received " + (version ? to_json(*version) : Json()).dump(),
                       at);
    }

    static std::string_view scope_mismatch(ChatProtocolEvent::Scope path) {
        return path == ChatProtocolEvent::Scope::Run ? "invalid run scope" : "invalid conversation scope";
    }

    // A record that carries the protocol version has it checked once the whole document is read; the record
    // is met before its members, so the first mismatch kept is the first in document order.
    void note_version(const View& record, const Path& at) {
        if (version_mismatch_) return;
        const auto version = record.find(kVersionMember);
        // Any other kind of value is refused as the member is read.
        if (!version || version->kind() != JsonKind::Unsigned) return;
        if (version->unsigned_number() == CHAT_PROTOCOL_VERSION) return;
        version_mismatch_ = version_mismatch(version, at.member(kVersionMember));
    }

    // The steps that refuse or note are cold: the compiler keeps them, and the branches that lead to them, apart
    // from the steps that accept, which nearly every value takes.
    [[gnu::cold]] bool refuse(std::string message, const Path& at, std::string hint = {}) {
        refusal_ = Refusal{std::move(message), at.pointer(), {}, std::move(hint)};
        return false;
    }

    [[gnu::cold]] bool wrong_type(const View& value, std::string_view expected, const Path& at) {
        return refuse("invalid type: " + described(value) + ", expected " + std::string(expected), at);
    }

    [[gnu::cold]] bool out_of_range(const View& value, Scalar scalar, const Path& at) {
        return refuse("invalid value: " + described(value) + ", expected " + std::string(scalar_name(scalar)), at);
    }

    // An enumeration's value or a union's tag that the type does not list.
    [[gnu::cold]] bool unknown_name(std::string_view name, const TypeDescriptor& type, const Path& at) {
        return refuse(unknown_variant(name, type), at, near_name(name, type));
    }

    // Notes the first place that writing back would change, and why (the number as read for a Number).
    [[gnu::cold]] void non_canonical(const Path& at, const NonCanonical& why, const View* number = nullptr) {
        if (non_canonical_) return;
        non_canonical_ = Refusal{{}, at.pointer()};
        explain(*non_canonical_, why, number ? to_json(*number) : Json());
    }

    bool named(const TypeDescriptor& type, const View& value, const Path& at, Json* out) {
        switch (type.form) {
            case Form::Enumeration: return enumeration(type, value, at, out);
            case Form::Record:
            case Form::TaggedUnion:
                if (value.kind() != JsonKind::Object) return wrong_type(value, object_name(type), at);
                if (out) *out = Json::object();
                if (type.form == Form::Record) {
                    const auto& index = member_index(type.members);
                    if (index.version_position() >= 0) note_version(value, at);
                    return members(type.members, index, scanned(index, {}, value),
                                   type.closed ? Others::Refused : Others::NonCanonical, at, out);
                }
                return tagged(type, value.find(type.tag_key), {type.tag_key}, value, nullptr, at, out);
            case Form::Envelope:  // only an event's root, which event() reads
            case Form::UntaggedUnion: break;
        }
        return wrong_type(value, type.name, at);
    }

    bool enumeration(const TypeDescriptor& type, const View& value, const Path& at, Json* out) {
        if (value.kind() != JsonKind::String) return wrong_type(value, kVariantIdentifier, at);
        const auto wire = value.string();
        for (const auto allowed : type.values) {
            if (!same_name(allowed, wire)) continue;
            if (out) *out = std::string(allowed);
            return true;
        }
        return unknown_name(wire, type, at);
    }

    // The envelope's own members first; the event's members come from the same object, gathered by the
    // envelope's pass when they all fit, else read from the object again.
    bool envelope(const TypeDescriptor& type, const View& value, const Gathered<View>& gathered, const Path& at,
                  Json* out) {
        const auto& own = member_index(type.members);
        Gathered<View> event_members;
        const auto scan = gathered.whole() ? scanned(own, {type.merged->tag_key}, gathered, &event_members)
                                           : scanned(own, {type.merged->tag_key}, value, &event_members);
        // The version is checked once the event is read.
        if (const int version = own.version_position(); version >= 0 && scan.has(version)) {
            version_ = scan.value(version);
        }
        return members(type.members, own, scan, Others::Ignored, at, out) &&
               tagged(*type.merged, scan.tag, {type.merged->tag_key, &own}, value,
                      event_members.whole() ? &event_members : nullptr, at, out);
    }

    // The tag selects the variant, whose members are read from the same object, or from `event_members`
    // when given: the object's members other than the neighbours (which no variant's table lists).
    bool tagged(const TypeDescriptor& type, const std::optional<View>& tag, Neighbours neighbours, const View& value,
                const Gathered<View>* event_members, const Path& at, Json* out) {
        const auto tag_at = at.member(type.tag_key);
        if (!tag) return refuse(missing_field(type.tag_key), tag_at);
        if (tag->kind() != JsonKind::String) return wrong_type(*tag, kVariantIdentifier, tag_at);
        const auto wire = tag->string();
        const int found = variant_index(type).position(wire);
        if (found < 0) return unknown_name(wire, type, tag_at);
        const auto& variant = type.variants[found];
        if (out) (*out)[std::string(type.tag_key)] = std::string(variant.tag);
        const auto& index = member_index(variant.members);
        const auto scan = event_members ? scanned(index, {}, *event_members) : scanned(index, neighbours, value);
        return members(variant.members, index, scan, Others::NonCanonical, at, out);
    }

    // An object's members as one table sees them: the value of each listed member (the last, for a repeated
    // key), the first other member in key order, and the union's tag if a neighbour.
    struct Scan {
        union Slot {
            Slot() {}
            View value;
        };
        std::array<Slot, kMaxMembers> slots;  // set where `present` says
        std::uint64_t present = 0;
        std::uint64_t present_in_key_order = 0;  // the same members, by rank in key order
        std::optional<std::string_view> first_other;
        std::optional<View> tag;

        bool has(std::size_t position) const { return present >> position & 1; }
        const View& value(std::size_t position) const { return slots[position].value; }
    };

    // `others`, when given (by the envelope's pass, which leaves them to the variant's), gathers the members that
    // are neither the table's nor the tag, and the first other member is not looked for.
    template <class Members>
    static Scan scanned(const MemberIndex& index, Neighbours neighbours, const Members& object,
                        Gathered<View>* others = nullptr) {
        Scan scan;
        std::size_t next = 0;
        object.members([&](std::string_view key, const View& value) {
            if (const int position = index.position(key, next); position >= 0) {
                new (&scan.slots[position].value) View(value);
                scan.present |= std::uint64_t{1} << position;
                scan.present_in_key_order |= std::uint64_t{1} << (next - 1);
            } else if (!neighbours.tag_key.empty() && same_name(key, neighbours.tag_key)) {
                scan.tag = value;
            } else if (others) {
                others->add(key, value);
            } else if (!neighbours.envelope || neighbours.envelope->position(key) < 0) {
                if (!scan.first_other || key < *scan.first_other) scan.first_other = key;
            }
            return true;
        });
        return scan;
    }

    // The present members in key order, meeting the first other member at its place among them; then the
    // missing ones in table order.
    bool members(const std::vector<MemberDescriptor>& table, const MemberIndex& index, const Scan& scan, Others others,
                 const Path& at, Json* out) {
        bool other_met = !scan.first_other || others == Others::Ignored;
        const auto meet_other = [&] {
            other_met = true;
            const auto other = *scan.first_other;
            const auto other_at = at.member(other);
            if (others == Others::Refused) {
                return refuse(unknown_field(other, table), other_at, near_absent_member(other, table, scan.present));
            }
            non_canonical(other_at, {NonCanonical::Kind::NotAMember, &index, scan.present, other});
            return true;
        };
        for (auto ranks = scan.present_in_key_order; ranks != 0; ranks &= ranks - 1) {
            const auto position = index.in_key_order()[std::countr_zero(ranks)];
            const auto& member = table[position];
            if (!other_met && *scan.first_other < member.name && !meet_other()) return false;
            if (!present(member, scan.value(position), at.member(member.name), out)) return false;
        }
        if (!other_met && !meet_other()) return false;
        if (!(index.noted_when_missing() & ~scan.present)) return true;
        return complete(table, scan.present, at, out);
    }

    [[gnu::cold]] bool complete(const std::vector<MemberDescriptor>& table, std::uint64_t present, const Path& at,
                                Json* out) {
        for (std::size_t position = 0; position < table.size(); ++position) {
            const auto& member = table[position];
            if (present >> position & 1) continue;
            const auto member_at = at.member(member.name);
            if (member.presence == Presence::Required) return refuse(missing_field(member.name), member_at);
            if (unvalued_form(member.presence) == Unvalued::LeftOut) continue;
            // Written back as null or as its default.
            non_canonical(member_at, {.kind = NonCanonical::Kind::LeftOut, .presence = member.presence});
            if (out && member.presence == Presence::DefaultedToZero) (*out)[std::string(member.name)] = 0u;
        }
        return true;
    }

    static NonCanonical null_of(const MemberDescriptor& member) {
        return {.kind = NonCanonical::Kind::Null, .presence = member.presence};
    }

    // A null is no value for every optional presence class. Inlined down to `element`, so that the loop over an
    // object's members makes no call for each level of a member's kind.
    [[gnu::always_inline]] bool present(const MemberDescriptor& member, const View& value, const Path& at, Json* out) {
        const bool null = value.kind() == JsonKind::Null;
        const auto unvalued = unvalued_form(member.presence);
        if (null && optional_presence(member.presence)) {
            if (unvalued != Unvalued::Null) non_canonical(at, null_of(member));  // written back without it
            return true;
        }
        // Only a free JSON value takes null here; written back, a defaulted-to-zero one becomes 0.
        if (null && unvalued == Unvalued::Zero) non_canonical(at, null_of(member));
        return kind(member.kind, value, at, out ? &(*out)[std::string(member.name)] : nullptr);
    }

    [[gnu::always_inline]] bool kind(const ValueKind& kind, const View& value, const Path& at, Json* out) {
        if (!kind.array) return element(kind, value, at, out);
        if (value.kind() != JsonKind::Array) return wrong_type(value, "a sequence", at);
        if (out) *out = Json::array();
        return value.elements([&](std::size_t index, const View& item) {
            Json* slot = out ? &out->emplace_back() : nullptr;
            return element(kind, item, at.element(index), slot);
        });
    }

    [[gnu::always_inline]] bool element(const ValueKind& kind, const View& value, const Path& at, Json* out) {
        switch (kind.scalar) {
            case Scalar::String:
                if (value.kind() != JsonKind::String) return wrong_type(value, scalar_name(kind.scalar), at);
                if (out) *out = std::string(value.string());
                return true;
            case Scalar::Bool:
                if (value.kind() != JsonKind::Bool) return wrong_type(value, scalar_name(kind.scalar), at);
                if (out) *out = value.boolean();
                return true;
            case Scalar::U8: return unsigned_up_to<std::uint8_t>(value, kind.scalar, at, out);
            case Scalar::U32: return unsigned_up_to<std::uint32_t>(value, kind.scalar, at, out);
            case Scalar::U64: return unsigned_up_to<std::uint64_t>(value, kind.scalar, at, out);
            case Scalar::I64: return signed_integer(value, at, out);
            case Scalar::F32:
            case Scalar::F64: return floating(value, kind.scalar, at, out);
            case Scalar::JsonValue:
                if (out) *out = to_json(value);
                return true;
            case Scalar::Named:
                if (kind.type->form == Form::Envelope) return nested_event(*kind.type, value, at, out);
                return named(*kind.type, value, at, out);
        }
        return true;
    }

    // An envelope inside another document is a whole protocol event, read by its own steps, of the envelope's
    // scope.
    bool nested_event(const TypeDescriptor& envelope, const View& value, const Path& at, Json* out) {
        Walk inner;
        if (auto refused = inner.event(value, out, at)) {
            refusal_ = std::move(refused);
            return false;
        }
        if (*inner.scope() == scope_of(envelope)) return true;
        return refuse(std::string(scope_mismatch(scope_of(envelope))), at.member(kScopeMember));
    }

    template <class Unsigned>
    bool unsigned_up_to(const View& value, Scalar scalar, const Path& at, Json* out) {
        return unsigned_integer(value, scalar, std::numeric_limits<Unsigned>::max(), at, out);
    }

    [[gnu::always_inline]] bool unsigned_integer(const View& value, Scalar scalar, std::uint64_t max, const Path& at,
                                                 Json* out) {
        if (value.kind() == JsonKind::Negative) return out_of_range(value, scalar, at);
        if (value.kind() != JsonKind::Unsigned) return wrong_type(value, scalar_name(scalar), at);
        if (value.unsigned_number() > max) return out_of_range(value, scalar, at);
        if (out) *out = value.unsigned_number();
        return true;
    }

    bool signed_integer(const View& value, const Path& at, Json* out) {
        constexpr auto max = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        if (value.kind() == JsonKind::Negative) {
            if (out) *out = value.negative_number();
            return true;
        }
        return unsigned_integer(value, Scalar::I64, max, at, out);
    }

    // Any number reads as a float. Written back, an integer becomes a floating-point number and an f32 its
    // single-precision rounding, so only floating-point input that the rounding keeps is canonical.
    bool floating(const View& value, Scalar scalar, const Path& at, Json* out) {
        const auto kind = value.kind();
        if (kind != JsonKind::Unsigned && kind != JsonKind::Negative && kind != JsonKind::Float) {
            return wrong_type(value, scalar_name(scalar), at);
        }
        const double as_read = value.number();
        const double number = written_float(scalar, as_read);
        if (kind != JsonKind::Float || number != as_read) {
            non_canonical(at, {.kind = NonCanonical::Kind::Number, .scalar = scalar}, &value);
        }
        if (out) *out = number;
        return true;
    }

    std::optional<Refusal> refusal_;
    std::optional<Refusal> non_canonical_;  // without its message until the walk ends
    std::optional<ChatProtocolEvent::Scope> scope_;
    std::optional<View> version_;
    std::optional<Refusal> version_mismatch_;
    bool read_ = false;
};

}  // namespace morva::chat::protocol::walk
