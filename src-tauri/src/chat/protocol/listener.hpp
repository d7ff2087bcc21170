// What the walk (walk.hpp) tells whoever listens to it as it checks a document.
#pragma once

#include <cstddef>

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

}  // namespace morva::chat::protocol::walk
