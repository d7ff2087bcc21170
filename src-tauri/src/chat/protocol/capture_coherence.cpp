/*
 * Checks each line of a capture against what earlier lines left, through line(): a run sighting is
 * looked up by a digest of its id, checked for identity and then for its event, and learned
 * whatever was found; a conversation sighting keeps its highest revision. Runs and conversations
 * share one pool of records, and events sit in blocks of eight. Both are found through hash chains
 * and drawn from one page budget. Records are kept in order of last sighting, so take() forgets
 * what was seen longest ago. Findings carry pointers built by Place and excerpts quoted in their
 * reasons.
 */
#include "chat/protocol/capture_coherence.hpp"

#include <algorithm>
#include <cstring>
#include <utility>

#include "chat/protocol/sync.hpp"

namespace morva::chat::protocol::capture {

// A line's finding points at the document root; a run's place goes through runs and its entry
// index, then to the entry's snapshot member or to events and the event index.
std::string Place::pointer() const {
    if (in == In::Line) return walk::kRoot.pointer();
    // Each place links to the one that holds it: they live here, on the stack.
    const auto& wire = sync::sync_wire();
    const auto runs_at = walk::kRoot.member(wire.runs);
    const auto entry_at = runs_at.element(entry);
    if (in == In::Snapshot) return entry_at.member(wire.snapshot).pointer();
    const auto events_at = entry_at.member(wire.events);
    return events_at.element(event).pointer();
}

std::string Place::pointer(std::string_view member) const {
    std::string out = pointer();
    out += '/';
    walk::append_pointer_token(out, member);
    return out;
}

namespace {

std::string json_string(std::string_view text) { return json::Json(std::string(text)).dump(); }

// 10000000 as "10,000,000".
std::string with_separators(std::uint64_t number) {
    std::string digits = std::to_string(number);
    // Commas go in from the right, so the positions still to visit stay put: "10000000" takes one
    // at 5, giving "10000,000", then one at 2, giving "10,000,000".
    for (auto at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, ',');
    return digits;
}

// UTF-8 continuation bytes have the form 10xxxxxx, so counting the other bytes counts code points.
bool continues_a_character(char byte) { return (static_cast<unsigned char>(byte) & 0xc0) == 0x80; }

// A finding of `code` in the words asked for: `pointer` and `reason` are called only for the words needed.
template <class Pointer, class Reason>
Refusal finding(RefusalWords words, RefusalCode code, std::string_view message, Pointer pointer, Reason reason) {
    // With no words only the code is set; otherwise the message and pointer are set, and the
    // reason only for All, so no string is built that would be dropped.
    Refusal refusal{.code = code};
    if (words == RefusalWords::None) return refusal;
    refusal.message = message;
    refusal.pointer = pointer();
    if (words == RefusalWords::All) refusal.reason = reason();
    return refusal;
}

}  // namespace

CaptureCoherence::Excerpt CaptureCoherence::Excerpt::of(std::string_view text) {
    Excerpt excerpt{};
    // Characters are code points, the bytes that do not continue a UTF-8 sequence; the count is
    // held to 32 bits.
    const auto characters = std::count_if(text.begin(), text.end(), [](char c) { return !continues_a_character(c); });
    excerpt.characters = std::uint32_t(std::min<std::uint64_t>(std::uint64_t(characters), UINT32_MAX));
    // The cut moves back off any continuation byte so that no character is split: 13 ASCII bytes
    // then a two-byte character give size 14, and text[14] continues, so 13 bytes are kept.
    std::size_t size = std::min(text.size(), kBytes);
    while (size < text.size() && size > 0 && continues_a_character(text[size])) --size;
    std::memcpy(excerpt.text, text.data(), size);
    excerpt.size = std::uint8_t(size);
    excerpt.whole = size == text.size();
    return excerpt;
}

// The whole text quoted, or its first characters and how many it has: `"MMMM…" (10,000,000 characters)`.
std::string CaptureCoherence::Excerpt::quoted() const {
    const std::string_view shown(text, size);
    if (whole) return json_string(shown);
    return json_string(std::string(shown) + "\u2026") + " (" + with_separators(characters) + " characters)";
}

// The pools and chains draw on pages_, which the order of declaration builds first; a budget below
// kLeastBudget is raised to it.
CaptureCoherence::CaptureCoherence(std::size_t budget, RefusalWords words)
    : words_(words),
      pages_(std::max(budget, kLeastBudget)),
      records_(pages_),
      blocks_(pages_),
      record_chains_(pages_, records_),
      block_chains_(pages_, blocks_) {}

void CaptureCoherence::begin_input(std::string name) {
    names_.push_back(std::move(name));
    bases_.push_back(last_);
}

std::optional<Refusal> CaptureCoherence::line(std::uint64_t number, const LineRecord& record) {
    if (names_.empty()) begin_input({});
    here_ = bases_.back() + number;
    last_ = std::max(last_, here_);
    std::optional<Refusal> first;
    // Every sighting is checked and learned, but once a finding is held the rest are asked for no
    // words, so no text is built for them.
    for (const auto& seen : record.runs()) {
        auto found = run_sighting(seen, first ? RefusalWords::None : words_);
        if (!first) first = std::move(found);
    }
    if (const auto* conversation = record.conversation()) {
        auto found = conversation_sighting(*conversation, first ? RefusalWords::None : words_);
        if (!first) first = std::move(found);
    }
    return first;
}

// "line N" in the current input, "<input>:N" in another, with its place among the inputs when two have its name.
std::string CaptureCoherence::line_name(LineRef line) const {
    const auto input = std::size_t(std::lower_bound(bases_.begin(), bases_.end(), line) - bases_.begin()) - 1;
    const auto number = std::to_string(line - bases_[input]);
    if (input == names_.size() - 1) return "line " + number;
    const auto& name = names_[input];
    if (std::count(names_.begin(), names_.end(), name) == 1) return name + ":" + number;
    // Two inputs share this name, so its 1-based place among the inputs tells them apart.
    return name + ":" + number + " (input " + std::to_string(input + 1) + ")";
}

// The current line as a run keeps its lines: after its first sighting, plus one, within 32 bits (a line over
// four billion lines after it is named as the last that fits).
std::uint32_t CaptureCoherence::line_after(const Record& run) const {
    return std::uint32_t(std::min<std::uint64_t>(here_ - run.line + 1, UINT32_MAX));
}

CaptureCoherence::LineRef CaptureCoherence::line_of(const Record& run, std::uint32_t after) const {
    return run.line + after - 1;
}

std::optional<Refusal> CaptureCoherence::run_sighting(const RunSighting& seen, RefusalWords words) {
    // The run's key is a wide digest of its id; find_record's flag keeps runs apart from
    // conversations.
    const auto key = digest::wide(seen.run_id);
    std::uint32_t index = find_record(key, false);
    const bool first_sighting = index == kNone;
    // A first sighting sets the run's identity and keeps excerpts of its ids for later reasons; a
    // later sighting only moves the record to newest.
    if (first_sighting) {
        index = add_record(key, false);
        Record& run = records_[index];
        run.line = here_;
        run.number = seen.base_revision;
        run.conversation = digest::of_text(seen.conversation_id);
        run.message = digest::of_text(seen.message_id);
        run.conversation_text = Excerpt::of(seen.conversation_id);
        run.message_text = Excerpt::of(seen.message_id);
    } else {
        touch(index);
    }
    const Record& run = records_[index];
    // An identity finding comes before any event finding, and the event is checked only when the
    // identity passed.
    auto found = first_sighting ? std::nullopt : identity_finding(run, seen, words);
    if (!seen.has_event) return found;
    Slot* event = find_event(index, seen.seq);
    if (!found) found = event_finding(run, event, seen, words);
    // What the sighting adds is learned even when it was refused, so later lines are judged
    // against it too.
    learn(index, event, seen);
    return found;
}

std::optional<Refusal> CaptureCoherence::identity_finding(const Record& run, const RunSighting& seen,
                                                          RefusalWords words) const {
    const auto& wire = sync::sync_wire();
    const auto changed = [&](std::string_view member, auto value) {
        return finding(words, RefusalCode::RunIdentityChanged, kIdentityChanged,
                       [&] { return seen.place.pointer(member); },
                       [&] { return line_name(run.line) + " has " + value(); });
    };
    // The conversation id, then the message id, then the base revision are compared; the first
    // that differs is reported at its member, with the value from the run's first line.
    if (digest::of_text(seen.conversation_id) != run.conversation) {
        return changed(wire.conversation_id, [&] { return run.conversation_text.quoted(); });
    }
    if (digest::of_text(seen.message_id) != run.message) {
        return changed(wire.message_id, [&] { return run.message_text.quoted(); });
    }
    if (seen.base_revision != run.number) return changed(wire.base_revision, [&] { return std::to_string(run.number); });
    return std::nullopt;
}

// Rules 2 to 5 for the event of a sighting, in that order; `event` is what is known of the run's event at
// that sequence number, if anything.
std::optional<Refusal> CaptureCoherence::event_finding(const Record& run, const Slot* event,
                                                       const RunSighting& seen, RefusalWords words) const {
    // A snapshot's terminal state is placed at the member that holds it, for every rule.
    const bool terminal_state = seen.place.in == Place::In::Snapshot;
    const auto& wire = sync::sync_wire();
    const auto found = [&](RefusalCode code, std::string_view message, std::string_view member, auto reason) {
        return finding(words, code, message,
                       [&] { return seen.place.pointer(terminal_state ? wire.terminal : member); },
                       reason);
    };
    const auto seq = wire.seq;
    const auto tag = tables::ChatRunEvent.tag_key;
    const auto known = [&](Mark mark) { return run.mark_line[mark] != 0; };
    // The earlier line that has the mark, and what it has there.
    const auto has = [&](Mark mark, std::string_view what) {
        return [&, mark, what] {
            return line_name(line_of(run, run.mark_line[mark])) + std::string(what) + "seq " +
                   std::to_string(run.seq[mark]);
        };
    };
    // A different digest at a sequence number already held is refused first, whatever the place.
    if (event && event->digest != seen.digest) {
        return found(RefusalCode::SequenceNumberReused, kAnotherEvent, seq,
                     [&] { return line_name(line_of(run, event->first)) + " has another event"; });
    }
    // Only live lines must rise. With live 3 then 5, a second live 5 is repeated, and a live 4
    // that was first seen only in a snapshot goes back.
    if (seen.place.in == Place::In::Line && known(LiveHighest) && seen.seq <= run.seq[LiveHighest]) {
        if (event && event->live) {
            return found(RefusalCode::EventRepeated, kRepeated, seq,
                         [&] { return line_name(line_of(run, event->live)) + " has it"; });
        }
        return found(RefusalCode::SequenceNumberGoesBack, kGoesBack, seq, [&] {
            return line_name(line_of(run, run.mark_line[LiveHighest])) + " has " + std::to_string(run.seq[LiveHighest]);
        });
    }
    if (known(Started) && seen.seq < run.seq[Started]) {
        return found(RefusalCode::EventBeforeRunStarted, kBeforeStart, seq, has(Started, " starts it at "));
    }
    // A start or an end refused against events already seen is placed at the event's tag, not at
    // its seq.
    if (seen.starts_run && known(Lowest) && seen.seq > run.seq[Lowest]) {
        return found(RefusalCode::RunStartedAfterFirstEvent, kStartedLate, tag, has(Lowest, " has "));
    }
    if (known(Ended) && seen.seq > run.seq[Ended]) {
        return found(RefusalCode::EventAfterRunEnded, kAfterEnd, seq, has(Ended, " ends it at "));
    }
    if (seen.ends_run && known(Highest) && seen.seq < run.seq[Highest]) {
        return found(RefusalCode::RunEndedBeforeEvent, kEndedEarly, tag, has(Highest, " has "));
    }
    return std::nullopt;
}

// What the sighting adds: the first value of its event, the first live line of it, the run's start, end and
// extent.
void CaptureCoherence::learn(std::uint32_t index, Slot* event, const RunSighting& seen) {
    // A new slot keeps the event's first digest and line, and its live line only when this
    // sighting is live.
    const bool live = seen.place.in == Place::In::Line;
    if (!event) {
        Slot& slot = add_event(index, seen.seq);
        const auto after = line_after(records_[index]);
        slot = {seen.digest, after, live ? after : 0};
    } else if (live && !event->live) {
        event->live = line_after(records_[index]);
    }
    // The record is looked up again after add_event, which may have forgotten other records' data
    // to make room.
    Record& run = records_[index];
    const auto set = [&](Mark mark) {
        run.seq[mark] = seen.seq;
        run.mark_line[mark] = line_after(run);
    };
    if (seen.starts_run && !run.mark_line[Started]) set(Started);
    if (seen.ends_run && !run.mark_line[Ended]) set(Ended);
    if (!run.mark_line[Lowest] || seen.seq < run.seq[Lowest]) set(Lowest);
    if (!run.mark_line[Highest] || seen.seq > run.seq[Highest]) set(Highest);
    if (live && (!run.mark_line[LiveHighest] || seen.seq > run.seq[LiveHighest])) set(LiveHighest);
}

std::optional<Refusal> CaptureCoherence::conversation_sighting(const ConversationSighting& seen,
                                                               RefusalWords words) {
    const auto key = digest::wide(seen.conversation_id);
    std::uint32_t index = find_record(key, true);
    if (index == kNone) {
        index = add_record(key, true);
        Record& added = records_[index];
        added.number = seen.revision;
        added.line = here_;
        return std::nullopt;
    }
    touch(index);
    Record& known = records_[index];
    std::optional<Refusal> found;
    if (seen.revision < known.number) {
        found = finding(words, RefusalCode::ConversationRevisionGoesBack, kRevisionGoesBack,
                        [] { return walk::kRoot.member(sync::sync_wire().revision).pointer(); },
                        [&] { return line_name(known.line) + " has " + std::to_string(known.number); });
    }
    if (seen.revision > known.number) {
        known.number = seen.revision;
        known.line = here_;
    }
    return found;
}

// ---- The tables

std::uint32_t CaptureCoherence::find_record(const digest::Wide& key, bool conversation) {
    // Chains are hashed by the key's low word; the whole key and the kind must both match.
    for (auto index = record_chains_.first(key.low); index != kNone; index = records_[index].chain) {
        const Record& record = records_[index];
        if (record.key == key && record.conversation_record == conversation) return index;
    }
    return kNone;
}

// A new record, the newest.
std::uint32_t CaptureCoherence::add_record(const digest::Wide& key, bool conversation) {
    const std::uint32_t index = take(records_, kNone);
    Record& record = records_[index];
    record.key = key;
    record.conversation_record = conversation;
    record.first_block = record.last_block = kNone;
    // With empty links the record is outside the order, which unlink leaves alone, so touch can
    // add it.
    record.older = record.newer = kNone;
    record_chains_.insert(index, key.low, [this](std::uint32_t at) { return records_[at].key.low; });
    touch(index);
    return index;
}

std::uint64_t CaptureCoherence::block_hash(std::uint32_t run, std::uint64_t number) const {
    return digest::combine(run, number);
}

CaptureCoherence::Slot* CaptureCoherence::find_event(std::uint32_t run, std::uint64_t seq) {
    // Sequence numbers map to block seq / 8 and slot seq % 8, so seq 19 is slot 3 of block 2; a
    // slot with no first line holds no event.
    const auto number = seq / kSlots;
    for (auto index = block_chains_.first(block_hash(run, number)); index != kNone; index = blocks_[index].chain) {
        Block& block = blocks_[index];
        if (block.run == run && block.number == number) {
            Slot& slot = block.slots[seq % kSlots];
            return slot.first ? &slot : nullptr;
        }
    }
    return nullptr;
}

// The slot of the run's event at `seq`, in a new block when none holds it.
CaptureCoherence::Slot& CaptureCoherence::add_event(std::uint32_t run, std::uint64_t seq) {
    const auto number = seq / kSlots;
    const auto hash = block_hash(run, number);
    for (auto index = block_chains_.first(hash); index != kNone; index = blocks_[index].chain) {
        Block& block = blocks_[index];
        if (block.run == run && block.number == number) return block.slots[seq % kSlots];
    }
    // The block is taken with its own run kept from being forgotten, and it is appended so the
    // run's list stays oldest first for forget_block.
    const std::uint32_t index = take(blocks_, run);
    Block& block = blocks_[index];
    block.number = number;
    block.run = run;
    block.next = kNone;
    Record& owner = records_[run];
    if (owner.last_block == kNone) {
        owner.first_block = index;
    } else {
        blocks_[owner.last_block].next = index;
    }
    owner.last_block = index;
    block_chains_.insert(index, hash, [this](std::uint32_t at) { return block_hash(blocks_[at].run, blocks_[at].number); });
    return block.slots[seq % kSlots];
}

// The record becomes the newest.
void CaptureCoherence::touch(std::uint32_t index) {
    // Records form a list from oldest_ to newest_ through older and newer; a touched record moves
    // to the newest end.
    if (index == newest_) return;
    unlink(index);
    Record& record = records_[index];
    record.older = newest_;
    record.newer = kNone;
    if (newest_ == kNone) {
        oldest_ = index;
    } else {
        records_[newest_].newer = index;
    }
    newest_ = index;
}

void CaptureCoherence::unlink(std::uint32_t index) {
    Record& record = records_[index];
    if (record.older != kNone) {
        records_[record.older].newer = record.newer;
    } else if (oldest_ == index) {
        oldest_ = record.newer;
    }
    if (record.newer != kNone) {
        records_[record.newer].older = record.older;
    } else if (newest_ == index) {
        newest_ = record.older;
    }
    record.older = record.newer = kNone;
}

// A free item of the pool, made room for within the budget: a chunk more while the budget affords one, else a
// chunk of the other kind's that holds nothing, else what was seen longest ago forgotten, bar the record `keep`.
template <class Item>
std::uint32_t CaptureCoherence::take(Pool<Item>& pool, std::uint32_t keep) {
    // Room is made in this order: grow within the budget, free an empty chunk of the other pool,
    // forget the oldest; if nothing can go, grow past the budget.
    while (!pool.has_free()) {
        if (pages_.affords(Pool<Item>::kChunkBytes)) {
            pool.grow();
        } else if (other_pool(pool).has_empty_chunk()) {
            other_pool(pool).release_empty_chunk();
        } else if (!forget_oldest(keep)) {
            pool.grow();  // nothing left to forget: a budget too small for one run
        }
    }
    return pool.take();
}

// Forgets the events of the run seen longest ago, or the record seen longest ago that has none: never `keep`,
// but for the oldest events of `keep` when it is all there is. False when nothing can be forgotten.
bool CaptureCoherence::forget_oldest(std::uint32_t keep) {
    std::uint32_t victim = keep != kNone && oldest_ == keep ? records_[keep].newer : oldest_;
    if (victim == kNone) {
        if (keep == kNone || records_[keep].first_block == kNone) return false;
        forget_block(keep);
        return true;
    }
    // A record with events loses all of them and stays; only a record with none is forgotten
    // itself, so a run's identity outlives its events.
    if (records_[victim].first_block == kNone) {
        forget_record(victim);
        return true;
    }
    while (records_[victim].first_block != kNone) forget_block(victim);
    return true;
}

// The run's oldest block of events.
void CaptureCoherence::forget_block(std::uint32_t run) {
    Record& owner = records_[run];
    const std::uint32_t index = owner.first_block;
    Block& block = blocks_[index];
    owner.first_block = block.next;
    if (owner.first_block == kNone) owner.last_block = kNone;
    // Each filled slot counts as one forgotten event; later sightings of those sequence numbers
    // find no slot and are taken as new.
    forgotten_ += std::uint64_t(std::count_if(std::begin(block.slots), std::end(block.slots),
                                              [](const Slot& slot) { return slot.first != 0; }));
    block_chains_.remove(index, block_hash(run, block.number));
    blocks_.give(index);
}

void CaptureCoherence::forget_record(std::uint32_t index) {
    unlink(index);
    record_chains_.remove(index, records_[index].key.low);
    records_.give(index);
    ++forgotten_;
}

}  // namespace morva::chat::protocol::capture
