// The column of a refusal: checked against a locator of the tests' own, which parses the whole line into a map
// from every pointer to its place, over generated refused lines written with odd spacing, escapes and repeated
// names, and a table of hand cases.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <random>
#include <string>

#include "chat/protocol/wire.hpp"
#include "corpus/event_corpus.hpp"
#include "corpus/random_events.hpp"
#include "json/json.hpp"
#include "json/utf8.hpp"
#include "lint/formats/html_page.hpp"
#include "lint/line_check.hpp"
#include "lint/locate.hpp"
#include "support/texts.hpp"

namespace {

using morva::json::Json;
using morva::lint::Location;
using morva::lint::RefusalCode;
using morva::lint::locate;
using morva::testing::describe;

// Characters before a byte offset, counted as bytes that do not continue a UTF-8 sequence.
std::uint64_t characters_before(std::string_view text, std::size_t offset) {
    std::uint64_t count = 0;
    for (std::size_t i = 0; i < offset && i < text.size(); ++i) count += (text[i] & 0xC0) != 0x80;
    return count;
}

// Where a member or element stands: from its start (a member's name), its value's start, and its end.
struct Place {
    std::size_t begin;
    std::size_t value;
    std::size_t end;
};

// A recursive parser of JSON text that notes the place of every member and element under its pointer; a
// repeated name is noted again, so the last wins.
class PlaceMap {
public:
    explicit PlaceMap(std::string_view text) : text_(text) {
        if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
        const std::size_t begin = skip();
        places_[""] = {begin, begin, value("")};
    }

    Place place(const std::string& pointer) const { return places_.at(pointer); }
    bool has(const std::string& pointer) const { return places_.contains(pointer); }

private:
    std::size_t skip() {
        while (at_ < text_.size() && std::string_view(" \t\r\n").find(text_[at_]) != std::string_view::npos) ++at_;
        return at_;
    }

    // Parses the value at the cursor, noting what is inside it; returns where it ends.
    std::size_t value(const std::string& pointer) {
        skip();
        if (text_[at_] == '{') {
            ++at_;
            while (skip(), text_[at_] != '}') {
                const std::size_t name_begin = at_;
                const std::string name = string();
                skip();
                ++at_;  // ':'
                const std::string member = pointer + "/" + escaped(name);
                const std::size_t value_begin = skip();
                places_[member] = {name_begin, value_begin, value(member)};
                if (skip(), text_[at_] == ',') ++at_;
            }
        } else if (text_[at_] == '[') {
            ++at_;
            for (std::size_t index = 0; skip(), text_[at_] != ']'; ++index) {
                const std::string element = pointer + "/" + std::to_string(index);
                const std::size_t begin = at_;
                places_[element] = {begin, begin, value(element)};
                if (skip(), text_[at_] == ',') ++at_;
            }
        } else if (text_[at_] == '"') {
            string();
            return at_;
        } else {
            while (at_ < text_.size() && std::string_view(",]} \t\r\n").find(text_[at_]) == std::string_view::npos) {
                ++at_;
            }
            return at_;
        }
        return ++at_;
    }

    // The string at the cursor, decoded; the cursor is left after it.
    std::string string() {
        const std::size_t begin = at_++;
        while (text_[at_] != '"') at_ += text_[at_] == '\\' ? 2 : 1;
        ++at_;
        return Json::parse(text_.substr(begin, at_ - begin)).get<std::string>();
    }

    static std::string escaped(const std::string& name) {
        std::string out;
        for (const char c : name) out += c == '~' ? "~0" : c == '/' ? "~1" : std::string(1, c);
        return out;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::map<std::string, Place> places_;
};

// The byte at which the parser stops in text that is not JSON: a NUL byte, which it would take for the end, or
// where its error says.
std::size_t parse_error_byte(std::string_view line) {
    if (const auto nul = line.find('\0'); nul != line.npos) return nul;
    try {
        const Json parsed = Json::parse(line);
        ADD_FAILURE() << "parsed as JSON: " << parsed.dump();
    } catch (const Json::parse_error& error) {
        return error.byte - 1;
    }
    return 0;
}

// Where the refusal should point, found apart from the lint's locator.
Location expected_location(std::string_view line, const morva::lint::Refusal& refusal) {
    if (!refusal.placed) {
        const std::size_t byte = parse_error_byte(line);
        return {characters_before(line, byte) + 1, characters_before(line, byte) + 2};
    }
    const PlaceMap places(line);
    const auto columns = [&](std::size_t begin, std::size_t end) {
        return Location{characters_before(line, begin) + 1, characters_before(line, end) + 1};
    };
    if (refusal.pointer.empty()) return {1, columns(0, places.place("").end).end};
    if (places.has(refusal.pointer)) return columns(places.place(refusal.pointer).begin, places.place(refusal.pointer).end);
    // A missing member: the object that lacks it.
    const auto object = places.place(refusal.pointer.substr(0, refusal.pointer.rfind('/')));
    return columns(object.value, object.end);
}

// Writes JSON as a hand or another program might: spaces anywhere between tokens, characters of strings
// (names included) escaped at random, and now and then a member written twice, the first time with another value.
class LooseWriter {
public:
    explicit LooseWriter(std::uint64_t seed) : random_(seed) {}

    std::string write(const Json& value) {
        std::string out;
        append(value, out);
        return out;
    }

private:
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    void space(std::string& out) {
        if (chance(0.15)) out += chance(0.5) ? " " : "\t ";
    }

    void append(const Json& value, std::string& out) {
        space(out);
        if (value.is_object()) {
            out += '{';
            bool first = true;
            for (const auto& [name, member] : value.items()) {
                const int times = chance(0.05) ? 2 : 1;
                for (int time = 0; time < times; ++time) {
                    out += first ? "" : ",";
                    first = false;
                    space(out);
                    append_string(name, out);
                    space(out);
                    out += ':';
                    append(time + 1 < times ? Json("an earlier value") : member, out);
                }
            }
            space(out);
            out += '}';
        } else if (value.is_array()) {
            out += '[';
            for (std::size_t i = 0; i < value.size(); ++i) {
                out += i ? "," : "";
                append(value[i], out);
            }
            space(out);
            out += ']';
        } else if (value.is_string()) {
            append_string(value.get_ref<const std::string&>(), out);
        } else {
            out += value.dump();
        }
        space(out);
    }

    // The string as JSON, each character as it is where JSON allows it, or now and then as a \u escape.
    void append_string(std::string_view text, std::string& out) {
        out += '"';
        while (!text.empty()) {
            const auto sequence = morva::json::first_utf8_sequence(text);
            const std::size_t length = std::max<std::size_t>(sequence.length, 1);
            const char32_t code = sequence.code;
            if (sequence.length > 0 && (code < 0x20 || code == '"' || code == '\\' || chance(0.1))) {
                append_escape(code, out);
            } else {
                out += text.substr(0, length);
            }
            text.remove_prefix(length);
        }
        out += '"';
    }

    static void append_escape(char32_t code, std::string& out) {
        char buffer[16];
        if (code >= 0x10000) {
            code -= 0x10000;
            std::snprintf(buffer, sizeof buffer, "\\u%04X\\u%04X", unsigned(0xD800 + (code >> 10)),
                          unsigned(0xDC00 + (code & 0x3FF)));
        } else {
            std::snprintf(buffer, sizeof buffer, "\\u%04x", unsigned(code));
        }
        out += buffer;
    }

    std::mt19937_64 random_;
};

// An event spoilt as a capture might hold it: a member left out, made null, of the wrong kind, or one added.
void spoil(Json& event, morva::testing::RandomEvents& random) {
    std::vector<Json*> objects{&event};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        for (auto& [name, member] : objects[i]->items()) {
            if (member.is_object()) objects.push_back(&member);
            if (!member.is_array()) continue;
            for (auto& element : member) {
                if (element.is_object()) objects.push_back(&element);
            }
        }
    }
    Json& object = *objects[random.pick(objects.size())];
    if (object.empty()) {
        object["a/b~c"] = 1;
        return;
    }
    auto member = object.begin();
    std::advance(member, random.pick(object.size()));
    switch (random.pick(4)) {
        case 0: object.erase(member); break;
        case 1: *member = nullptr; break;
        case 2: *member = Json::array({1, "x"}); break;
        default: object[random.chance(0.5) ? "zz/unknown~" : "z\xC3\xA9t\xE2\x80\x8B"] = random.text();
    }
}

void expect_located(std::string_view line, const std::string& label) {
    const auto refusal = morva::lint::check_line(line);
    ASSERT_TRUE(refusal) << label << ": " << line;
    const auto location = locate(line, *refusal);
    ASSERT_TRUE(location) << label << ": " << describe(refusal) << "\n" << line;
    const auto expected = expected_location(line, *refusal);
    EXPECT_EQ(location->column, expected.column) << label << ": " << describe(refusal) << "\n" << line;
    EXPECT_EQ(location->end, expected.end) << label << ": " << describe(refusal) << "\n" << line;
}

TEST(Locate, EveryGeneratedRefusalPointsWhereAParseOfTheWholeLineDoes) {
    morva::testing::RandomEvents random(20261226);
    LooseWriter writer(26);
    const Json corpus = morva::testing::event_corpus();  // held: the loop reads inside it
    std::vector<Json> refused(corpus["refused"].begin(), corpus["refused"].end());
    for (int i = 0; i < 1500; ++i) {
        Json event = morva::chat::protocol::write_chat_protocol_event(random.event());
        spoil(event, random);
        refused.push_back(std::move(event));
    }
    std::size_t placed = 0, not_json = 0;
    for (std::size_t i = 0; i < refused.size(); ++i) {
        const std::string line = writer.write(refused[i]);
        if (!morva::lint::check_line(line)) continue;  // a spoilt member that the reader takes as it is
        expect_located(line, "event " + std::to_string(i));
        ++placed;
        // Cut short: text that is not JSON, located where its parser stopped.
        const std::string cut = line.substr(0, random.pick(line.size()));
        expect_located(cut, "cut event " + std::to_string(i));
        ++not_json;
    }
    EXPECT_GT(placed, 1000u);
}

// The place that the pass refusing a line carries gives the columns and the HTML excerpt's mark that a second
// look at the line gives: over the corpus's documents of every kind, spoilt, written loosely, cut short, after a
// byte order mark, with integers beyond 64 bits before the place, and over hostile lines; with repeated names
// allowed and refused, in all words and in the message and pointer alone.
TEST(Locate, ThePlaceCarriedIsWhereASecondLookFindsIt) {
    using morva::lint::LineChecker;
    using morva::lint::RefusalWords;
    using morva::lint::RepeatedNames;
    morva::testing::RandomEvents random(20261215);
    LooseWriter writer(39);
    const Json corpus = morva::testing::event_corpus();
    std::vector<Json> documents;
    for (const char* part : {"refused", "accepted", "syncResults", "syncRequests", "refusedSyncResults"}) {
        documents.insert(documents.end(), corpus[part].begin(), corpus[part].end());
    }
    for (int i = 0; i < 600; ++i) documents.push_back(morva::chat::protocol::write_chat_protocol_event(random.event()));
    std::vector<std::string> lines = {
        morva::testing::arrays_nested(200), std::string("{\"a\":1}\0x", 8), "{\"scope\":\"\xff\"}", "\xc0\xaf",
        R"({"scope":"run"} x)", R"({"scope":"run"}{"scope":"run"})", R"({"seq":1e999999})", "",
        R"({"seq":123456789012345678901234567890,"a":[1,2,{"b":-99999999999999999999999}],"scope":7})",
    };
    for (auto& document : documents) {
        for (int spoilt = 0; spoilt < 2; ++spoilt) {
            if (spoilt) spoil(document, random);
            const std::string line = writer.write(document);
            lines.push_back(line);
            lines.push_back("\xEF\xBB\xBF" + line);
            lines.push_back(line.substr(0, random.pick(line.size())));
            if (line.starts_with('{')) lines.push_back(R"({"big":-123456789012345678901234567890,)" + line.substr(1));
        }
    }
    LineChecker checkers[] = {LineChecker(std::nullopt), LineChecker(std::nullopt, RefusalWords::All, RepeatedNames::Refused),
                              LineChecker(std::nullopt, RefusalWords::MessageAndPointer)};
    std::size_t carried = 0;
    for (const auto& line : lines) {
        for (auto& checker : checkers) {
            const auto refusal = checker.check(line);
            if (!refusal) continue;
            auto scanned = *refusal;
            scanned.place.reset();
            carried += refusal->place.has_value();
            EXPECT_EQ(locate(line, *refusal), morva::lint::locate_by_scan(line, scanned)) << describe(refusal) << "\n" << line;
            const auto excerpt = morva::lint::html::excerpt_of(line, *refusal);
            const auto scanned_excerpt = morva::lint::html::excerpt_of(line, scanned);
            EXPECT_EQ(excerpt.text, scanned_excerpt.text) << line;
            EXPECT_EQ(excerpt.mark, scanned_excerpt.mark) << describe(refusal) << "\n" << line;
        }
    }
    EXPECT_GT(carried, 3000u);
}

TEST(Locate, HandCases) {
    struct Case {
        std::string name;
        std::string line;
        morva::lint::Refusal refusal;
        Location expected;
    };
    const std::string bom = "\xEF\xBB\xBF";
    const std::vector<Case> cases = {
        {"root", R"( [1, 2] )", {"m", ""}, {1, 8}},
        {"a member", R"({"a":1, "b" : [true]})", {"m", "/b"}, {9, 21}},
        {"characters of several bytes before it", "{\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\":1,\"b\":2}",
         {"m", "/b"}, {10, 15}},
        {"a repeated name: the last", R"({"a":1,"a":{"x":2}})", {"m", "/a/x"}, {13, 18}},
        {"a repeated name itself", R"({"a":1,"a":22})", {"m", "/a"}, {8, 14}},
        {"an escape in a name", R"({"\u0061b":1,"ab":2})", {"m", "/ab"}, {14, 20}},
        {"an escaped quote in a name", R"({"a\"b":1})", {"m", "/a\"b"}, {2, 10}},
        {"~0 and ~1 in the pointer", R"({"a/b":{"c~d":3}})", {"m", "/a~1b/c~0d"}, {9, 16}},
        {"an element", R"({"a":[1, {"b":2}, 3]})", {"m", "/a/1"}, {10, 17}},
        {"a missing member: the object", R"({"a":{"b":1} })", {"m", "/a/c"}, {6, 13}},
        {"a missing member of the root", R"({"a":1})", {"m", "/b"}, {1, 8}},
        {"an element past the end: the array", R"({"a":[1]})", {"m", "/a/5"}, {6, 9}},
        {"a byte order mark is a character", bom + R"({"a":1})", {"m", "/a"}, {3, 8}},
        {"not JSON", R"({"é":tru})",
         {"invalid JSON: syntax error while parsing value - ...", "", "", "", false, RefusalCode::InvalidJson}, {9, 10}},
        {"a NUL byte", std::string("{\"a\"\0", 5),
         {"invalid JSON: NUL byte is not allowed in JSON text", "", "", "", false, RefusalCode::InvalidJson}, {5, 6}},
    };
    for (const auto& c : cases) {
        const auto location = locate(c.line, c.refusal);
        ASSERT_TRUE(location) << c.name;
        EXPECT_EQ(*location, c.expected) << c.name << ": " << location->column << ".." << location->end;
    }
}

// A repeated member refused as such is the first repeat in document order: each step takes the first copy of its
// name, which holds it, and the last step the second copy. Any other refusal takes the copy that the reader read.
TEST(Locate, ARepeatedMemberIsTheFirstRepeat) {
    struct Case {
        std::string line;
        std::string pointer;
        Location repeat;
        Location read;  // by the last copies, where the reader read them
    };
    const Case cases[] = {
        {R"({"a":1,"a":2,"a":3})", "/a", {8, 13}, {14, 19}},
        {R"({"a":{"y":1,"y":2},"a":3})", "/a/y", {13, 18}, {24, 25}},
        {R"({"b":[{"a":0},{"a":{"c":1,"c":2,"c":3}},{"a":{}}],"b":4})", "/b/1/a/c", {27, 32}, {55, 56}},
        {R"({"\u0061":1,"a":2,"a":3})", "/a", {13, 18}, {19, 24}},
    };
    for (const auto& c : cases) {
        const morva::lint::Refusal repeated{"m", c.pointer, "", "", true, RefusalCode::RepeatedMember};
        EXPECT_EQ(locate(c.line, repeated), c.repeat) << c.line;
        EXPECT_EQ(locate(c.line, {"m", c.pointer}), c.read) << c.line;
    }
}

TEST(Locate, ValuesAtAPointer) {
    const std::string text = R"({"a": [1, {"b":"x"} ,[]], "a2": 2, "c": {}})";
    EXPECT_EQ(morva::lint::value_in(text, "/a/1/b")->of(text), R"("x")");
    EXPECT_EQ(morva::lint::value_in(text, "/a/2")->of(text), "[]");
    EXPECT_EQ(morva::lint::value_in(text, "/a2")->of(text), "2");
    EXPECT_FALSE(morva::lint::value_in(text, "/a/3"));
    EXPECT_FALSE(morva::lint::value_in(text, "/c/d"));
}

TEST(Locate, NothingForALineRefusedUnreadAndNoCrashOnAnyBytes) {
    EXPECT_FALSE(locate("{}", {"line longer than 1 bytes", "", "", "", false, RefusalCode::LineTooLong}));
    const std::string deep = morva::testing::arrays_nested(100000);
    EXPECT_FALSE(
        locate(deep, {"invalid JSON: nested deeper than 128 levels", "", "", "", false, RefusalCode::TooDeep}));
    // Pointers that the text does not hold, into texts that are not JSON: some place, and no fault.
    std::string pointer;
    for (int i = 0; i < 100000; ++i) pointer += "/0";
    for (const std::string& text : {deep, std::string("{\"a"), std::string("[\"\\"), std::string("\xFF\xFE{"),
                                   std::string("{\"a\":[}}}]"), std::string()}) {
        for (const std::string& at : {pointer, std::string("/a/~"), std::string("/"), std::string("x")}) {
            const auto location = locate(text, {"m", at});
            ASSERT_TRUE(location);
            EXPECT_LT(location->column, location->end);
        }
    }
}

}  // namespace
