// Types of saved roles and the request that saves one with inline images.
#include "catalogue/catalogue.hpp"

namespace morva::catalogue {

using namespace typescript;

// Returns the role table, built on first call and reused.
const Types& roles_types() {
    // RoleSaveRequest drops createdAt and updatedAt, makes id and revision nullable, and adds
    // inlineImages, each a name with base64 text, beside the images string list also kept on Role.
    static const Types types = {
        record("Role", {
            field("id", str()),
            field("revision", num()),
            field("name", str()),
            field("description", str()),
            field("images", list(str())),
            field("createdAt", str()),
            field("updatedAt", str()),
        }),
        record("RoleInlineImage", {field("name", str()), field("base64", str())}),
        record("RoleSaveRequest", {
            field("id", nullable(str())),
            field("revision", nullable(num())),
            field("name", str()),
            field("description", str()),
            field("images", list(str())),
            field("inlineImages", list(ref("RoleInlineImage"))),
        }),
    };
    // The shapes match the product records without pricing or skus.
    return types;
}

}  // namespace morva::catalogue
