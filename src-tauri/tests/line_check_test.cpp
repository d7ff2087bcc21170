// The lint's line checker (the protocol's checker over simdjson's documents) against the reader (the same
// checker over nlohmann's trees): the same verdict, message and pointer on every line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "chat/protocol/wire.hpp"
#include "lint/line_check.hpp"
#include "support/system.hpp"
#include "support/texts.hpp"

using namespace morva::chat::protocol;
using namespace morva::lint;
using morva::testing::describe;
using morva::testing::objects_nested;
using morva::testing::versioned;

namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

// Event lines written as text from the descriptor tables: every variant, members in any order, and faults
// of every kind that the reader tells apart, each node spoilt with the line's own probability.
class EventWriter {
public:
    explicit EventWriter(std::uint64_t seed) : random_(seed) {}

    std::string line() {
        start_line();
        return whole(event(chance(0.6)));
    }

    // A sync answer or request (`type`), with the same faults; the events of an answer are run events
    // written as line() writes them.
    std::string sync_line(const TypeDescriptor& type) {
        start_line();
        return whole(object(fields(type.members)));
    }

    // Whether the last line was written with a fault.
    bool spoilt() const { return spoilt_; }

private:
    void start_line() {
        static constexpr double kFaultRates[] = {0, 0, 0.01, 0.03, 0.1, 0.3};
        fault_rate_ = kFaultRates[pick(std::size(kFaultRates))];
        spoilt_ = false;
    }

    std::string event(bool run) {
        const auto& envelope = run ? tables::ChatRunEventEnvelope : tables::ChatConversationEventEnvelope;
        Members members = fields(envelope.members);
        replace(members, std::string(kScopeMember),
                fault() ? one_of({"\"Run\"", "\"run\"", "\"conversation\"", "null", "5", "\"\""})
                        : (run ? "\"run\"" : "\"conversation\""));
        tagged(*envelope.merged, members);
        spoil(members);
        return object(members);
    }

    // The document's text, or once in a while text that is not the document.
    std::string whole(std::string text) {
        if (!fault()) return text;
        return one_of({text.substr(0, pick(text.size())), "[]", "1", "\"run\"", text + " x", " " + text + "\r"});
    }

    bool chance(double probability) { return std::bernoulli_distribution(probability)(random_); }
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }
    std::string one_of(std::initializer_list<std::string> texts) { return texts.begin()[pick(texts.size())]; }

    bool fault() {
        const bool spoil = chance(fault_rate_);
        spoilt_ = spoilt_ || spoil;
        return spoil;
    }

    static void replace(Members& members, const std::string& name, const std::string& value) {
        for (auto& member : members) {
            if (member.first == name) member.second = value;
        }
    }

    Members fields(const std::vector<MemberDescriptor>& table) {
        Members out;
        for (const auto& member : table) {
            const bool optional = member.presence == Presence::Nullable || member.presence == Presence::DefaultedToNull;
            if (fault() || (member.presence == Presence::OmittedWhenAbsent && chance(0.5))) continue;
            const bool null = (optional && chance(0.3)) || fault();
            const bool version = member.name == kVersionMember && !null;
            out.emplace_back(member.name, null ? "null" : version ? version_text() : value(member.kind));
            // A free JSON value may be null, but not one that is left out when absent.
            spoilt_ = spoilt_ || (out.back().second == "null" && member.presence == Presence::OmittedWhenAbsent);
        }
        spoil(out);
        return out;
    }

    std::string version_text() {
        using morva::testing::kVersion;
        if (!fault()) return kVersion;
        return one_of({morva::testing::kOtherVersion, "0", '"' + kVersion + '"', kVersion + ".0", "-0", "4294967296"});
    }

    // An extra member, a member repeated with another value, and any member order.
    void spoil(Members& members) {
        if (fault()) {
            members.emplace_back(one_of({"unexpected", "a", "zzz", "", "id", "type", "scope", "name"}), any(2));
        }
        if (fault() && !members.empty()) {
            auto repeated = members[pick(members.size())];
            repeated.second = chance(0.5) ? wrong_kind() : repeated.second;
            members.insert(members.begin() + pick(members.size() + 1), repeated);
        }
        if (chance(0.3)) std::shuffle(members.begin(), members.end(), random_);
    }

    void tagged(const TypeDescriptor& type, Members& members) {
        const auto& variant = type.variants[pick(type.variants.size())];
        if (!fault()) {
            members.emplace_back(type.tag_key, fault() ? one_of({"\"no_such_event\"", "null", "1", "\"Run_started\""})
                                                       : quote(variant.tag));
        }
        for (auto& member : fields(variant.members)) members.push_back(std::move(member));
    }

    static std::string quote(std::string_view text) { return '"' + std::string(text) + '"'; }

    static std::string object(const Members& members) {
        std::string out = "{";
        for (const auto& [name, value] : members) {
            if (out.size() > 1) out += ',';
            out += quote(name);
            out += ':';
            out += value;
        }
        return out + "}";
    }

    std::string value(const ValueKind& kind) {
        if (!kind.array || fault()) return kind.array ? wrong_kind() : element(kind);
        std::string out = "[";
        for (std::size_t n = pick(4), i = 0; i < n; ++i) {
            if (i) out += ',';
            out += element(kind);
        }
        return out + "]";
    }

    std::string element(const ValueKind& kind) {
        if (fault()) return wrong_kind();
        switch (kind.scalar) {
            case Scalar::String: return text();
            case Scalar::Bool: return chance(0.5) ? "true" : "false";
            case Scalar::U8: return unsigned_integer(std::numeric_limits<std::uint8_t>::max());
            case Scalar::U32: return unsigned_integer(std::numeric_limits<std::uint32_t>::max());
            case Scalar::U64: return unsigned_integer(std::numeric_limits<std::uint64_t>::max());
            case Scalar::I64: return signed_integer();
            case Scalar::F32: return single_precision();
            case Scalar::F64:
                return fault() ? one_of({"1", "0", "-3", "1e400"})
                               : floating(std::uniform_real_distribution<double>(-1e6, 1e6)(random_));
            case Scalar::JsonValue:
                // The lint's limit is 128 levels in all.
                if (chance(0.02)) return deep(fault() ? 120 + pick(20) : 60 + pick(60));
                return any(3);
            case Scalar::Named: return named(*kind.type);
        }
        return "null";
    }

    std::string named(const TypeDescriptor& type) {
        switch (type.form) {
            case Form::Enumeration:
                return fault() ? one_of({"\"no_such_value\"", "\"\"", "\"Active\""})
                               : quote(type.values[pick(type.values.size())]);
            case Form::Record: return object(fields(type.members));
            case Form::TaggedUnion: {
                Members members;
                tagged(type, members);
                spoil(members);
                return object(members);
            }
            case Form::Envelope: return event(&type == &tables::ChatRunEventEnvelope || chance(0.9));
            default: return "{}";
        }
    }

    std::string unsigned_integer(std::uint64_t max) {
        if (fault()) {
            const std::string beyond =
                max == std::numeric_limits<std::uint64_t>::max() ? "18446744073709551616" : std::to_string(max + 1);
            return one_of(
                {beyond, "-1", "1.0", "1e2", "-9223372036854775808", "340282366920938463463374607431768211456"});
        }
        if (chance(0.05)) return one_of({"-0", std::to_string(max), "0"});
        return std::to_string(std::uniform_int_distribution<std::uint64_t>(0, max)(random_));
    }

    std::string signed_integer() {
        if (fault()) {
            return one_of({"9223372036854775808", "18446744073709551615", "1.5", "-9223372036854775809", "-1e3"});
        }
        if (chance(0.05)) return one_of({"-9223372036854775808", "9223372036854775807", "-0"});
        return std::to_string(
            std::uniform_int_distribution<std::int64_t>(-(std::int64_t{1} << 50), std::int64_t{1} << 50)(random_));
    }

    std::string single_precision() {
        if (fault()) return one_of({"0.1", "1", "16777217.0", "3.5e38", "1e-50", "3.4028235677973366e38"});
        if (chance(0.05)) return one_of({"-0.0", "0.0", "3.4028234663852886e38", "1.401298464324817e-45", "1E2"});
        return floating(static_cast<float>(std::uniform_real_distribution<double>(-1e4, 1e4)(random_)));
    }

    // Shortest text that reads back as the number, always with a fraction or an exponent.
    static std::string floating(double number) {
        char text[40];
        for (int digits = 1; digits <= 17; ++digits) {
            std::snprintf(text, sizeof text, "%.*g", digits, number);
            if (std::strtod(text, nullptr) == number) break;
        }
        std::string out = text;
        return out.find_first_of(".eEn") == out.npos ? out + ".0" : out;
    }

    std::string text() {
        static constexpr std::string_view pieces[] = {
            "run ",           "x",       "",    "\\n",  "\\\"", "\\u00e9", "é", "中文",
            "\\ud83d\\ude00", "\\u0000", "\\/", "\\\\", "\\t",  "`"};
        if (fault()) return one_of({"\"\\ud800\"", "\"\\x\"", "\"tab\there\""});  // not JSON
        std::string out = "\"";
        for (std::size_t n = pick(5); n > 0; --n) out += pieces[pick(std::size(pieces))];
        return out + '"';
    }

    std::string wrong_kind() {
        return one_of(
            {"null", "true", "false", "0", "-5", "2.5", "-0.0", "1e20", text(), "[]", "[1,2]", "{}", "{\"a\":1}"});
    }

    std::string any(int depth) {
        switch (depth > 0 ? pick(6) : pick(4)) {
            case 0: return fault() ? "1e400" : one_of({"null", "true", "-0", "12", "1.5e-3"});
            case 1: return text();
            case 2: return std::to_string(pick(1000));
            case 3: return "[]";
            // Built with append(), not operator+, where GCC 12 warns falsely.
            case 4: return std::string("[").append(any(depth - 1)).append(",").append(any(depth - 1)).append("]");
            default:
                return std::string(R"({"k":)").append(any(depth - 1)).append(R"(,"k":)").append(any(depth - 1))
                    .append(R"(,"j":)").append(any(depth - 1)).append("}");
        }
    }

    static std::string deep(std::size_t levels) {
        std::string out;
        for (std::size_t i = 0; i < levels; ++i) out += i % 2 ? "[" : "{\"a\":";
        out += '0';
        for (std::size_t i = levels; i-- > 0;) out += i % 2 ? "]" : "}";
        return out;
    }

    std::mt19937_64 random_;
    double fault_rate_ = 0;
    bool spoilt_ = false;
};

TEST(LineCheck, AgreesWithTheReaderOnASeededStream) {
    EventWriter writer(20240601);
    LineChecker checker;
    LineChecker strict(DocumentKind::Event, RefusalWords::All, RepeatedNames::Refused);
    constexpr int kLines = 30000;
    int accepted = 0, disagreements = 0, repeats = 0;
    for (int i = 0; i < kLines; ++i) {
        const std::string line = writer.line();
        const auto expected = check_line_with_reader(line);
        const auto refusal = checker.check(line);
        if (refusal != expected && ++disagreements <= 10) {
            ADD_FAILURE() << line << "\nlint:   " << describe(refusal) << "\nreader: " << describe(expected);
        }
        // Checked strictly, a repeated name is refused first, the same by both; any other line as before.
        const auto strictly_expected = check_line_with_reader(line, DocumentKind::Event, RepeatedNames::Refused);
        const auto strict_refusal = strict.check(line);
        if (strict_refusal != strictly_expected && ++disagreements <= 10) {
            ADD_FAILURE() << line << "\nstrict lint:   " << describe(strict_refusal)
                          << "\nstrict reader: " << describe(strictly_expected);
        }
        const bool repeated = strictly_expected && strictly_expected->message.starts_with("repeated member `");
        repeats += repeated;
        if (!repeated) {
            EXPECT_EQ(strictly_expected, expected) << line;
        }
        EXPECT_TRUE(writer.spoilt() || !expected) << "a line written without faults is refused: "
                                                  << describe(expected) << "\n" << line;
        accepted += !expected;
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(repeats, kLines / 100);
    EXPECT_GT(accepted, kLines / 4);
    EXPECT_GT(kLines - accepted, kLines / 4);
}

std::string run_started(std::string_view members) { return morva::testing::run_event("run_started", members); }

std::string joined(std::string prefix, const std::string& text) { return prefix.append(text); }

// The same for sync answers and requests, each line checked as the kind that its members say.
TEST(LineCheck, AgreesWithTheReaderOnSeededSyncDocuments) {
    EventWriter writer(20261214);
    LineChecker checker(std::nullopt);
    LineChecker strict(std::nullopt, RefusalWords::All, RepeatedNames::Refused);
    constexpr int kLines = 3000;
    int read = 0, disagreements = 0;
    for (int i = 0; i < kLines; ++i) {
        const std::string line = writer.sync_line(i % 3 ? tables::ChatSyncResult : tables::ChatSyncRequest);
        const auto expected = check_line_with_reader(line, std::nullopt);
        const auto refusal = checker.check(line);
        if (refusal != expected && ++disagreements <= 10) {
            ADD_FAILURE() << line.substr(0, 2000) << "\nlint:   " << describe(refusal)
                          << "\nreader: " << describe(expected);
        }
        const auto strictly_expected = check_line_with_reader(line, std::nullopt, RepeatedNames::Refused);
        if (strict.check(line) != strictly_expected && ++disagreements <= 10) {
            ADD_FAILURE() << line.substr(0, 2000) << "\nstrict reader: " << describe(strictly_expected);
        }
        // Accepted, or refused only once read: for coherence, as random runs and sequence numbers are.
        read += !expected || expected->message.starts_with("run ") || expected->message.starts_with("sync ") ||
                expected->message.starts_with("snapshot ");
    }
    EXPECT_EQ(disagreements, 0);
    EXPECT_GT(read, kLines / 10);
}

// What simdjson does not take as the reader's parser does, and the document order that its objects keep.
TEST(LineCheck, AgreesWithTheReaderWhereTheParsersDiffer) {
    const std::string byte_order_mark = "\xEF\xBB\xBF";
    const std::string lines[] = {
        joined(byte_order_mark, run_started(R"(,"recovery":null)")),
        joined(byte_order_mark, run_started(R"(,"recovery":null,"extra":1)")),
        joined(joined(byte_order_mark, byte_order_mark), run_started(R"(,"recovery":null)")),
        joined(" ", joined(byte_order_mark, run_started(R"(,"recovery":null)"))),
        run_started(R"(,"recovery":null,"extra":18446744073709551616)"),
        run_started(R"(,"recovery":{"groupId":"g","groupSize":123456789012345678901234,"armIndex":0,)"
                    R"("providerId":"p","model":"m"})"),
        run_started(R"(,"recovery":null,"extra":-9223372036854775809)"),
        run_started(R"(,"recovery":null,"extra":[1e2,-0,18446744073709551615,-9223372036854775808,)"
                    R"("99999999999999999999"])"),
        morva::testing::run_event("context_usage_updated",
                                  R"(,"usage":{"usedTokens":1,"contextWindowTokens":null,"tokenCountSource":null,)"
                                  R"("cacheInputTokens":null,"cacheReadTokens":null,"measurementSeq":0,)"
                                  R"("lifecycleId":0,"segments":[],"ratio":99999999999999999999999})"),
        run_started(joined(R"(,"recovery":null,"extra":)", std::string(127, '[').append(127, ']'))),
        run_started(joined(R"(,"recovery":null,"extra":)", std::string(128, '[').append(128, ']'))),
        run_started(joined(R"(,"recovery":null,"extra":)", objects_nested(127))),
        run_started(joined(R"(,"recovery":null,"extra":)", objects_nested(128))),
        run_started(R"(,"recovery":null,"seq":"1","seq":2)"),
        run_started(R"(,"recovery":null,"seq":2,"seq":"1")"),
        run_started(R"(,"recovery":{"zz":1,"groupId":"g","groupSize":1,"armIndex":0,"providerId":"p","model":"m"})"),
        // A nested object out of key order, or with a repeated name, is read in key order all the same.
        run_started(R"(,"recovery":{"model":1,"groupId":2,"groupSize":1,"armIndex":0,"providerId":"p"})"),
        run_started(R"(,"recovery":{"groupId":"g","groupSize":1,"armIndex":0,"providerId":"p","model":"m","groupId":1})"),
        run_started(R"(,"recovery":{"groupId":1,"groupSize":1,"armIndex":0,"providerId":"p","model":"m","groupId":"g"})"),
        run_started(R"(,"recovery":{"groupSize":1.5,"groupId":"g","armIndex":0,"providerId":"p","model":"m"})"),
        versioned(R"({"type":"run_started","recovery":null,"seq":1,"runId":"r","protocolVersion":$V,"messageId":"m",)"
                  R"("conversationId":"c","baseRevision":0,"scope":"run"})"),
        versioned(R"({"scope":"run","scope":"conversation","protocolVersion":$V,"conversationId":"c","revision":1,)"
                  R"("type":"title_updated","title":"t"})"),
    };
    LineChecker checker;
    for (const auto& line : lines) {
        EXPECT_EQ(describe(checker.check(line)), describe(check_line_with_reader(line))) << line;
    }
}

// Text that simdjson finds is not JSON, one fault of each kind it tells apart: the reader refuses it too, and a
// checker that builds no words refuses it without asking the reader's parser. Lines that simdjson fails for
// other reasons (a number beyond 64 bits, nesting too deep) still go to the reader's parser first.
TEST(LineCheck, TextThatIsNotJsonIsRefusedWithOrWithoutWords) {
    const std::string lines[] = {
        R"({"a":1,})",                // structure
        R"({"a":1 "b":2})",           // structure
        R"({"a":"\x"})",               // an escape
        R"({"a":"\ud800"})",           // a lone surrogate
        R"({"a":tru})",               // atoms
        R"({"a":fals})",
        R"({"a":nul})",
        "{\"a\":\"\xC3\x28\"}",          // UTF-8
        "{\"a\":\"\x01\"}",              // an unescaped control character
        R"({"a":"b)",                 // an unclosed string
        R"({"a":)",                   // the end of the text
        R"({} {})",                   // content after the value
        "\f",                         // no value
        run_started(R"(,"recovery":null,"extra":123456789012345678901234,)"),
        run_started(joined(R"(,"recovery":null,"extra":)", std::string(200, '['))),
        // A fault of structure before nesting too deep: refused for its depth, whatever the words.
        joined(R"({"a" )", std::string(200, '[')) + std::string(200, ']') + "}",
    };
    LineChecker checker, quiet(std::nullopt, RefusalWords::None);
    for (const auto& line : lines) {
        const auto refusal = checker.check(line);
        ASSERT_TRUE(refusal) << line;
        EXPECT_FALSE(refusal->placed) << line;
        EXPECT_TRUE(refusal->message.starts_with(kInvalidJson)) << line;
        EXPECT_EQ(describe(refusal), describe(check_line_with_reader(line))) << line;
        const auto bare = quiet.check(line);
        ASSERT_TRUE(bare) << line;
        EXPECT_EQ(bare->message, "") << line;
        EXPECT_FALSE(bare->placed) << line;
        EXPECT_EQ(bare->code, refusal->code) << line;
    }
}

// Checked strictly, the first member in document order whose name its object has already is refused at its
// place, before anything else; names are compared as read, escapes undone.
TEST(LineCheck, StrictJsonRefusesTheFirstRepeatedMemberName) {
    struct Case {
        std::string line;
        std::string expected;  // as describe() shows it
    };
    // An object of more members than are compared one by one, with an object inside.
    std::string many = "{";
    for (int i = 0; i < 40; ++i) many += "\"m" + std::to_string(i) + "\":" + (i == 20 ? "{\"n\":{}}" : "0") + ",";
    const Case cases[] = {
        {"{\"protocolVersion\":" + morva::testing::kOtherVersion + versioned(R"(,"protocolVersion":$V,"scope":"run"})"),
         "repeated member `protocolVersion` (at /protocolVersion)"},
        {run_started(R"(,"recovery":null,"seq":2)"), "repeated member `seq` (at /seq)"},
        // Documents that are otherwise accepted: the repeat of a member of the table or of the tag, and the first of
        // two repeats in document order, which is not the first in the order that the walk reads members in.
        {run_started(R"(,"recovery":null,"recovery":null)"), "repeated member `recovery` (at /recovery)"},
        {run_started(R"(,"type":"run_started","recovery":null)"), "repeated member `type` (at /type)"},
        {run_started(R"(,"recovery":null,"recovery":null,"baseRevision":0)"), "repeated member `recovery` (at /recovery)"},
        {run_started(R"(,"recovery":{"a":[1,{"b":1}],"c":{"d":[{},{"e":1,"e":1}]},"a":2})"),
         "repeated member `e` (at /recovery/c/d/1/e)"},
        {R"({"x":{"y":1},"z":{"y":1},"w":[{"y":1},{"y":1}],"x":1})", "repeated member `x` (at /x)"},
        {R"({"a/b~":1,"a\/b\u007e":2})", "repeated member `a/b~` (at /a~1b~0)"},
        {R"({"a":1,"A":2,"a ":3,"":4,"":5})", "repeated member `` (at /)"},
        {"[1,[2,{\"k\":1,\"k\":1}]]", "repeated member `k` (at /1/1/k)"},
        {"\xEF\xBB\xBF{\"k\":1,\"k\":18446744073709551616}", "repeated member `k` (at /k)"},
        {many + "\"m7\":1}", "repeated member `m7` (at /m7)"},
        {many + "\"x\":" + many + "\"n\":1,\"n\":2}}", "repeated member `n` (at /x/n)"},
        {many + "\"x\":" + many + "\"m39\":1}}", "repeated member `m39` (at /x/m39)"},
        // The same names in two objects are no repeat.
        {many + "\"x\":" + many + "\"y\":1}}", "chat protocol scope is missing (at /scope)"},
        {run_started(R"(,"recovery":null)"), "accepted"},
        {"{\"k\":1,\"k\"", "invalid JSON: syntax error while parsing object separator - unexpected end of input; "
                          "expected ':' (at -)"},
    };
    LineChecker strict(std::nullopt, RefusalWords::All, RepeatedNames::Refused);
    for (const auto& c : cases) {
        EXPECT_EQ(describe(strict.check(c.line)), c.expected) << c.line;
        EXPECT_EQ(describe(check_line_with_reader(c.line, std::nullopt, RepeatedNames::Refused)), c.expected) << c.line;
    }
}

// Lines that simdjson does not take as they are, but the reader's parser does, are checked without the
// reader's tree, which costs tens of times the line: within 16 times the line, the lint's budget for a line
// (besides a fixed budget for what is in flight). Measured here: 10 and 12 times; through the tree, 38 times.
// Each line is checked in a process of its own, whose peak memory nothing else has raised.
TEST(LineCheck, LinesThatSimdjsonDoesNotTakeAsTheyAreNeedNoTree) {
    if (SANITIZED_MEMORY) GTEST_SKIP() << "the sanitizers' allocator keeps freed memory";
    std::string items;
    for (int i = 0; i < 1'000'000; ++i) items.append("{},");
    const std::string lines[] = {
        joined("\xEF\xBB\xBF", joined(R"({"scope":"run","x":[)", items).append("1]}")),
        joined(R"({"scope":"run","x":[)", items).append("123456789012345678901234]}"),
    };
    for (const auto& line : lines) {
        const auto run = morva::testing::run_program(LINE_MEMORY_BINARY, {}, line);
        ASSERT_EQ(run.status, 0) << run.err;
        const auto end_of_figure = run.out.find('\n');
        ASSERT_NE(end_of_figure, std::string::npos) << run.out;
        const std::size_t raised = std::stoull(run.out.substr(0, end_of_figure));
        EXPECT_EQ(run.out.substr(end_of_figure + 1), "missing field `protocolVersion`\n");
        EXPECT_GT(raised, line.size()) << "the parse's memory counts";
        EXPECT_LT(raised, 16 * line.size());
    }
}

}  // namespace
