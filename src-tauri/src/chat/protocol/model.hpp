// Descriptor tables of the chat protocol. Every record, enumeration and union is described once here;
// the reader, the writer, the TypeScript forms and the JSON Schemas are all driven by these tables.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace morva::chat::protocol {

inline constexpr std::uint32_t CHAT_PROTOCOL_VERSION = 1;

struct TypeDescriptor;
namespace walk {
struct TypeLookup;
}

enum class Scalar { String, Bool, U8, U32, U64, I64, F32, F64, JsonValue, Named };

// The kind of a member's value: a scalar, a named type, or an array of either.
struct ValueKind {
    Scalar scalar = Scalar::String;
    const TypeDescriptor* type = nullptr;  // set when scalar is Named
    bool array = false;
};

enum class Presence {
    Required,           // always written; must be present and non-null
    Nullable,           // always written, null when there is no value; missing reads as null
    OmittedWhenAbsent,  // written only with a value; missing or null reads as no value
    DefaultedToZero,    // always written; missing reads as 0
    DefaultedToNull,    // always written; missing reads as null
};

struct MemberDescriptor {
    std::string_view name;
    ValueKind kind;
    Presence presence = Presence::Required;
    std::string_view doc = {};      // documentation text; lines separated by '\n'
    std::string_view ts_text = {};  // fixed TypeScript text replacing the one derived from the kind
};

struct VariantDescriptor {
    std::string_view tag;
    std::vector<MemberDescriptor> members;
    std::string_view doc = {};
};

enum class Form {
    Record,          // an object with the listed members
    Enumeration,     // one of the listed strings
    TaggedUnion,     // tag member plus the selected variant's members in one object
    UntaggedUnion,   // one of the listed alternatives, written bare
    Envelope,        // a closed record whose members are joined by a merged tagged union
};

struct TypeDescriptor {
    std::string_view name;
    std::string_view module_path;
    Form form = Form::Record;
    bool closed = false;                             // refuses members outside its table
    std::vector<MemberDescriptor> members;           // Record, Envelope
    std::vector<std::string_view> values;            // Enumeration
    std::string_view tag_key = {};                   // TaggedUnion
    std::vector<VariantDescriptor> variants;         // TaggedUnion
    std::vector<const TypeDescriptor*> alternatives;  // UntaggedUnion
    const TypeDescriptor* merged = nullptr;           // Envelope
    std::string_view doc = {};
    bool ts_inline = false;  // written out in place instead of being declared in TypeScript
    // The reader's index of the type's names, set once for every type that a document's root reaches, before
    // any document is read (name_lookup.cpp); the one part of a descriptor that is not written in its table.
    mutable const walk::TypeLookup* lookup = nullptr;
};

// Shorthands for the tables.
constexpr ValueKind kind(Scalar scalar) { return {scalar, nullptr, false}; }
constexpr ValueKind kind(const TypeDescriptor& type) { return {Scalar::Named, &type, false}; }
constexpr ValueKind array_of(Scalar scalar) { return {scalar, nullptr, true}; }
constexpr ValueKind array_of(const TypeDescriptor& type) { return {Scalar::Named, &type, true}; }

// The descriptors, named after the types they describe.
namespace tables {

extern const TypeDescriptor ChatProtocolScope;
extern const TypeDescriptor ChatSegmentKind;
extern const TypeDescriptor ChatSegmentPhase;
extern const TypeDescriptor ChatSegmentPayload;
extern const TypeDescriptor ChatToolArtifactPayload;
extern const TypeDescriptor ChatToolPayload;
extern const TypeDescriptor ChatContextUsagePayload;
extern const TypeDescriptor ChatRunRecoveryMetadata;
extern const TypeDescriptor ChatTodoStatus;
extern const TypeDescriptor ChatTodoItemPayload;
extern const TypeDescriptor ChatTodoStatePayload;
extern const TypeDescriptor ChatPlanMode;
extern const TypeDescriptor ChatPlanStatus;
extern const TypeDescriptor ChatPlanStatePayload;
extern const TypeDescriptor ChatGoalStatus;
extern const TypeDescriptor ChatGoalCriterionPayload;
extern const TypeDescriptor ChatGoalStatePayload;
extern const TypeDescriptor ChatCompactionBoundaryPayload;
extern const TypeDescriptor ChatContextClearBoundaryPayload;
extern const TypeDescriptor ChatContextUsageSegmentPayload;
extern const TypeDescriptor ChatFileLedgerPayload;
extern const TypeDescriptor ChatContextSummaryPayload;
extern const TypeDescriptor ChatContextStatePayload;
extern const TypeDescriptor ChatAskUserOptionPayload;
extern const TypeDescriptor ChatAskUserQuestionPayload;
extern const TypeDescriptor ChatAskUserPromptPayload;
extern const TypeDescriptor ChatRetryStatusPayload;
extern const TypeDescriptor ChatRunEvent;
extern const TypeDescriptor ChatRunEventEnvelope;
extern const TypeDescriptor ChatConversationEvent;
extern const TypeDescriptor ChatConversationEventEnvelope;
extern const TypeDescriptor ChatProtocolEvent;
extern const TypeDescriptor ChatRunStatus;
extern const TypeDescriptor ChatSubagentSnapshot;
extern const TypeDescriptor ChatCompactionSnapshot;
extern const TypeDescriptor ChatPendingInteractionSnapshot;
extern const TypeDescriptor ChatWarningSnapshot;
extern const TypeDescriptor ChatTerminalSnapshot;
extern const TypeDescriptor ChatRunSnapshot;
extern const TypeDescriptor ChatRunCursor;
extern const TypeDescriptor ChatSyncRequest;
extern const TypeDescriptor ChatRunSync;
extern const TypeDescriptor ChatSyncResult;

}  // namespace tables

// The types that chatProtocol.ts declares, in its order.
const std::vector<const TypeDescriptor*>& declared_types();

}  // namespace morva::chat::protocol
