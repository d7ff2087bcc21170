// How the walk tells names apart: compared in words of several widths, and found through hash tables of
// the protocol's own names. A fault here would read one member as another.
#include <gtest/gtest.h>

#include <string>

#include "chat/protocol/name_lookup.hpp"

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

// Each member of every table that the walk reads (records', envelopes' and variants') is found at its own
// position, as each union's tag and each enumeration's value, and a name that differs in its last byte is not
// found.
void expect_every_name_found(const walk::NameIndex& index, const std::vector<std::string_view>& names,
                             std::string_view table) {
    for (std::size_t position = 0; position < names.size(); ++position) {
        const std::string name(names[position]);
        EXPECT_EQ(index.position(name), int(position)) << table << ": " << name;
        EXPECT_EQ(index.position(name.substr(0, name.size() - 1) + "~"), -1) << table << ": " << name;
    }
}

void expect_members_found(const walk::MemberIndex& index, const std::vector<MemberDescriptor>& table,
                          std::string_view name) {
    EXPECT_EQ(&index.table(), &table) << name;
    for (std::size_t position = 0; position < table.size(); ++position) {
        const std::string member(table[position].name);
        EXPECT_EQ(index.position(member), int(position)) << name << ": " << member;
        EXPECT_EQ(index.position(member.substr(0, member.size() - 1) + "~"), -1) << name << ": " << member;
    }
}

TEST(NameIndex, FindsEveryNameOfEveryTableAndNothingElse) {
    walk::build_lookups();
    for (const TypeDescriptor* type : declared_types()) {
        if (type->form == Form::UntaggedUnion) continue;
        ASSERT_NE(type->lookup, nullptr) << type->name;
        const auto& lookup = walk::lookup_of(*type);
        expect_members_found(lookup.members, type->members, type->name);
        if (type->form == Form::Enumeration) expect_every_name_found(lookup.names, type->values, type->name);
        ASSERT_EQ(lookup.variants.size(), type->variants.size()) << type->name;
        for (std::size_t at = 0; at < type->variants.size(); ++at) {
            const auto& variant = type->variants[at];
            EXPECT_EQ(lookup.names.position(variant.tag), int(at)) << variant.tag;
            EXPECT_EQ(lookup.names.position(std::string(variant.tag) + "_"), -1) << variant.tag;
            expect_members_found(lookup.variants[at], variant.members, variant.tag);
        }
    }
}

}  // namespace
