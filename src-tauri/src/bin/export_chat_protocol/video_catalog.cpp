/*
 * Parses the embedded catalogue and returns the keys of its protocols object in the order the
 * parsed object iterates them. A parse failure stops the run through fatal, and so does a missing
 * or non-object protocols member.
 */
#include "bin/export_chat_protocol/video_catalog.hpp"

#include "bin/export_chat_protocol/fatal.hpp"
#include "json/json.hpp"

namespace morva::generator {

std::vector<std::string> video_protocol_ids(std::string_view catalog_text) {
    json::Json catalog;
    try {
        catalog = json::parse(catalog_text);
    } catch (const json::Json::exception& error) {  // a syntax error, or a number beyond double's range
        fatal(std::string("video catalog: ") + error.what());
    }
    // A root that is not an object maps to catalog.end(), so one comparison covers both a
    // non-object root and a missing key.
    const auto protocols = catalog.is_object() ? catalog.find("protocols") : catalog.end();
    if (protocols == catalog.end() || !protocols->is_object()) fatal("protocol map");
    std::vector<std::string> ids;
    for (auto it = protocols->begin(); it != protocols->end(); ++it) ids.push_back(it.key());
    return ids;
}

}  // namespace morva::generator
