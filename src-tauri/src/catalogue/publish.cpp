// Types of video publishing to content platforms: accounts, requests, records and statistics.
#include "catalogue/catalogue.hpp"

namespace morva::catalogue {

using namespace typescript;

// Returns the publishing table, created on the first call and reused afterwards.
const Types& publish_types() {
    // ContentPlatform overlaps the commerce Platform on tiktok but is a separate union, so the two
    // are not interchangeable. PublishRequest names several accountIds, while each PublishRecord
    // holds one accountId with a groupId. mediaTaskId is optional in the request but nullable in
    // the record. PublishSubmitResult returns both records and blocked entries, each PublishBlock
    // naming an account, a PublishStatus and a detail string. PublishAppConfig carries
    // clientSecret as a plain string.
    static const Types types = {
        literal_union("ContentPlatform", {"tiktok", "youtube"}),
        literal_union("AccountStatus", {"connected", "needs_reauthorization", "error"}),
        literal_union("Privacy", {"public", "private", "unlisted", "friends"}),
        literal_union("PublishStatus", {"uploading", "processing", "published", "rejected", "failed", "uncertain"}),
        literal_union("StatKey", {"views", "likes", "comments", "shares"}),
        record("PublishAccount", {
            field("id", str()),
            field("platform", ref("ContentPlatform")),
            field("remoteId", str()),
            field("name", str()),
            field("boundAt", str()),
            field("checkedAt", str()),
            field("status", ref("AccountStatus")),
            field("detail", nullable(str())),
            field("fans", nullable(num())),
        }),
        record("PublishAppConfig", {
            field("platform", ref("ContentPlatform")),
            field("clientId", str()),
            field("clientSecret", str()),
            field("redirectUri", str()),
        }),
        record("PublishBeginResult", {
            field("requestId", str()),
            field("url", str()),
            field("mode", str()),
        }),
        record("PublishRequest", {
            field("accountIds", list(str())),
            field("videoPath", str()),
            field("title", str()),
            field("description", str()),
            field("privacy", ref("Privacy")),
            field("tags", list(str())),
            optional_field("mediaTaskId", str()),
        }),
        record("PublishRecord", {
            field("id", str()),
            field("groupId", str()),
            field("accountId", str()),
            field("platform", ref("ContentPlatform")),
            field("videoPath", str()),
            field("title", str()),
            field("description", str()),
            field("privacy", ref("Privacy")),
            field("tags", list(str())),
            field("status", ref("PublishStatus")),
            field("remoteId", nullable(str())),
            field("url", nullable(str())),
            field("reason", nullable(str())),
            field("attempts", num()),
            field("createdAt", str()),
            field("updatedAt", str()),
            field("origin", str()),
            field("mediaTaskId", nullable(str())),
        }),
        record("PublishBlock", {
            field("accountId", str()),
            field("status", ref("PublishStatus")),
            field("detail", str()),
        }),
        record("PublishSubmitResult", {
            field("records", list(ref("PublishRecord"))),
            field("blocked", list(ref("PublishBlock"))),
        }),
        record("PublishRecordFilter", {
            optional_field("accountId", str()),
            optional_field("status", ref("PublishStatus")),
        }),
        record("VideoStats", {
            field("recordId", str()),
            field("values", verbatim("Partial<Record<StatKey, number>>")),
            field("unsupported", list(ref("StatKey"))),
            field("fetchedAt", str()),
            field("error", nullable(str())),
        }),
    };
    // VideoStats mirrors ShopMetrics: values is Partial<Record<StatKey, number>>, so any of views,
    // likes, comments or shares may be missing, with unsupported listing keys apart. Here error is
    // nullable, where ShopMetrics made it optional. Both keys of PublishRecordFilter are optional.
    return types;
}

}  // namespace morva::catalogue
