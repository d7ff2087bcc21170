// The reader's steps, written once over any JsonView: checker.cpp and document_checker.cpp run them over the
// two parsers' documents.
#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "chat/protocol/document_kind.hpp"
#include "chat/protocol/json_view.hpp"
#include "chat/protocol/listener.hpp"
#include "chat/protocol/messages.hpp"
#include "chat/protocol/name_lookup.hpp"
#include "chat/protocol/path.hpp"
#include "chat/protocol/refusal.hpp"
#include "chat/protocol/scan.hpp"
#include "chat/protocol/wire.hpp"

// The walk reads an event as the tables describe it: the envelope's members, the tag, the event's members,
// each object's members in key order (a repeated key counts with its last value) and then the missing ones
// in table order, stopping at the first refusal. Key order comes from the tables, sorted once, rather than
// from sorting each object. What writing the document back would change (the canonical form) is noted where
// the walk first meets it and refused only once the version and scope checks have passed.

namespace morva::chat::protocol::walk {

inline constexpr std::string_view kVariantIdentifier = "variant identifier";

inline bool optional_presence(Presence presence) {
    return presence == Presence::Nullable || presence == Presence::OmittedWhenAbsent ||
           presence == Presence::DefaultedToNull;
}

// What becomes of the members of an object that the table being read does not list.
enum class Others {
    Refused,  // a closed record: unknown members fail
    Dropped,  // written back without them
    Ignored,  // an envelope's own pass: the event's members come next
};

// `out`, when given, receives the value as read (see ChatProtocolEvent); the lint passes none.
template <JsonView View, class Listener = Quiet>
class Walk {
public:
    explicit Walk(RefusalWords words = RefusalWords::All)
        requires std::same_as<Listener, Quiet>
        : Walk(words, quiet_) {}
    Walk(RefusalWords words, Listener& listener) : words_(words), listener_(listener) { build_lookups(); }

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
        if (!scope_member || scope_member->kind() != JsonKind::String) {
            return worded(words_, RefusalCode::ScopeMissing, scope_at, [] { return std::string(kScopeMissing); });
        }
        scope_ = scope_named(scope_member->string());
        if (!scope_) {
            return worded(words_, RefusalCode::UnknownScope, scope_at, [] { return std::string(kUnknownScope); },
                          [&] { return near_name(scope_member->string(), tables::ChatProtocolScope); });
        }
        if (out) *out = Json::object();
        listener_.event(*scope_);
        if (!envelope(envelope_of(*scope_), root, members, at, out)) return std::move(refusal_);
        listener_.event_end();
        if (auto mismatch = envelope_refusal(*scope_, version_, scope_member, at, words_)) return mismatch;
        return read_whole(non_canonical_message(DocumentKind::Event));
    }

    // A document whose root is the record `type` (a sync answer or request): the tables' member rules, then
    // the versions it carries in document order, then its canonical form, refused with `changed_message`.
    std::optional<Refusal> record(const TypeDescriptor& type, const View& root, std::string_view changed_message,
                                  Json* out) {
        if (!named(type, root, kRoot, out)) return std::move(refusal_);
        if (version_mismatch_) return std::move(version_mismatch_);
        return read_whole(changed_message);
    }

    // The path that the scope chose, once read.
    std::optional<ChatProtocolEvent::Scope> scope() const { return scope_; }
    // Whether every step before the canonical-form check passed.
    bool read() const { return read_; }
    RefusalWords words() const { return words_; }

    // The version check, then the scope check, on an envelope's members as read.
    static std::optional<Refusal> envelope_refusal(ChatProtocolEvent::Scope path, const std::optional<View>& version,
                                                   const std::optional<View>& scope, const Path& at = kRoot,
                                                   RefusalWords words = RefusalWords::All) {
        if (!version || version->kind() != JsonKind::Unsigned || version->unsigned_number() != CHAT_PROTOCOL_VERSION) {
            return version_mismatch(version, at.member(kVersionMember), words);
        }
        if (!scope || scope->kind() != JsonKind::String || scope->string() != scope_name(path)) {
            return worded(words, scope_mismatch_code(path), at.member(kScopeMember),
                          [&] { return std::string(scope_mismatch(path)); });
        }
        return std::nullopt;
    }

private:
    static constexpr std::string_view kScopeMissing = "chat protocol scope is missing";
    static constexpr std::string_view kUnknownScope = "unknown chat protocol scope";

    // Every step before the canonical form passed: the refusal of the first place that writing back changes.
    std::optional<Refusal> read_whole(std::string_view changed_message) {
        read_ = true;
        if (!first_change_) return std::nullopt;
        first_change_->code = RefusalCode::NonCanonical;
        if (words_ != RefusalWords::None) first_change_->message = changed_message;
        return std::move(first_change_);
    }

    [[gnu::cold]] static Refusal version_mismatch(const std::optional<View>& version, const Path& at,
                                                  RefusalWords words) {
        return worded(words, RefusalCode::VersionMismatch, at, [&] {
            return "chat protocol version mismatch: expected " + std::to_string(CHAT_PROTOCOL_VERSION) +
                   ", received " + (version ? to_json(*version) : Json()).dump();
        });
    }

    static std::string_view scope_mismatch(ChatProtocolEvent::Scope path) {
        return path == ChatProtocolEvent::Scope::Run ? "invalid run scope" : "invalid conversation scope";
    }
    static RefusalCode scope_mismatch_code(ChatProtocolEvent::Scope path) {
        return path == ChatProtocolEvent::Scope::Run ? RefusalCode::InvalidRunScope
                                                     : RefusalCode::InvalidConversationScope;
    }

    // A record that carries the protocol version has it checked once the whole document is read; the record
    // is met before its members, so the first mismatch kept is the first in document order.
    void note_version(const View& record, const Path& at) {
        if (version_mismatch_) return;
        const auto version = record.find(kVersionMember);
        // Any other kind of value is refused as the member is read.
        if (!version || version->kind() != JsonKind::Unsigned) return;
        if (version->unsigned_number() == CHAT_PROTOCOL_VERSION) return;
        version_mismatch_ = version_mismatch(version, at.member(kVersionMember), words_);
    }

    // The steps that refuse or note are cold: the compiler keeps them, and the branches that lead to them, apart
    // from the steps that accept, which nearly every value takes.
    // The message and the hint are put in words only as far as asked for.
    template <class Message, class Hint = std::string (*)()>
    [[gnu::cold]] bool refuse(RefusalCode code, const Path& at, Message message, Hint hint = no_hint) {
        refusal_ = worded(words_, code, at, message, hint);
        return false;
    }

    [[gnu::cold]] bool wrong_type(const View& value, std::string_view expected, const Path& at) {
        return refuse(RefusalCode::InvalidType, at, [&] {
            return "invalid type: " + described(value) + ", expected " + std::string(expected);
        });
    }

    [[gnu::cold]] bool out_of_range(const View& value, Scalar scalar, const Path& at) {
        return refuse(RefusalCode::InvalidValue, at, [&] {
            return "invalid value: " + described(value) + ", expected " + std::string(scalar_name(scalar));
        });
    }

    // An enumeration's value or a union's tag that the type does not list.
    [[gnu::cold]] bool unknown_name(std::string_view name, const TypeDescriptor& type, const Path& at) {
        return refuse(RefusalCode::UnknownVariant, at, [&] { return unknown_variant(name, type); },
                      [&] { return near_name(name, type); });
    }

    // Notes the first place that writing back would change, and why (the number as read for a Number).
    [[gnu::cold]] void note_change(const Path& at, const Change& why, const View* number = nullptr) {
        if (first_change_) return;
        first_change_ = Refusal{};
        if (words_ == RefusalWords::None) return;
        first_change_->pointer = at.pointer();
        if (words_ == RefusalWords::All) explain(*first_change_, why, number ? to_json(*number) : Json());
    }

    bool named(const TypeDescriptor& type, const View& value, const Path& at, Json* out) {
        switch (type.form) {
            case Form::Enumeration: return enumeration(type, value, at, out);
            case Form::Record:
            case Form::TaggedUnion:
                if (value.kind() != JsonKind::Object) return wrong_type(value, object_name(type), at);
                if (out) *out = Json::object();
                listener_.open();
                if (type.form == Form::Record) {
                    const auto& index = lookup_of(type).members;
                    if (index.version_position() >= 0) note_version(value, at);
                    return members(type.members, index, scanned<View>(index, {}, value),
                                   type.closed ? Others::Refused : Others::Dropped, value, at, out);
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
        const auto& own = lookup_of(type).members;
        Gathered<View> event_members;
        const auto scan = gathered.whole() ? scanned<View>(own, {type.merged->tag_key}, gathered, &event_members)
                                           : scanned<View>(own, {type.merged->tag_key}, value, &event_members);
        // The version is checked once the event is read.
        if (const int version = own.version_position(); version >= 0 && scan.has(version)) {
            version_ = scan.value(version);
        }
        return members(type.members, own, scan, Others::Ignored, value, at, out) &&
               tagged(*type.merged, scan.tag, {type.merged->tag_key, &own}, value,
                      event_members.whole() ? &event_members : nullptr, at, out);
    }

    // The tag selects the variant, whose members are read from the same object, or from `event_members`
    // when given: the object's members other than the neighbours (which no variant's table lists).
    bool tagged(const TypeDescriptor& type, const std::optional<View>& tag, Neighbours neighbours, const View& value,
                const Gathered<View>* event_members, const Path& at, Json* out) {
        const auto tag_at = at.member(type.tag_key);
        if (!tag) return refuse(RefusalCode::MissingField, tag_at, [&] { return missing_field(type.tag_key); });
        if (tag->kind() != JsonKind::String) return wrong_type(*tag, kVariantIdentifier, tag_at);
        const auto wire = tag->string();
        const int found = lookup_of(type).names.position(wire);
        if (found < 0) return unknown_name(wire, type, tag_at);
        const auto& variant = type.variants[found];
        if (out) (*out)[std::string(type.tag_key)] = std::string(variant.tag);
        const auto& index = lookup_of(type).variants[found];
        listener_.variant(type, std::size_t(found));
        const auto scan =
            event_members ? scanned<View>(index, {}, *event_members) : scanned<View>(index, neighbours, value);
        return members(variant.members, index, scan, Others::Dropped, value, at, out);
    }

    // The present members in key order, meeting the first other member at its place among them; then the
    // missing ones in table order.
    bool members(const std::vector<MemberDescriptor>& table, const MemberIndex& index, const Scan<View>& scan,
                 Others others, const View& object, const Path& at, Json* out) {
        listener_.scanned(index, scan);
        if (scan.repeated) listener_.repeated_name();
        bool other_met = !scan.first_other || others == Others::Ignored;
        const auto meet_other = [&] {
            other_met = true;
            const auto other = *scan.first_other;
            const auto other_at = at.member(other);
            if (others == Others::Refused) {
                return refuse(RefusalCode::UnknownField, other_at, [&] { return unknown_field(other, table); },
                              [&] { return near_absent_member(other, table, scan.present); });
            }
            note_change(other_at, {Change::Kind::NotAMember, &index, scan.present, other});
            return true;
        };
        for (auto ranks = scan.present_in_key_order; ranks != 0; ranks &= ranks - 1) {
            const auto position = index.in_key_order()[std::countr_zero(ranks)];
            const auto& member = table[position];
            if (!other_met && *scan.first_other < member.name && !meet_other()) return false;
            if (!present(member, scan.value(position), at.member(member.name), out)) return false;
            listener_.member(index, position, scan.value(position));
        }
        if (!other_met && !meet_other()) return false;
        return complete(table, index, scan.present, object, at, out);
    }

    // The missing members in table order, when the walk has something to do for any of them.
    bool complete(const std::vector<MemberDescriptor>& table, const MemberIndex& index, std::uint64_t present,
                  const View& object, const Path& at, Json* out) {
        return !(index.noted_when_missing() & ~present) || missing(table, present, object, at, out);
    }

    // A required member missing is refused, with the member of the object that nearly is it, if any.
    [[gnu::cold]] bool missing(const std::vector<MemberDescriptor>& table, std::uint64_t present, const View& object,
                               const Path& at, Json* out) {
        for (std::size_t position = 0; position < table.size(); ++position) {
            const auto& member = table[position];
            if (present >> position & 1) continue;
            const auto member_at = at.member(member.name);
            if (member.presence == Presence::Required) {
                refuse(RefusalCode::MissingField, member_at, [&] { return missing_field(member.name); });
                if (words_ == RefusalWords::All) {
                    refusal_->misspelt = misspelt_member(member.name, table, object);
                    if (!refusal_->misspelt.empty()) refusal_->hint = member.name;
                }
                return false;
            }
            if (unvalued_form(member.presence) == Unvalued::LeftOut) continue;
            // Written back as null or as its default.
            note_change(member_at, {.kind = Change::Kind::LeftOut, .presence = member.presence});
            if (out && member.presence == Presence::DefaultedToZero) (*out)[std::string(member.name)] = 0u;
        }
        return true;
    }

    static Change null_of(const MemberDescriptor& member) {
        return {.kind = Change::Kind::Null, .presence = member.presence};
    }

    // A null is no value for every optional presence class. Inlined down to `element`, so that the loop over an
    // object's members makes no call for each level of a member's kind.
    [[gnu::always_inline]] bool present(const MemberDescriptor& member, const View& value, const Path& at, Json* out) {
        if (value.kind() == JsonKind::Null && null_is_absent(member, at)) return true;
        return kind(member.kind, value, at, out ? &(*out)[std::string(member.name)] : nullptr);
    }

    // Whether a null member reads as one without a value; noted where writing back changes it.
    [[gnu::cold]] bool null_is_absent(const MemberDescriptor& member, const Path& at) {
        const auto unvalued = unvalued_form(member.presence);
        if (optional_presence(member.presence)) {
            if (unvalued != Unvalued::Null) note_change(at, null_of(member));  // written back without it
            return true;
        }
        // Only a free JSON value takes null here; written back, a defaulted-to-zero one becomes 0.
        if (unvalued == Unvalued::Zero) note_change(at, null_of(member));
        return false;
    }

    [[gnu::always_inline]] bool kind(const ValueKind& kind, const View& value, const Path& at, Json* out) {
        if (!kind.array) return element(kind, value, at, out);
        if (value.kind() != JsonKind::Array) return wrong_type(value, "a sequence", at);
        if (out) *out = Json::array();
        listener_.open();
        return value.elements([&](std::size_t index, const View& item) {
            Json* slot = out ? &out->emplace_back() : nullptr;
            if (!element(kind, item, at.element(index), slot)) return false;
            listener_.element(kind, item);
            return true;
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
                listener_.unread(value);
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
        Walk inner(words_, listener_);
        if (auto refused = inner.event(value, out, at)) {
            refusal_ = std::move(refused);
            return false;
        }
        if (*inner.scope() == scope_of(envelope)) return true;
        return refuse(scope_mismatch_code(scope_of(envelope)), at.member(kScopeMember),
                      [&] { return std::string(scope_mismatch(scope_of(envelope))); });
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
            note_change(at, {.kind = Change::Kind::Number, .scalar = scalar}, &value);
        }
        if (out) *out = number;
        return true;
    }

    // The listener of a walk that is given none: it holds nothing, so one serves every walk.
    static inline Quiet quiet_;

    RefusalWords words_;
    Listener& listener_;
    std::optional<Refusal> refusal_;
    // The first place that writing back changes, without its message until the walk ends.
    std::optional<Refusal> first_change_;
    std::optional<ChatProtocolEvent::Scope> scope_;
    std::optional<View> version_;
    std::optional<Refusal> version_mismatch_;
    bool read_ = false;
};

}  // namespace morva::chat::protocol::walk
