// TypeScript forms of the chat protocol's types, derived from the protocol's descriptor tables.
#pragma once

#include <vector>

#include "chat/protocol/model.hpp"
#include "typescript/ts_model.hpp"

namespace morva::typescript {

TsDeclaredType chat_form(const chat::protocol::TypeDescriptor& type);

// The declarations of chatProtocol.ts, in file order.
std::vector<TsDeclaredType> chat_protocol_forms();

}  // namespace morva::typescript
