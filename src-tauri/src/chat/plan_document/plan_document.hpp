// The plan document that a chat plan state points to.
#pragma once

#include "chat/protocol/model.hpp"

namespace morva::chat::plan_document {

// Not closed: readers skip members outside its table.
extern const protocol::TypeDescriptor PlanDocument;

}  // namespace morva::chat::plan_document
