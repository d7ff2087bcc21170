// The JSON value's name, for headers that pass values along without looking into them.
#pragma once

#include <nlohmann/json_fwd.hpp>

namespace morva::json {

using Json = nlohmann::json;

}  // namespace morva::json
