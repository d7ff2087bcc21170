// The video generation catalogue compiled into the program; only its protocol identifiers reach a file.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace morva::generator {

// The catalogue's JSON text, embedded at build time from video_catalog.json.
std::string_view embedded_video_catalog();

// The keys of the catalogue's "protocols" object in byte order. Stops the run if the text is not JSON
// or has no such object.
std::vector<std::string> video_protocol_ids(std::string_view catalog_text);

}  // namespace morva::generator
