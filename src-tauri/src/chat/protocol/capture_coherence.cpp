#include "chat/protocol/capture_coherence.hpp"

#include <algorithm>
#include <utility>

#include "chat/protocol/walk.hpp"

namespace morva::chat::protocol::capture {

bool ends_run(std::string_view type) {
    const auto& ends = tables::ChatTerminalSnapshot.variants;
    return std::any_of(ends.begin(), ends.end(), [&](const VariantDescriptor& end) { return end.tag == type; });
}

std::string_view table_tag(const TypeDescriptor& type, std::string_view tag) {
    for (const auto& variant : type.variants) {
        if (variant.tag == tag) return variant.tag;
    }
    return {};
}

std::string Place::pointer(std::string_view member) const {
    if (in == In::Line) return walk::kRoot.member(member).pointer();
    // Each place links to the one that holds it: they live here, on the stack.
    const auto runs_at = walk::kRoot.member(sync::sync_wire().runs);
    const auto entry_at = runs_at.element(entry);
    if (in == In::Snapshot) return entry_at.member(kSnapshot).member(member).pointer();
    const auto events_at = entry_at.member(kEvents);
    return events_at.element(event).member(member).pointer();
}

namespace {

// What the allocator takes for a block of `bytes`: a header, and a multiple of 16 bytes.
constexpr std::size_t allocated(std::size_t bytes) { return bytes ? (bytes + sizeof(void*) + 15) / 16 * 16 : 0; }

// What a map's entry takes besides its key's and value's own strings: the node (the pair, its link and cached
// hash) and its bucket.
template <class Map>
constexpr std::size_t kEntryBytes = allocated(sizeof(typename Map::value_type) + 2 * sizeof(void*)) + sizeof(void*);

// The heap memory of a string, beyond what the string object holds itself.
std::size_t heap_bytes(const std::string& text) {
    return text.capacity() > std::string().capacity() ? allocated(text.capacity() + 1) : 0;
}

// A run's slots, and the block of half their size that the vector left as it last grew, which the allocator does
// not soon give out again.
template <class Slots>
std::size_t slot_bytes(const Slots& slots) {
    return allocated(slots.capacity() * sizeof(typename Slots::value_type)) * 3 / 2;
}

std::string json_string(std::string_view text) { return json::Json(std::string(text)).dump(); }

// A finding in the words asked for: `pointer` and `reason` are called only for the words needed.
template <class Pointer, class Reason>
Refusal finding(RefusalWords words, std::string_view message, Pointer pointer, Reason reason) {
    Refusal refusal;
    if (words == RefusalWords::None) return refusal;
    refusal.message = message;
    refusal.pointer = pointer();
    if (words == RefusalWords::All) refusal.reason = reason();
    return refusal;
}

}  // namespace

void CaptureCoherence::begin_input(std::string name) { names_.push_back(std::move(name)); }

std::optional<Refusal> CaptureCoherence::line(std::uint64_t number, const LineRecord& record) {
    if (names_.empty()) names_.emplace_back();
    line_ = std::min(number, (std::uint64_t{1} << kLineBits) - 1);
    std::optional<Refusal> first;
    for (const auto& seen : record.runs()) {
        auto found = run_sighting(seen, first ? RefusalWords::None : words_);
        if (!first) first = std::move(found);
    }
    if (const auto* conversation = record.conversation()) {
        auto found = conversation_sighting(*conversation, first ? RefusalWords::None : words_);
        if (!first) first = std::move(found);
    }
    if (current_.bytes() >= budget_ / 2) forget_previous();
    return first;
}

// "line N" in the current input, "<input>:N" in another.
std::string CaptureCoherence::line_name(LineRef line) const {
    const auto input = std::size_t(line >> kLineBits);
    const auto number = std::to_string(line & ((LineRef{1} << kLineBits) - 1));
    return input == names_.size() - 1 ? "line " + number : names_[input] + ":" + number;
}

std::optional<Refusal> CaptureCoherence::run_sighting(const RunSighting& seen, RefusalWords words) {
    bool first_sighting = false;
    Run& run = run_of(seen, first_sighting);
    auto found = first_sighting ? std::nullopt : identity_finding(run, seen, words);
    if (!seen.has_event) return found;
    Event* event = event_of(run, seen.seq);
    if (!found) found = event_finding(run, event, seen, words);
    learn(run, event, seen);
    return found;
}

std::optional<Refusal> CaptureCoherence::identity_finding(const Run& run, const RunSighting& seen,
                                                          RefusalWords words) const {
    const auto changed = [&](std::string_view member, auto value) {
        return finding(words, kIdentityChanged, [&] { return seen.place.pointer(member); },
                       [&] { return line_name(run.first) + " has " + value(); });
    };
    if (seen.conversation_id != run.conversation_id) {
        return changed(kConversationId, [&] { return json_string(run.conversation_id); });
    }
    if (seen.message_id != run.message_id) return changed(kMessageId, [&] { return json_string(run.message_id); });
    if (seen.base_revision != run.base_revision) {
        return changed(kBaseRevision, [&] { return std::to_string(run.base_revision); });
    }
    return std::nullopt;
}

// Rules 2 to 5 for the event of a sighting, in that order; `event` is what is known of the run's event at
// that sequence number, if anything.
std::optional<Refusal> CaptureCoherence::event_finding(const Run& run, const Event* event,
                                                       const RunSighting& seen, RefusalWords words) const {
    // A snapshot's terminal state is placed at the member that holds it, for every rule.
    const bool terminal_state = seen.place.in == Place::In::Snapshot;
    const auto found = [&](std::string_view message, std::string_view member, auto reason) {
        return finding(words, message, [&] { return seen.place.pointer(terminal_state ? kTerminal : member); },
                       reason);
    };
    const auto seq = sync::sync_wire().seq;
    // The earlier line that has the mark, and what it has there.
    const auto has = [&](std::uint64_t line, std::string_view what, const Mark& mark) {
        return [this, line, what, at = mark.seq] {
            return line_name(line) + std::string(what) + "seq " + std::to_string(at);
        };
    };
    if (event && event->digest != seen.digest) {
        return found(kAnotherEvent, seq, [&] { return line_name(event->first) + " has another event"; });
    }
    if (seen.place.in == Place::In::Line && run.live_highest && seen.seq <= run.live_highest->seq) {
        if (event && event->live) return found(kRepeated, seq, [&] { return line_name(event->live) + " has it"; });
        return found(kGoesBack, seq, [&] {
            return line_name(run.live_highest->line) + " has " + std::to_string(run.live_highest->seq);
        });
    }
    if (run.started && seen.seq < run.started->seq) {
        return found(kBeforeStart, seq, has(run.started->line, " starts it at ", *run.started));
    }
    if (seen.type == kRunStarted && run.lowest && seen.seq > run.lowest->seq) {
        return found(kStartedLate, kType, has(run.lowest->line, " has ", *run.lowest));
    }
    if (run.ended && seen.seq > run.ended->seq) {
        return found(kAfterEnd, seq, has(run.ended->line, " ends it at ", *run.ended));
    }
    if (ends_run(seen.type) && run.highest && seen.seq < run.highest->seq) {
        return found(kEndedEarly, kType, has(run.highest->line, " has ", *run.highest));
    }
    return std::nullopt;
}

// What the sighting adds: the first value of its event, the first live line of it, the run's start, end and
// extent.
void CaptureCoherence::learn(Run& run, Event* event, const RunSighting& seen) {
    const bool live = seen.place.in == Place::In::Line;
    const Mark mark{seen.seq, here()};
    if (!event) {
        remember(run, seen.seq, {seen.digest, here(), live ? here() : 0});
    } else if (live && !event->live) {
        event->live = here();
    }
    if (seen.type == kRunStarted && !run.started) run.started = mark;
    if (ends_run(seen.type) && !run.ended) run.ended = mark;
    if (!run.lowest || seen.seq < run.lowest->seq) run.lowest = mark;
    if (!run.highest || seen.seq > run.highest->seq) run.highest = mark;
    if (live && (!run.live_highest || seen.seq > run.live_highest->seq)) run.live_highest = mark;
}

// In the run's slots when near them, else in the table.
void CaptureCoherence::remember(Run& run, std::uint64_t seq, const Event& event) {
    // How far past its slots a run's next event may be and still take a slot: runs number their events in order.
    constexpr std::uint64_t kGap = 64;
    // Room for a short run's events at once, rather than the vector's growth from one.
    constexpr std::size_t kFirstSlots = 16;
    if (run.events.empty()) {
        run.first_seq = seq;
        run.events.reserve(kFirstSlots);
    }
    const auto index = seq - run.first_seq;
    if (seq >= run.first_seq && index < run.events.size() + kGap) {
        const auto bytes = slot_bytes(run.events);
        if (index >= run.events.size()) run.events.resize(index + 1, Event{});
        current_.named_bytes += slot_bytes(run.events) - bytes;
        run.events[index] = event;
        ++run.known;
        // A long run keeps its later events only, within an eighth of the budget.
        if (run.events.size() * sizeof(Event) > budget_ / 16) {
            const auto half = run.events.size() / 2;
            const auto dropped = std::count_if(run.events.begin(), run.events.begin() + std::ptrdiff_t(half),
                                               [](const Event& slot) { return slot.first != 0; });
            forgotten_ += std::uint64_t(dropped);
            run.known -= std::uint64_t(dropped);
            run.events.erase(run.events.begin(), run.events.begin() + std::ptrdiff_t(half));
            run.first_seq += half;
        }
        return;
    }
    // The table grows into new memory while it holds the old.
    if (current_.events.grows() && current_.bytes() + current_.events.grown_bytes() > budget_ / 2) forget_previous();
    current_.events.insert({run.serial, seq}, event);
}

std::optional<Refusal> CaptureCoherence::conversation_sighting(const ConversationSighting& seen,
                                                               RefusalWords words) {
    Conversation* known = promoted(&Generation::conversations, seen.conversation_id,
                                   [](const std::string& id, const Conversation& it) { return bytes_of(id, it); });
    if (!known) {
        const auto added = current_.conversations.emplace(seen.conversation_id, Conversation{seen.revision, here()});
        current_.named_bytes += bytes_of(added.first->first, added.first->second);
        return std::nullopt;
    }
    std::optional<Refusal> found;
    if (seen.revision < known->revision) {
        found = finding(words, kRevisionGoesBack, [] { return walk::kRoot.member(kRevision).pointer(); },
                        [&] { return line_name(known->line) + " has " + std::to_string(known->revision); });
    }
    if (seen.revision > known->revision) *known = {seen.revision, here()};
    return found;
}

// The run's state, moved into the current generation; a run seen for the first time takes the sighting's
// identity.
CaptureCoherence::Run& CaptureCoherence::run_of(const RunSighting& seen, bool& first) {
    const auto cost = [](const std::string& id, const Run& run) { return bytes_of(id, run); };
    if (Run* known = promoted(&Generation::runs, seen.run_id, cost)) return *known;
    first = true;
    Run run{.serial = next_serial_++,
            .conversation_id = seen.conversation_id,
            .message_id = seen.message_id,
            .base_revision = seen.base_revision,
            .first = here()};
    const auto added = current_.runs.emplace(seen.run_id, std::move(run)).first;
    current_.named_bytes += bytes_of(added->first, added->second);
    return added->second;
}

std::size_t CaptureCoherence::bytes_of(const std::string& id, const Run& run) {
    return kEntryBytes<decltype(Generation::runs)> + heap_bytes(id) + heap_bytes(run.conversation_id) +
           heap_bytes(run.message_id) + slot_bytes(run.events);
}

std::size_t CaptureCoherence::bytes_of(const std::string& id, const Conversation&) {
    return kEntryBytes<decltype(Generation::conversations)> + heap_bytes(id);
}

// The entry of `key` in the current generation, moved there from the previous one if it was there; nothing
// when neither knows it. `cost(key, value)` is what it counts for.
template <class Map, class Cost>
typename Map::mapped_type* CaptureCoherence::promoted(Map Generation::*map, const std::string& key, Cost cost) {
    auto& current = current_.*map;
    if (const auto found = current.find(key); found != current.end()) return &found->second;
    auto& previous = previous_.*map;
    auto node = previous.extract(key);
    if (node.empty()) return nullptr;
    const auto bytes = cost(node.key(), node.mapped());
    previous_.named_bytes -= std::min(previous_.named_bytes, bytes);
    current_.named_bytes += bytes;
    return &current.insert(std::move(node)).position->second;
}

CaptureCoherence::Event* CaptureCoherence::event_of(Run& run, std::uint64_t seq) {
    if (seq >= run.first_seq && seq - run.first_seq < run.events.size()) {
        Event& slot = run.events[seq - run.first_seq];
        if (slot.first) return &slot;
    }
    const EventKey key{run.serial, seq};
    if (auto* event = current_.events.find(key)) return event;
    return previous_.events.find(key);
}

void CaptureCoherence::forget_previous() {
    forgotten_ += previous_.events.size();
    for (const auto& [id, run] : previous_.runs) forgotten_ += run.known;
    auto table = std::move(previous_.events);
    table.clear();
    previous_ = std::move(current_);
    current_ = Generation();
    current_.events = std::move(table);
}

CaptureCoherence::Event* CaptureCoherence::EventTable::find(const EventKey& key) {
    if (size_ == 0) return nullptr;
    Slot& slot = slot_of(key);
    return slot.key.run ? &slot.event : nullptr;
}

void CaptureCoherence::EventTable::insert(const EventKey& key, const Event& event) {
    if (grows()) {
        std::vector<Slot> old(grown_bytes() / sizeof(Slot));
        old.swap(slots_);
        for (const auto& slot : old) {
            if (slot.key.run) slot_of(slot.key) = slot;
        }
    }
    slot_of(key) = {key, event};
    ++size_;
}

void CaptureCoherence::EventTable::clear() {
    std::fill(slots_.begin(), slots_.end(), Slot{});
    size_ = 0;
}

CaptureCoherence::EventTable::Slot& CaptureCoherence::EventTable::slot_of(const EventKey& key) {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = digest::mix(key.run * 0x9e3779b97f4a7c15u ^ key.seq) & mask;; at = (at + 1) & mask) {
        Slot& slot = slots_[at];
        if (!slot.key.run || slot.key == key) return slot;
    }
}

}  // namespace morva::chat::protocol::capture
