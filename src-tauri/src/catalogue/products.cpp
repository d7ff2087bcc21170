// Types of the user's own product records and the request that saves one with inline images.
#include "catalogue/catalogue.hpp"

namespace morva::catalogue {

using namespace typescript;

// Returns the product table, built once and shared by every caller.
const Types& products_types() {
    // Product and ProductSaveRequest share name, description, pricing, skus and images. The save
    // request drops createdAt and updatedAt, makes id and revision nullable, and adds
    // inlineImages. ProductSku makes price and stock nullable per variant, and ProductInlineImage
    // pairs a name with its base64 text.
    static const Types types = {
        record("Product", {
            field("id", str()),
            field("revision", num()),
            field("name", str()),
            field("description", str()),
            field("currency", nullable(str())),
            field("price", nullable(num())),
            field("stock", nullable(num())),
            field("skus", list(ref("ProductSku"))),
            field("images", list(str())),
            field("createdAt", str()),
            field("updatedAt", str()),
        }),
        record("ProductSku", {
            field("code", str()),
            field("name", str()),
            field("price", nullable(num())),
            field("stock", nullable(num())),
        }),
        record("ProductInlineImage", {field("name", str()), field("base64", str())}),
        record("ProductSaveRequest", {
            field("id", nullable(str())),
            field("revision", nullable(num())),
            field("name", str()),
            field("description", str()),
            field("currency", nullable(str())),
            field("price", nullable(num())),
            field("stock", nullable(num())),
            field("skus", list(ref("ProductSku"))),
            field("images", list(str())),
            field("inlineImages", list(ref("ProductInlineImage"))),
        }),
    };
    // Stock here is a num, both on the product and on each sku, whereas commerce writes stock as
    // large_int.
    return types;
}

}  // namespace morva::catalogue
