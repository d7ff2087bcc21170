// What the walk (walk.hpp) tells whoever listens to it as it checks a document.
#pragma once

#include <cstddef>
#include <tuple>

#include "chat/protocol/json_view.hpp"
#include "chat/protocol/name_lookup.hpp"
#include "chat/protocol/wire.hpp"

namespace morva::chat::protocol::walk {

// What a walk tells its listener as it reads, in the walk's own order: each object's members in key order, each
// hook once a value has passed its checks. A listener learns where it is from the tables' lookups (a member by
// its table and position, a variant by its index), never by a name; it hears nothing of a value that the walk
// does not read. What it heard of a refused document may stop anywhere.
struct Quiet {
    // An event's envelope, once its scope is known; the event's end, once it is read.
    void event(ChatProtocolEvent::Scope) {}
    void event_end() {}
    // An object or an array of the tables, before its members or elements (an event's root excepted).
    void open() {}
    // The variant of a tagged union that the tag chose, before its members.
    void variant(const TypeDescriptor&, std::size_t) {}
    // An object's members as the table that reads them found them, before any is read (a walk::Scan).
    template <class Scan>
    void scanned(const MemberIndex&, const Scan&) {}
    // A member that the object has, after its value.
    template <JsonView View>
    void member(const MemberIndex&, std::size_t, const View&) {}
    // An element of an array of the kind, after its value.
    template <JsonView View>
    void element(const ValueKind&, const View&) {}
    // An object of the tables in which a member of the table, or the tag, comes more than once.
    void repeated_name() {}
    // A free JSON value, which the walk takes as it is without reading into it.
    template <JsonView View>
    void unread(const View&) {}
};

// Listeners that hear one walk together: each hook goes to each of them in turn.
template <class... Listeners>
class Together {
public:
    explicit Together(Listeners&... listeners) : listeners_(listeners...) {}

    void event(ChatProtocolEvent::Scope scope) {
        each([&](auto& listener) { listener.event(scope); });
    }
    void event_end() {
        each([](auto& listener) { listener.event_end(); });
    }
    void open() {
        each([](auto& listener) { listener.open(); });
    }
    void variant(const TypeDescriptor& type, std::size_t index) {
        each([&](auto& listener) { listener.variant(type, index); });
    }
    template <class Scan>
    void scanned(const MemberIndex& table, const Scan& scan) {
        each([&](auto& listener) { listener.scanned(table, scan); });
    }
    template <JsonView View>
    void member(const MemberIndex& table, std::size_t position, const View& value) {
        each([&](auto& listener) { listener.member(table, position, value); });
    }
    template <JsonView View>
    void element(const ValueKind& kind, const View& value) {
        each([&](auto& listener) { listener.element(kind, value); });
    }
    void repeated_name() {
        each([](auto& listener) { listener.repeated_name(); });
    }
    template <JsonView View>
    void unread(const View& value) {
        each([&](auto& listener) { listener.unread(value); });
    }

private:
    template <class Hook>
    void each(Hook&& hook) {
        std::apply([&](auto&... listener) { (hook(listener), ...); }, listeners_);
    }

    std::tuple<Listeners&...> listeners_;
};

}  // namespace morva::chat::protocol::walk
