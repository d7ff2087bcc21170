// Types of product sourcing: supplier searches by image and the list of picked candidates.
#include "catalogue/catalogue.hpp"

namespace morva::catalogue {

using namespace typescript;

// Returns the sourcing table, constructed the first time it is asked for and shared afterwards.
const Types& sourcing_types() {
    // SourcingConfig holds a single alibabaAk string. LookalikeRequest takes an image string, a
    // name, a ProductSort, and numeric limit and purchaseAmount. SourcingProduct keeps price,
    // minimumOrder, soldCount and stock as nullable strings, so numeric text stays text, and only
    // relevance is a number. SourcingSearch repeats the request's sort and purchaseAmount beside
    // its products, and SourcingSearchSummary replaces products with a numeric count.
    static const Types types = {
        record("SourcingConfig", {
            field("alibabaAk", str()),
        }),
        literal_union("ProductSort", {"relevance", "priceAsc", "priceDesc", "salesDesc"}),
        record("LookalikeRequest", {
            field("image", str()),
            field("name", str()),
            field("sort", ref("ProductSort")),
            field("limit", num()),
            field("purchaseAmount", num()),
        }),
        record("SourcingProduct", {
            field("id", str()),
            field("title", str()),
            field("url", str()),
            field("imageUrl", nullable(str())),
            field("price", nullable(str())),
            field("supplier", nullable(str())),
            field("skuId", nullable(str())),
            field("skuTitle", nullable(str())),
            field("minimumOrder", nullable(str())),
            field("soldCount", nullable(str())),
            field("stock", nullable(str())),
            field("relevance", nullable(num())),
        }),
        record("SourcingSearch", {
            field("id", str()),
            field("name", str()),
            field("fetchedAt", str()),
            field("sort", ref("ProductSort")),
            field("purchaseAmount", num()),
            field("products", list(ref("SourcingProduct"))),
            with_doc(optional_field("historyWarning", str()),
                     " A completed API search remains usable if the local history write fails."),
        }),
        record("SourcingSearchSummary", {
            field("id", str()),
            field("name", str()),
            field("fetchedAt", str()),
            field("count", num()),
        }),
        literal_union("PickSource", {"manual", "alibaba1688"}),
        literal_union("PickStage", {"new", "evaluating", "selected", "rejected"}),
        record("PickDraft", {
            field("source", ref("PickSource")),
            field("sourceId", nullable(str())),
            field("title", str()),
            field("url", nullable(str())),
            field("imageUrl", nullable(str())),
            with_doc(field("price", nullable(str())),
                     " Decimal display value; never infer missing price or sales metrics."),
            field("currency", nullable(str())),
            field("supplier", nullable(str())),
            field("tags", list(str())),
            field("note", str()),
            field("stage", ref("PickStage")),
        }),
        record("PickItem", {
            field("id", str()),
            field("revision", num()),
            field("createdAt", str()),
            field("updatedAt", str()),
            field("product", ref("PickDraft")),
        }),
        record("SavePickRequest", {
            with_doc(field("id", nullable(str())),
                     " None creates/collects; updates require id and expectedRevision together."),
            field("expectedRevision", nullable(num())),
            field("product", ref("PickDraft")),
        }),
        record("PickFilter", {
            field("keyword", str()),
            field("stage", nullable(ref("PickStage"))),
            field("source", nullable(ref("PickSource"))),
            field("page", num()),
            field("pageSize", num()),
        }),
        record("PickPage", {
            field("items", list(ref("PickItem"))),
            field("total", num()),
        }),
    };
    // PickItem wraps a PickDraft with id, revision and timestamps, and SavePickRequest sends the
    // draft with a nullable expectedRevision. PickSource allows only manual and alibaba1688, and
    // PickStage runs over new, evaluating, selected and rejected. PickFilter always sends keyword,
    // page and pageSize, with stage and source nullable to leave them unset. PickPage returns a
    // numeric total beside that page's items.
    return types;
}

}  // namespace morva::catalogue
