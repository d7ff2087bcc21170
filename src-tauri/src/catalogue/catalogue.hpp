// Type models of the application's module files: one table per generated file, in file order.
#pragma once

#include <vector>

#include "typescript/ts_model.hpp"

namespace morva::catalogue {

using Types = std::vector<typescript::TsDeclaredType>;

const Types& im_types();
const Types& sourcing_types();
const Types& roles_types();
const Types& products_types();
const Types& publish_types();
const Types& commerce_types();
const Types& generation_workflow_types();
const Types& content_templates_types();
const Types& media_generation_types();
const Types& ai_task_types();
const Types& comfyui_types();
const Types& workbench_media_types();
const Types& video_generation_types();

}  // namespace morva::catalogue
