// Types of the marketplace connection: capabilities, metrics, catalogue, orders and listings.
#include "catalogue/catalogue.hpp"

namespace morva::catalogue {

using namespace typescript;

// Returns the marketplace table, built on the first call. The language initialises a
// function-local static exactly once, even when several threads make that first call together, and
// later calls skip construction entirely. Platform lists nine marketplaces and is reused by
// CommerceCapabilities and ListingRecord, so adding one changes both records.
const Types& commerce_types() {
    // In ShopMetrics, values is written verbatim as Partial<Record<MetricKey, number>>, so any
    // metric may be missing from it, while unsupported names keys separately; a reader can tell a
    // metric the platform lacks from one with no entry. currency is nullable but always present,
    // whereas error may be left out entirely. Counts such as stock and quantity use large_int,
    // while price and amount use num. ProductPage and OrderPage carry an optional nextCursor
    // beside their items, and OrderPage also repeats the MetricRange it was asked for.
    static const Types types = {
        literal_union("Platform", {"shopee", "shein", "tiktok", "mercadolibre", "douyin", "kuaishou", "wechat", "taobao", "pinduoduo"}),
        literal_union("MetricKey", {"gmv", "orders", "refundAmount", "refundOrders", "buyers", "productsLive", "pendingShipment"}),
        literal_union("MetricRange", {"today", "yesterday", "last7", "last30"}),
        record("CommerceCapabilities", {
            field("platform", ref("Platform")),
            field("metrics", list(ref("MetricKey"))),
            field("listing", boolean()),
            field("categories", boolean()),
            field("products", boolean()),
            field("orders", boolean()),
            field("notes", list(str())),
        }),
        record("ShopMetrics", {
            field("shopId", str()),
            field("range", ref("MetricRange")),
            field("currency", nullable(str())),
            field("values", verbatim("Partial<Record<MetricKey, number>>")),
            field("unsupported", list(ref("MetricKey"))),
            field("fetchedAt", str()),
            optional_field("error", str()),
        }),
        record("Category", {field("id", str()), field("name", str()), field("parentId", str()), field("leaf", boolean())}),
        literal_union("AttributeInput", {"text", "number", "select", "multiSelect"}),
        record("AttributeOption", {field("id", str()), field("name", str())}),
        record("CategoryAttribute", {
            field("id", str()),
            field("name", str()),
            field("required", boolean()),
            field("input", ref("AttributeInput")),
            field("options", list(ref("AttributeOption"))),
            optional_field("unit", str()),
        }),
        record("CommerceProduct", {
            field("id", str()),
            field("title", str()),
            field("status", str()),
            optional_field("price", num()),
            optional_field("currency", str()),
            optional_field("stock", large_int()),
            optional_field("sku", str()),
        }),
        record("ProductPage", {field("shopId", str()), field("items", list(ref("CommerceProduct"))), optional_field("nextCursor", str())}),
        record("CommerceOrderLine", {field("title", str()), field("quantity", large_int()), optional_field("sku", str())}),
        record("CommerceOrder", {
            field("id", str()),
            field("status", str()),
            optional_field("amount", num()),
            optional_field("currency", str()),
            optional_field("buyer", str()),
            optional_field("createdAt", str()),
            field("lines", list(ref("CommerceOrderLine"))),
        }),
        record("OrderPage", {
            field("shopId", str()),
            field("range", ref("MetricRange")),
            field("items", list(ref("CommerceOrder"))),
            optional_field("nextCursor", str()),
        }),
        record("ListingSku", {
            field("name", str()),
            optional_field("price", num()),
            optional_field("stock", large_int()),
            optional_field("code", str()),
        }),
        record("DimensionsCm", {field("l", num()), field("w", num()), field("h", num())}),
        record("ListingDraft", {
            field("title", str()),
            optional_field("description", str()),
            optional_field("price", num()),
            optional_field("currency", str()),
            optional_field("stock", large_int()),
            field("skus", list(ref("ListingSku"))),
            field("images", list(str())),
            optional_field("weightKg", num()),
            optional_field("dimensionsCm", ref("DimensionsCm")),
            optional_field("brand", str()),
        }),
        record("ListingAttribute", {field("id", str()), field("value", str()), field("values", list(str()))}),
        record("ListingTarget", {field("shopId", str()), field("categoryId", str()), field("attributes", list(ref("ListingAttribute")))}),
        literal_union("ListingStatus", {"submitting", "reviewing", "live", "rejected", "failed", "uncertain", "banned"}),
        record("ListingRecord", {
            field("id", str()),
            field("groupId", str()),
            field("shopId", str()),
            field("platform", ref("Platform")),
            field("status", ref("ListingStatus")),
            optional_field("reason", str()),
            optional_field("remoteId", str()),
            field("title", str()),
            optional_field("currency", str()),
            field("draft", ref("ListingDraft")),
            field("target", ref("ListingTarget")),
            field("attempts", num()),
            field("createdAt", str()),
            field("updatedAt", str()),
        }),
        record("ListingFilter", {optional_field("shopId", str()), optional_field("groupId", str()), optional_field("status", ref("ListingStatus"))}),
    };
    // ListingRecord embeds the whole ListingDraft and ListingTarget rather than referring to them
    // by id, and keeps an attempts count with createdAt and updatedAt. ListingAttribute requires
    // both a single value and a values list, so every attribute carries both members.
    // ListingStatus places uncertain and banned beside live, rejected and failed. Each of the
    // three ListingFilter keys is optional, so an empty object type-checks as a filter.
    return types;
}

}  // namespace morva::catalogue
