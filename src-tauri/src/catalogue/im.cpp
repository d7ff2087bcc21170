// Types shared with the instant-messaging channel integration.
#include "catalogue/catalogue.hpp"

namespace morva::catalogue {

using namespace typescript;

// Returns the messaging table. The vector is built on the first call and reused afterwards, so its
// contents never differ between calls.
const Types& im_types() {
    // ImPlatform treats wecom and wecom_callback as separate platforms, each with its own config
    // record inside ImConfig. FeishuConfig and WecomCallbackConfig receive messages through an
    // ImWebhookConfig of host, port and path, while WecomConfig takes a websocketUrl instead.
    // Every platform config embeds the same ImAccessConfig, in which DmPolicy adds pairing to the
    // three values GroupPolicy shares, and groupUsers maps a string key to a list of user strings.
    // Only FeishuConfig has requireMention, domain and connectionMode.
    static const Types types = {
        literal_union("ImPlatform", {"feishu", "wecom", "wecom_callback"}),
        literal_union("DmPolicy", {"pairing", "allowlist", "open", "disabled"}),
        literal_union("GroupPolicy", {"allowlist", "open", "disabled"}),
        record("ImAccessConfig", {
            field("dmPolicy", ref("DmPolicy")),
            field("groupPolicy", ref("GroupPolicy")),
            field("allowedUsers", list(str())),
            field("allowedGroups", list(str())),
            field("groupUsers", map(str(), list(str()))),
        }),
        literal_union("FeishuDomain", {"feishu", "lark"}),
        literal_union("FeishuConnectionMode", {"websocket", "webhook"}),
        record("ImWebhookConfig", {
            field("host", str()),
            field("port", num()),
            field("path", str()),
        }),
        record("FeishuConfig", {
            field("enabled", boolean()),
            field("appId", str()),
            field("domain", ref("FeishuDomain")),
            field("connectionMode", ref("FeishuConnectionMode")),
            field("webhook", ref("ImWebhookConfig")),
            field("access", ref("ImAccessConfig")),
            field("requireMention", boolean()),
            field("homeChannel", str()),
        }),
        record("WecomConfig", {
            field("enabled", boolean()),
            field("botId", str()),
            field("websocketUrl", str()),
            field("access", ref("ImAccessConfig")),
            field("homeChannel", str()),
        }),
        record("WecomCallbackConfig", {
            field("enabled", boolean()),
            field("corpId", str()),
            field("agentId", str()),
            field("webhook", ref("ImWebhookConfig")),
            field("access", ref("ImAccessConfig")),
            field("homeChannel", str()),
        }),
        record("ImAgentConfig", {
            field("assistantId", str()),
            field("providerId", str()),
            field("model", str()),
            field("workingDirectory", str()),
            field("groupSessionsPerUser", boolean()),
            field("streaming", boolean()),
        }),
        record("ImConfig", {
            field("feishu", ref("FeishuConfig")),
            field("wecom", ref("WecomConfig")),
            field("wecomCallback", ref("WecomCallbackConfig")),
            field("agent", ref("ImAgentConfig")),
        }),
        record("CredentialInput", {
            field("secret", str()),
            field("encryptKey", str()),
            field("verificationToken", str()),
            field("token", str()),
            field("encodingAesKey", str()),
        }),
        literal_union("ConnectionState", {"disabled", "connecting", "connected", "retrying", "error"}),
        record("ImStatus", {
            field("platform", ref("ImPlatform")),
            field("state", ref("ConnectionState")),
            field("message", str()),
            field("credentialsConfigured", boolean()),
            field("webhookUrl", str()),
            field("lastMessageAt", nullable(large_int())),
        }),
        record("ImPairingRequest", {
            field("platform", ref("ImPlatform")),
            field("code", str()),
            field("userId", str()),
            field("userName", str()),
            field("createdAt", large_int()),
            field("expiresAt", large_int()),
        }),
        record("ImApprovedUser", {
            field("platform", ref("ImPlatform")),
            field("identity", str()),
            field("userId", str()),
            field("userName", str()),
            field("approvedAt", large_int()),
        }),
        literal_union("ImSetupState", {"pending", "authorized", "completed", "denied", "expired", "cancelled", "error"}),
        record("ImSetupIdentity", {
            field("appId", str()),
            field("botId", str()),
            field("domain", ref("FeishuDomain")),
            field("ownerId", str()),
            field("botName", str()),
        }),
        record("ImSetupSession", {
            field("id", str()),
            field("platform", ref("ImPlatform")),
            field("url", str()),
            field("status", ref("ImSetupState")),
            field("expiresAt", large_int()),
            field("message", str()),
            field("identity", nullable(ref("ImSetupIdentity"))),
        }),
    };
    // None of the config records above has a secret, token or key member; those arrive through
    // CredentialInput, whose five strings are all required. Times in ImStatus, ImPairingRequest,
    // ImApprovedUser and ImSetupSession use large_int, and only lastMessageAt may be null.
    // ImSetupSession.identity may also be null, and ImSetupState lists seven states, including
    // denied, expired and cancelled beside completed.
    return types;
}

}  // namespace morva::catalogue
