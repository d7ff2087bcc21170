// The JsonView over simdjson's DOM.
#pragma once

#include <simdjson.h>

#include <algorithm>
#include <vector>

#include "chat/protocol/json_view.hpp"

namespace morva::chat::protocol {

// simdjson's DOM: members come in document order and a key may repeat, so each object's members are sorted
// on a stack shared by the whole walk (no allocation once it has grown) before they are visited.
class DocumentView {
public:
    struct Member {
        std::string_view key;
        simdjson::dom::element value;
    };
    using MemberStack = std::vector<Member>;

    DocumentView(simdjson::dom::element value, MemberStack& stack) : value_(value), stack_(&stack) {}

    JsonKind kind() const {
        switch (value_.type()) {
            case simdjson::dom::element_type::BOOL: return JsonKind::Bool;
            case simdjson::dom::element_type::INT64:
                return value_.get_int64().value_unsafe() < 0 ? JsonKind::Negative : JsonKind::Unsigned;
            case simdjson::dom::element_type::UINT64: return JsonKind::Unsigned;
            case simdjson::dom::element_type::DOUBLE: return JsonKind::Float;
            case simdjson::dom::element_type::STRING: return JsonKind::String;
            case simdjson::dom::element_type::ARRAY: return JsonKind::Array;
            case simdjson::dom::element_type::OBJECT: return JsonKind::Object;
            case simdjson::dom::element_type::NULL_VALUE: break;
        }
        return JsonKind::Null;
    }
    bool boolean() const { return value_.get_bool().value_unsafe(); }
    std::uint64_t unsigned_number() const {
        if (value_.type() == simdjson::dom::element_type::UINT64) return value_.get_uint64().value_unsafe();
        return std::uint64_t(value_.get_int64().value_unsafe());
    }
    std::int64_t negative_number() const { return value_.get_int64().value_unsafe(); }
    double number() const {
        switch (value_.type()) {
            case simdjson::dom::element_type::INT64: return double(value_.get_int64().value_unsafe());
            case simdjson::dom::element_type::UINT64: return double(value_.get_uint64().value_unsafe());
            default: return value_.get_double().value_unsafe();
        }
    }
    std::string_view string() const { return value_.get_string().value_unsafe(); }

    std::optional<DocumentView> find(std::string_view key) const {
        std::optional<DocumentView> found;
        for (const auto member : object()) {
            if (member.key == key) found = DocumentView(member.value, *stack_);
        }
        return found;
    }

    template <class Visit>
    bool members(Visit&& visit) const {
        const std::size_t base = stack_->size();
        for (const auto member : object()) stack_->push_back({member.key, member.value});
        sort_by_key(base);
        bool completed = true;
        // Nested objects push above `base` and pop back to it, so indices stay valid; entries are copied
        // because the stack may move when it grows.
        for (std::size_t i = base; i < stack_->size() && completed; ++i) {
            if (i + 1 < stack_->size() && (*stack_)[i + 1].key == (*stack_)[i].key) continue;  // the last counts
            const Member member = (*stack_)[i];
            completed = visit(member.key, DocumentView(member.value, *stack_));
        }
        stack_->resize(base);
        return completed;
    }

    template <class Visit>
    bool elements(Visit&& visit) const {
        std::size_t index = 0;
        const simdjson::dom::array array = value_.get_array().value_unsafe();
        for (const auto element : array) {
            if (!visit(index++, DocumentView(element, *stack_))) return false;
        }
        return true;
    }

private:
    simdjson::dom::object object() const { return value_.get_object().value_unsafe(); }

    // Stable, so that repeated keys keep their document order. Objects are mostly small and often sorted.
    void sort_by_key(std::size_t base) const {
        const auto by_key = [](const Member& a, const Member& b) { return a.key < b.key; };
        const auto begin = stack_->begin() + std::ptrdiff_t(base);
        if (std::is_sorted(begin, stack_->end(), by_key)) return;
        if (stack_->end() - begin > 32) {
            std::stable_sort(begin, stack_->end(), by_key);
            return;
        }
        for (auto it = begin + 1; it < stack_->end(); ++it) {
            const Member member = *it;
            auto hole = it;
            for (; hole > begin && by_key(member, *(hole - 1)); --hole) *hole = *(hole - 1);
            *hole = member;
        }
    }

    simdjson::dom::element value_;
    MemberStack* stack_;
};

static_assert(JsonView<DocumentView>);

}  // namespace morva::chat::protocol
