// What one accepted line of a capture shows of the runs and conversations (its sightings), as the rules of a
// capture (coherence.hpp) and a capture's timeline read it. Read from the document that the line's
// checker accepted, without a second parse.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morva::chat::protocol::capture {

// Where in its line a sighting stands: the whole line (a live event), the event `event` of the sync answer's
// entry `entry`, or that entry's snapshot.
struct Place {
    enum class In : std::uint8_t { Line, SyncEvent, Snapshot };
    In in = In::Line;
    std::uint32_t entry = 0;
    std::uint32_t event = 0;

    // The pointer to the sighting's object (the snapshot, for one in a snapshot), and to its `member`.
    std::string pointer() const;
    std::string pointer(std::string_view member) const;
};

// The first characters of a text, and how many it has when they are not all.
struct Excerpt {
    static constexpr std::size_t kBytes = 14;
    std::uint32_t characters;  // when not whole
    std::uint8_t size;
    bool whole;
    char text[kBytes];

    static Excerpt of(std::string_view text);
};

// An id as the rules keep it: its digest, and its first characters for the reasons; two are equal when their
// digests are.
struct Id {
    std::uint64_t digest = 0;
    Excerpt excerpt{};

    static Id of(std::string_view text);
    bool operator==(const Id& other) const { return digest == other.digest; }
};

// A run seen through one of its events, or through a snapshot: its identity, and the event at `seq` with its
// value's digest. A snapshot's terminal state is the run's event at the snapshot's `lastSeq`; a snapshot
// without one shows the identity only.
struct RunSighting {
    Place place;
    std::string run_id;
    bool run_id_read = false;  // of a refused document, the walk may not have read its run and number
    bool seq_read = false;
    Id conversation, message;  // its conversationId and messageId
    std::uint64_t base_revision = 0;
    bool has_event = true;
    std::uint64_t seq = 0;
    std::string_view type;     // the event's tag, as the tables hold it
    bool starts_run = false;   // the event is the one that starts a run
    bool ends_run = false;     // or one that ends it
    std::uint64_t digest = 0;  // of the event's value (digest.hpp)
};

// A live conversation event.
struct ConversationSighting {
    std::string conversation_id;
    std::uint64_t revision = 0;
    std::string_view type;  // the event's tag, as the tables hold it
};

// The range that an `events` entry of a sync answer covers.
struct SyncRange {
    std::uint32_t entry = 0;
    std::string run_id;
    std::uint64_t from = 0;
    std::uint64_t through = 0;
};

// What one accepted line shows, in document order; empty for a sync request. A record read again keeps the
// memory of its sightings' texts, so that reading a line allocates nothing.
class LineRecord {
public:
    std::span<const RunSighting> runs() const { return {runs_.data(), run_count_}; }
    const ConversationSighting* conversation() const { return has_conversation_ ? &conversation_ : nullptr; }
    std::vector<SyncRange> ranges;

    // A new run sighting at `place`, its texts empty.
    RunSighting& add_run(Place place) {
        if (run_count_ == runs_.size()) runs_.emplace_back();
        RunSighting& seen = runs_[run_count_++];
        seen.run_id.clear();
        seen.conversation = seen.message = {};
        seen.place = place;
        seen.base_revision = seen.seq = seen.digest = 0;
        seen.has_event = true;
        seen.run_id_read = seen.seq_read = false;
        seen.type = {};
        seen.starts_run = seen.ends_run = false;
        return seen;
    }
    // The line is a conversation event's, and shows no run.
    void set_conversation(std::string_view conversation_id, std::uint64_t revision, std::string_view type) {
        conversation_.conversation_id = conversation_id;
        conversation_.revision = revision;
        conversation_.type = type;
        has_conversation_ = true;
        run_count_ = 0;
    }
    void clear() {
        run_count_ = 0;
        has_conversation_ = false;
        ranges.clear();
    }
    // How many run sightings it keeps room for.
    std::size_t run_capacity() const { return runs_.capacity(); }

private:
    std::vector<RunSighting> runs_;
    std::size_t run_count_ = 0;
    ConversationSighting conversation_;
    bool has_conversation_ = false;
};

}  // namespace morva::chat::protocol::capture
