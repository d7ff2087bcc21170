// Types of stored content templates; their payloads stay free-form JSON.
#include "catalogue/catalogue.hpp"

namespace morva::catalogue {

using namespace typescript;

// Returns the template table, created once on first use and shared afterwards.
const Types& content_templates_types() {
    // Only the ids and plain text members are typed: data, spec and each shot are Record<string,
    // unknown>, so readers must check members before using them. VideoTemplate.kind is a free
    // string rather than a literal union.
    static const Types types = {
        record("Template", {
            field("id", str()),
            field("data", verbatim("Record<string, unknown>")),
            field("directory", str()),
            field("builtin", boolean()),
        }),
        record("VideoTemplate", {
            field("id", str()),
            field("name", str()),
            field("kind", str()),
            field("script", str()),
            field("shots", verbatim("Record<string, unknown>[]")),
            field("spec", verbatim("Record<string, unknown>")),
            field("data", verbatim("Record<string, unknown>")),
        }),
    };
    return types;
}

}  // namespace morva::catalogue
