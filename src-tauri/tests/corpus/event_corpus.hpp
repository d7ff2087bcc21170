// A corpus of protocol values written by our writer from sample values of every type, for checking
// the reader and the published schemas against each other.
#pragma once

#include <cstdint>
#include <string_view>

#include "json/json.hpp"

namespace morva::testing {

// The parts of a sync answer, for the corpus and the benchmark's streams.
// An events entry of run `id`: the events, each given the run's id and the sequence numbers from `from` on.
json::Json events_entry(std::string_view id, std::uint64_t from, json::Json events);
// A snapshot entry of run `id` in `status`, with its terminal state (null while the run runs).
json::Json snapshot_entry(std::string_view id, std::string_view status, json::Json snapshot,
                          json::Json terminal = nullptr);
// An answer at `revision` with the ids of the missing runs and the entries, as our writer writes it.
json::Json sync_answer(std::uint64_t revision, json::Json missing, json::Json runs);

// {"accepted": [events], "refused": [events with one extra member], "syncResults": [sync answers],
//  "syncRequests": [sync requests], "refusedSyncResults": [a sync answer with one extra member]}
json::Json event_corpus();

}  // namespace morva::testing
