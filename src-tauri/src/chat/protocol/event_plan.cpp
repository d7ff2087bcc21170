/*
 * Builds the plan that sorts an event's root in one pass. Every name listed by either scope's
 * envelope, tag or variants is gathered, sorted and deduplicated, so a name's id is its rank in
 * key order. Each envelope and variant gets a RootTable mapping ids to table positions, and each
 * scope gets a chain that position() tries before a full lookup: after any id, the next id among
 * its envelope's own members and tag.
 */
#include "chat/protocol/event_plan.hpp"

#include <algorithm>
#include <stdexcept>

namespace morva::chat::protocol::walk {

namespace {

constexpr std::array kScopes = {ChatProtocolEvent::Scope::Run, ChatProtocolEvent::Scope::Conversation};

std::vector<std::string_view> every_root_name() {
    std::vector<std::string_view> names;
    const auto add = [&](const std::vector<MemberDescriptor>& table) {
        for (const auto& member : table) names.push_back(member.name);
    };
    for (const auto scope : kScopes) {
        const auto& envelope = envelope_of(scope);
        add(envelope.members);
        names.push_back(envelope.merged->tag_key);
        for (const auto& variant : envelope.merged->variants) add(variant.members);
    }
    std::sort(names.begin(), names.end());
    // Both envelopes and several variants may list the same name; unique leaves one id per name.
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // A NameSet is one 64-bit word, so a 65th name would have no bit.
    if (names.size() > kMaxEventNames) throw std::logic_error("an event's tables list more than 64 names");
    return names;
}

RootTable root_table(const MemberIndex& index, const NameIndex& names) {
    RootTable table{&index};
    for (std::size_t position = 0; position < index.table().size(); ++position) {
        const int id = names.position(index.table()[position].name);
        table.names |= name_bit(std::size_t(id));
        table.positions[std::size_t(id)] = std::uint8_t(position);
    }
    return table;
}

}  // namespace

EventPlan::EventPlan() : names_(every_root_name()) {
    scope_id_ = names_.position(kScopeMember);
    version_id_ = names_.position(kVersionMember);
    for (std::size_t at = 0; at < kScopes.size(); ++at) {
        const auto& envelope = envelope_of(kScopes[at]);
        const auto& variants = lookup_of(*envelope.merged).variants;
        auto& plan = scopes_[at];
        plan.own = root_table(lookup_of(envelope).members, names_);
        plan.tag = names_.position(envelope.merged->tag_key);
        for (const auto& variant : variants) plan.variants.push_back(root_table(variant, names_));

        plan.neighbours = plan.own.names;
        plan.neighbours |= name_bit(std::size_t(plan.tag));
        auto& next = next_in_envelope_[at];
        next.assign(names_.names().size() + 1, -1);
        int following = -1;
        // Walks ids downwards, so `following` holds the least neighbour above `id`: with
        // neighbours {2, 5}, next[0..2] = 2, next[3..5] = 5, and every later entry stays -1.
        for (std::size_t id = names_.names().size(); id-- > 0;) {
            next[id + 1] = following;
            if (plan.neighbours & name_bit(id)) following = int(id);
        }
        next[0] = following;
    }
}

const EventPlan& event_plan() { return *lookup_of(tables::ChatProtocolEvent).event; }

}  // namespace morva::chat::protocol::walk
