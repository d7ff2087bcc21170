/*
 * Describes the PlanDocument record for the protocol model: an open record of three string
 * members, id, title and path, marked ts_inline.
 */
#include "chat/plan_document/plan_document.hpp"

namespace morva::chat::plan_document {

using namespace protocol;

const TypeDescriptor PlanDocument{
    .name = "PlanDocument",
    .module_path = "morva::chat::plan_document",
    .form = Form::Record,
    .closed = false,
    .members = {{"id", kind(Scalar::String)}, {"title", kind(Scalar::String)}, {"path", kind(Scalar::String)}},
    .ts_inline = true,
};

}  // namespace morva::chat::plan_document
