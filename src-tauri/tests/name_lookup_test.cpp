// How the walk tells names apart: compared in words of several widths, and found through hash tables of
// the protocol's own names. A fault here would read one member as another.
#include <gtest/gtest.h>

#include <string>

#include "chat/protocol/walk.hpp"

using namespace morva::chat::protocol;
using walk::same_name;

namespace {

// Every length the comparison treats apart (empty, one byte, two halves of two or four bytes, whole words and
// the overlapping last word), with each single byte changed in turn.
TEST(SameName, EveryByteOfEveryLengthCounts) {
    for (std::size_t size = 0; size <= 24; ++size) {
        std::string name;
        for (std::size_t i = 0; i < size; ++i) name += char('a' + i);
        EXPECT_TRUE(same_name(name, std::string(name))) << name;
        EXPECT_FALSE(same_name(name, name + "x")) << name;
        for (std::size_t at = 0; at < size; ++at) {
            std::string other = name;
            other[at] = 'Z';
            EXPECT_FALSE(same_name(name, other)) << name << " at " << at;
        }
    }
}

// Each member of every table reached from an event's root is found at its own position, and a name that
// differs in its last byte is not found.
TEST(NameIndex, FindsEveryMemberOfTheEventTablesAndNothingElse) {
    for (const TypeDescriptor* type : declared_types()) {
        if (type->form != Form::TaggedUnion) continue;
        const auto& tags = walk::variant_index(*type);
        for (std::size_t at = 0; at < type->variants.size(); ++at) {
            const auto& variant = type->variants[at];
            EXPECT_EQ(tags.position(variant.tag), int(at)) << variant.tag;
            EXPECT_EQ(tags.position(std::string(variant.tag) + "_"), -1) << variant.tag;
            const auto& members = walk::member_index(variant.members);
            for (std::size_t position = 0; position < variant.members.size(); ++position) {
                const std::string name(variant.members[position].name);
                EXPECT_EQ(members.position(name), int(position)) << name;
                EXPECT_EQ(members.position(name.substr(0, name.size() - 1) + "~"), -1) << name;
            }
        }
    }
}

}  // namespace
