#include "lint/fast_check.hpp"

#include <simdjson.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <new>
#include <unordered_map>
#include <vector>

#include "lint/line_check.hpp"
#include "chat/protocol/wire.hpp"

// The walk follows the reader step by step: it visits an object's members in key order (nlohmann keeps them
// sorted by bytes), a key given twice counts with its last value, a refusal stops the walk with the
// reader's message, and what the reader's canonical-form check (writing the event back and comparing it
// with the input) would refuse is noted on the way and reported only once the version check has passed.

namespace morva::lint {
namespace {

using namespace chat::protocol;
using json::Json;
using simdjson::dom::element;
using simdjson::dom::element_type;

// Members of one object that the walk tracks in a 64-bit set; longer tables are left to the reader.
constexpr std::size_t kMaxMembers = 64;
// A parser that has grown for a longer line is replaced afterwards, so that one long line does not keep
// its memory for the rest of the stream.
constexpr std::size_t kKeptCapacity = std::size_t{1} << 20;

// Position of a name in a list of distinct names, by open addressing over a hash of a few of its bytes.
class NameIndex {
public:
    NameIndex() = default;
    explicit NameIndex(std::vector<std::string_view> names) : names_(std::move(names)) {
        std::size_t size = 8;
        while (size < 2 * names_.size()) size *= 2;
        slots_.assign(size, kEmpty);
        for (std::size_t i = 0; i < names_.size(); ++i) {
            std::size_t slot = hash(names_[i]) & (size - 1);
            while (slots_[slot] != kEmpty) slot = (slot + 1) & (size - 1);
            slots_[slot] = int(i);
        }
    }

    // -1 for a name outside the list.
    int find(std::string_view name) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t slot = hash(name) & mask; slots_[slot] != kEmpty; slot = (slot + 1) & mask) {
            if (names_[slots_[slot]] == name) return slots_[slot];
        }
        return -1;
    }

private:
    static constexpr int kEmpty = -1;

    static std::size_t hash(std::string_view name) {
        if (name.empty()) return 0;
        const auto byte = [&](std::size_t i) { return std::uint64_t(static_cast<unsigned char>(name[i])); };
        std::uint64_t h = name.size() * 0x9E3779B97F4A7C15u;
        h ^= byte(0) * 0xC2B2AE3D27D4EB4Fu ^ byte(name.size() / 2) * 0x165667B19E3779F9u ^
             byte(name.size() - 1) * 0x85EBCA77C2B2AE63u;
        return std::size_t(h ^ (h >> 29));
    }

    std::vector<std::string_view> names_;
    std::vector<int> slots_ = std::vector<int>(1, kEmpty);
};

struct TypePlan;

struct MemberPlan {
    const MemberDescriptor* descriptor;
    const TypePlan* type;  // for named kinds
};

// A table of members as the walk reads it.
struct FieldsPlan {
    const std::vector<MemberDescriptor>* descriptors = nullptr;
    std::vector<MemberPlan> members;         // table order
    std::vector<std::uint8_t> in_key_order;  // positions, sorted by name
    NameIndex index;
};

struct TypePlan {
    const TypeDescriptor* descriptor = nullptr;
    bool supported = true;
    std::string object_name;           // what a value that is not an object was expected to be
    FieldsPlan fields;                 // Record, Envelope
    std::vector<FieldsPlan> variants;  // TaggedUnion
    NameIndex tags;                    // TaggedUnion: variant tags; Enumeration: values
    const TypePlan* merged = nullptr;  // Envelope
    int version_at = -1;               // Envelope: position of the version member
};

// What the walk needs of every type that an event can hold, derived once from the descriptor tables.
class Plans {
public:
    static const Plans& get() {
        static const Plans plans;
        return plans;
    }

    const TypePlan& envelope(ChatProtocolEvent::Scope scope) const { return *envelopes_[int(scope)]; }

private:
    Plans() {
        for (const auto scope : {ChatProtocolEvent::Scope::Run, ChatProtocolEvent::Scope::Conversation}) {
            envelopes_[int(scope)] = &plan(ChatProtocolEvent{scope, {}}.envelope());
        }
    }

    const TypePlan& plan(const TypeDescriptor& type) {
        if (const auto found = by_type_.find(&type); found != by_type_.end()) return *found->second;
        TypePlan& out = storage_.emplace_back();
        by_type_[&type] = &out;
        out.descriptor = &type;
        out.object_name = messages::object_name(type);
        switch (type.form) {
            case Form::Enumeration:
                out.supported = distinct(type.values);
                out.tags = NameIndex(type.values);
                break;
            case Form::Record: out.fields = fields(type.members, out.supported); break;
            case Form::TaggedUnion: tagged(type, out); break;
            case Form::Envelope:
                out.fields = fields(type.members, out.supported);
                out.version_at = out.fields.index.find(kVersionMember);
                out.merged = &plan(*type.merged);
                // The reader reads both tables into one object: a name in both would be read twice.
                for (const auto& variant : type.merged->variants) {
                    for (const auto& member : variant.members) {
                        out.supported = out.supported && out.fields.index.find(member.name) < 0;
                    }
                }
                out.supported = out.supported && out.fields.index.find(type.merged->tag_key) < 0;
                break;
            case Form::UntaggedUnion: break;
        }
        return out;
    }

    void tagged(const TypeDescriptor& type, TypePlan& out) {
        std::vector<std::string_view> tags;
        for (const auto& variant : type.variants) {
            tags.push_back(variant.tag);
            out.variants.push_back(fields(variant.members, out.supported));
            out.supported = out.supported && out.variants.back().index.find(type.tag_key) < 0;
        }
        out.supported = out.supported && distinct(tags);
        out.tags = NameIndex(std::move(tags));
    }

    FieldsPlan fields(const std::vector<MemberDescriptor>& members, bool& supported) {
        FieldsPlan out;
        out.descriptors = &members;
        std::vector<std::string_view> names;
        for (const auto& member : members) {
            const bool named = member.kind.scalar == Scalar::Named;
            out.members.push_back({&member, named ? &plan(*member.kind.type) : nullptr});
            names.push_back(member.name);
        }
        supported = supported && members.size() <= kMaxMembers && distinct(names);
        for (std::size_t i = 0; i < members.size() && i < kMaxMembers; ++i) out.in_key_order.push_back(std::uint8_t(i));
        std::sort(out.in_key_order.begin(), out.in_key_order.end(),
                  [&](std::uint8_t a, std::uint8_t b) { return names[a] < names[b]; });
        out.index = NameIndex(std::move(names));
        return out;
    }

    static bool distinct(std::vector<std::string_view> names) {
        std::sort(names.begin(), names.end());
        return std::adjacent_find(names.begin(), names.end()) == names.end();
    }

    std::deque<TypePlan> storage_;
    std::unordered_map<const TypeDescriptor*, const TypePlan*> by_type_;
    std::array<const TypePlan*, 2> envelopes_{};
};

// The value as nlohmann would hold it, for the reader's messages, which show scalars as JSON text and
// containers by their kind only.
Json shown(element value) {
    switch (value.type()) {
        case element_type::NULL_VALUE: return nullptr;
        case element_type::BOOL: return value.get_bool().value_unsafe();
        case element_type::INT64: {
            // nlohmann holds non-negative integers, "-0" included, as unsigned.
            const std::int64_t number = value.get_int64().value_unsafe();
            return number >= 0 ? Json(std::uint64_t(number)) : Json(number);
        }
        case element_type::UINT64: return value.get_uint64().value_unsafe();
        case element_type::DOUBLE: return value.get_double().value_unsafe();
        case element_type::STRING: return std::string(value.get_string().value_unsafe());
        case element_type::ARRAY: return Json::array();
        case element_type::OBJECT: break;
    }
    return Json::object();
}

// The last member named `name`: nlohmann keeps the last of repeated keys.
std::optional<element> last_member(simdjson::dom::object object, std::string_view name) {
    std::optional<element> found;
    for (const auto member : object) {
        if (member.key == name) found = member.value;
    }
    return found;
}

// Whether widening the reader's single-precision rounding of the number gives it back.
bool exact_in_single_precision(double number) { return static_cast<double>(narrow_to_f32(number)) == number; }

enum class Step { Go, Refused, Undecided };

// What becomes of the members of an object that the table being read does not list.
enum class Unknowns {
    Refused,       // a closed record: the first in key order fails
    NonCanonical,  // the canonical-form check fails on them
    LeftToOthers,  // an envelope's own members: the merged union's members and any others come later
};

// The members of one object as a table sees them: a key given twice counts with its last value.
struct Scan {
    // Left uninitialised: only the slots of present members are written and read.
    union Slot {
        Slot() {}
        element value;
    };
    std::array<Slot, kMaxMembers> slots;
    std::uint64_t present = 0;
    std::optional<std::string_view> first_unknown;  // in key order, among the members no table reads
    std::optional<element> tag;

    bool has(std::size_t at) const { return present >> at & 1; }
};

// Members of the same object that another table reads: an envelope's own members and a union's tag.
struct Neighbours {
    const FieldsPlan* fields = nullptr;
    const std::string_view* tag_key = nullptr;
};

Scan scan(const FieldsPlan& plan, simdjson::dom::object members, Neighbours neighbours) {
    Scan out;
    for (const auto member : members) {
        if (const int at = plan.index.find(member.key); at >= 0) {
            new (&out.slots[at].value) element(member.value);
            out.present |= std::uint64_t{1} << at;
        } else if (neighbours.tag_key && member.key == *neighbours.tag_key) {
            out.tag = member.value;
        } else if (!neighbours.fields || neighbours.fields->index.find(member.key) < 0) {
            if (!out.first_unknown || member.key < *out.first_unknown) out.first_unknown = member.key;
        }
    }
    return out;
}

class Walk {
public:
    FastVerdict event(element root) {
        simdjson::dom::object members;
        if (root.get_object().get(members)) return refused(messages::kScopeMissing);
        const auto scope_member = last_member(members, kScopeMember);
        std::string_view scope;
        if (!scope_member || scope_member->get_string().get(scope)) return refused(messages::kScopeMissing);
        const auto path = scope_named(scope);
        if (!path) return refused(messages::kUnknownScope);

        switch (read_named(Plans::get().envelope(*path), root)) {
            case Step::Go: break;
            case Step::Refused: return {true, std::move(message_)};
            case Step::Undecided: return {};
        }
        if (auto mismatch = version_mismatch(*path, scope)) return {true, std::move(mismatch)};
        if (!canonical_) return refused(messages::kNonCanonical);
        return {true, std::nullopt};
    }

private:
    static FastVerdict refused(std::string_view message) { return {true, std::string(message)}; }

    Step refuse(std::string message) {
        message_ = std::move(message);
        return Step::Refused;
    }

    Step wrong_type(element value, std::string_view expected) {
        return refuse(messages::invalid_type(shown(value), expected));
    }

    // The reader's version and scope checks, worded by the reader. The scope it reads is the member that
    // chose the path, so only the version can fail.
    std::optional<std::string> version_mismatch(ChatProtocolEvent::Scope path, std::string_view scope) const {
        std::uint64_t number = 0;
        if (version_ && !version_->get_uint64().get(number) && number == CHAT_PROTOCOL_VERSION) return std::nullopt;
        ChatProtocolEvent read{path, Json::object()};
        if (version_) read.value[std::string(kVersionMember)] = shown(*version_);
        read.value[std::string(kScopeMember)] = scope;
        return validate_envelope(read);
    }

    Step read_named(const TypePlan& type, element value) {
        if (!type.supported) return Step::Undecided;
        const auto& descriptor = *type.descriptor;
        switch (descriptor.form) {
            case Form::Enumeration: {
                std::string_view wire;
                if (value.get_string().get(wire)) return wrong_type(value, messages::kVariantIdentifier);
                if (type.tags.find(wire) < 0) return refuse(messages::unknown_variant(wire, descriptor));
                return Step::Go;
            }
            case Form::Record:
            case Form::TaggedUnion:
            case Form::Envelope: {
                simdjson::dom::object members;
                if (value.get_object().get(members)) return wrong_type(value, type.object_name);
                if (descriptor.form == Form::Record) {
                    const auto unknowns = descriptor.closed ? Unknowns::Refused : Unknowns::NonCanonical;
                    return read_members(type.fields, scan(type.fields, members, {}), unknowns);
                }
                if (descriptor.form == Form::TaggedUnion) {
                    return read_tagged(type, members, last_member(members, descriptor.tag_key), {});
                }
                return read_envelope(type, members);
            }
            case Form::UntaggedUnion: break;
        }
        return wrong_type(value, descriptor.name);
    }

    // The envelope's own members first; the merged union's tag and variant come from what is left.
    Step read_envelope(const TypePlan& type, simdjson::dom::object members) {
        const auto& tag_key = type.merged->descriptor->tag_key;
        const auto own = scan(type.fields, members, {nullptr, &tag_key});
        if (!version_ && type.version_at >= 0 && own.has(type.version_at)) version_ = own.slots[type.version_at].value;
        const auto step = read_members(type.fields, own, Unknowns::LeftToOthers);
        return step == Step::Go ? read_tagged(*type.merged, members, own.tag, &type.fields) : step;
    }

    // The tag selects the variant, whose members come from the same object.
    Step read_tagged(const TypePlan& type, simdjson::dom::object members, std::optional<element> tag,
                     const FieldsPlan* envelope) {
        if (!type.supported) return Step::Undecided;
        const auto& tag_key = type.descriptor->tag_key;
        if (!tag) return refuse(messages::missing_field(tag_key));
        std::string_view wire;
        if (tag->get_string().get(wire)) return wrong_type(*tag, messages::kVariantIdentifier);
        const int variant = type.tags.find(wire);
        if (variant < 0) return refuse(messages::unknown_variant(wire, *type.descriptor));
        const auto& plan = type.variants[variant];
        return read_members(plan, scan(plan, members, {envelope, &tag_key}), Unknowns::NonCanonical);
    }

    // The reader visits the present members in key order and stops at the first that fails, then looks
    // for missing ones in table order.
    Step read_members(const FieldsPlan& plan, const Scan& members, Unknowns unknowns) {
        const auto& unknown = members.first_unknown;
        if (unknown && unknowns == Unknowns::NonCanonical) canonical_ = false;
        const bool refuse_unknown = unknown && unknowns == Unknowns::Refused;
        for (const auto at : plan.in_key_order) {
            const auto& member = plan.members[at];
            if (refuse_unknown && *unknown < member.descriptor->name) break;
            if (!members.has(at)) continue;
            if (const auto step = read_present(member, members.slots[at].value); step != Step::Go) return step;
        }
        if (refuse_unknown) return refuse(messages::unknown_field(*unknown, *plan.descriptors));
        return complete(plan, members.present);
    }

    // The members that the object lacks, in table order.
    Step complete(const FieldsPlan& plan, std::uint64_t present) {
        for (std::size_t at = 0; at < plan.members.size(); ++at) {
            if (present >> at & 1) continue;
            const auto& member = *plan.members[at].descriptor;
            if (member.presence == Presence::Required) return refuse(messages::missing_field(member.name));
            // Written back as null or as its default.
            if (member.presence != Presence::OmittedWhenAbsent) canonical_ = false;
        }
        return Step::Go;
    }

    Step read_present(const MemberPlan& member, element value) {
        const auto presence = member.descriptor->presence;
        const bool optional = presence == Presence::Nullable || presence == Presence::OmittedWhenAbsent ||
                              presence == Presence::DefaultedToNull;
        const bool null = value.is_null();
        if (null && optional) {
            if (presence == Presence::OmittedWhenAbsent) canonical_ = false;  // written back without the member
            return Step::Go;
        }
        const auto step = read_kind(member, value);
        // Only a free JSON value takes null here; written back, a defaulted-to-zero one becomes 0.
        if (null && presence == Presence::DefaultedToZero) canonical_ = false;
        return step;
    }

    Step read_kind(const MemberPlan& member, element value) {
        const auto& kind = member.descriptor->kind;
        if (!kind.array) return read_element(kind.scalar, member.type, value);
        simdjson::dom::array elements;
        if (value.get_array().get(elements)) return wrong_type(value, messages::kSequence);
        for (const element item : elements) {
            if (const auto step = read_element(kind.scalar, member.type, item); step != Step::Go) return step;
        }
        return Step::Go;
    }

    Step read_element(Scalar scalar, const TypePlan* type, element value) {
        switch (scalar) {
            case Scalar::String: return expect(value, element_type::STRING, scalar);
            case Scalar::Bool: return expect(value, element_type::BOOL, scalar);
            case Scalar::U8: return read_unsigned(value, scalar, std::numeric_limits<std::uint8_t>::max());
            case Scalar::U32: return read_unsigned(value, scalar, std::numeric_limits<std::uint32_t>::max());
            case Scalar::U64: return read_unsigned(value, scalar, std::numeric_limits<std::uint64_t>::max());
            case Scalar::I64:
                // simdjson keeps as unsigned only the integers beyond int64's range.
                if (value.type() == element_type::INT64) return Step::Go;
                if (value.type() == element_type::UINT64) {
                    return refuse(messages::invalid_value(shown(value), messages::scalar_name(scalar)));
                }
                return wrong_type(value, messages::scalar_name(scalar));
            case Scalar::F32:
            case Scalar::F64: return read_float(value, scalar);
            case Scalar::JsonValue: return Step::Go;
            case Scalar::Named: return read_named(*type, value);
        }
        return Step::Undecided;
    }

    Step expect(element value, element_type type, Scalar scalar) {
        return value.type() == type ? Step::Go : wrong_type(value, messages::scalar_name(scalar));
    }

    Step read_unsigned(element value, Scalar scalar, std::uint64_t max) {
        switch (value.type()) {
            case element_type::INT64: {
                const std::int64_t number = value.get_int64().value_unsafe();
                if (number >= 0 && std::uint64_t(number) <= max) return Step::Go;
                break;
            }
            case element_type::UINT64:
                if (value.get_uint64().value_unsafe() <= max) return Step::Go;
                break;
            default: return wrong_type(value, messages::scalar_name(scalar));
        }
        return refuse(messages::invalid_value(shown(value), messages::scalar_name(scalar)));
    }

    // Any number reads as a float; written back, an integer becomes a floating-point number and an f32
    // its single-precision rounding, so only floating-point input that rounding keeps is canonical.
    Step read_float(element value, Scalar scalar) {
        switch (value.type()) {
            case element_type::INT64:
            case element_type::UINT64: canonical_ = false; return Step::Go;
            case element_type::DOUBLE:
                if (scalar == Scalar::F32 && !exact_in_single_precision(value.get_double().value_unsafe())) {
                    canonical_ = false;
                }
                return Step::Go;
            default: return wrong_type(value, messages::scalar_name(scalar));
        }
    }

    std::string message_;
    bool canonical_ = true;
    std::optional<element> version_;  // the envelope's, as read
};

}  // namespace

struct FastChecker::Parser {
    // Deeper documents fail to parse and go to the reader, which refuses them with its own message; check()
    // trusts no parse if this allocation failed and left the parser at its default depth.
    Parser() {
        const auto error = parser.allocate(kInitialCapacity, kMaxDepth);
        static_cast<void>(error);
    }

    static constexpr std::size_t kInitialCapacity = std::size_t{1} << 16;
    simdjson::dom::parser parser;
};

FastChecker::FastChecker() : parser_(std::make_unique<Parser>()) {}
FastChecker::~FastChecker() = default;

FastVerdict FastChecker::check(std::string_view line) {
    auto& parser = parser_->parser;
    element root;
    // The parser copies the line into its own padded buffer.
    const bool parsed = !parser.parse(line.data(), line.size(), true).get(root) && parser.max_depth() == kMaxDepth;
    FastVerdict verdict = parsed ? Walk().event(root) : FastVerdict{};
    if (parser.capacity() > kKeptCapacity) parser_ = std::make_unique<Parser>();
    return verdict;
}

}  // namespace morva::lint
