// A corpus of protocol values written by our writer from sample values of every type, for checking
// the reader and the published schemas against each other.
#pragma once

#include "json/json.hpp"

namespace morva::testing {

// {"accepted": [events], "refused": [events with one extra member], "syncResults": [sync answers],
//  "syncRequests": [sync requests], "refusedSyncResults": [a sync answer with one extra member]}
json::Json event_corpus();

}  // namespace morva::testing
