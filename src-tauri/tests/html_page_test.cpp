// The HTML report's page: what it shows of a line, that nothing from the input can act in it, and its bounds.
// The page in a browser is tested by tests/html_report.test.mjs.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "lint/formats/html_page.hpp"

namespace {

using namespace morva::lint;
using namespace morva::lint::html;

// Returns the span of the excerpt's text that its mark covers, as a string, so the cases below can
// compare the mark by its text rather than by offsets.
std::string marked(const Excerpt& excerpt) {
    return std::string(excerpt.mark.of(excerpt.text));
}

// Each case pairs a line with a refusal. A pointer's excerpt is the line re-indented two spaces a
// level, and its mark is the named value with its member name. A missing member marks the object
// that lacks it. Text that is not JSON keeps the line as written and marks where parsing stopped,
// which is empty at the end of the text. A repeated member marks its second occurrence.
TEST(HtmlPage, AnExcerptIndentsTheLineAndMarksThePlaceAtThePointer) {
    struct Case {
        std::string name;
        std::string line;
        Refusal refusal;
        std::string text;
        std::string mark;
    };
    // A refusal for text that is not JSON has an empty pointer and is not placed, so the mark must
    // come from where the parser stopped.
    const Refusal kNotJson{"invalid JSON: parse error", "", "", "", false, RefusalCode::InvalidJson};
    const std::vector<Case> cases = {
        {"a member", R"({"a":1, "b" : {"c":[1,2],"d":{}}})", {"m", "/b/c"},
         "{\n  \"a\": 1,\n  \"b\": {\n    \"c\": [\n      1,\n      2\n    ],\n    \"d\": {}\n  }\n}",
         "\"c\": [\n      1,\n      2\n    ]"},
        {"strings as written", R"({"a":"x,:{\"y"})", {"m", "/a"}, "{\n  \"a\": \"x,:{\\\"y\"\n}",
         "\"a\": \"x,:{\\\"y\""},
        {"the root", R"([])", {"m", ""}, "[]", "[]"},
        {"a missing member: its object", R"({"a":{}})", {"m", "/a/b"}, "{\n  \"a\": {}\n}", "{}"},
        {"not JSON: where the parser stopped", "{\"a\":tru}", kNotJson, "{\"a\":tru}", "}"},
        {"not JSON at its end", "[1,", kNotJson, "[1,", ""},
        {"a repeated member: the first repeat", R"({"a":1,"a":2,"a":3})",
         {"repeated member `a`", "/a", "", "", true, RefusalCode::RepeatedMember},
         "{\n  \"a\": 1,\n  \"a\": 2,\n  \"a\": 3\n}", "\"a\": 2"},
    };
    for (const auto& c : cases) {
        const auto excerpt = excerpt_of(c.line, c.refusal);
        EXPECT_EQ(excerpt.text, c.text) << c.name;
        EXPECT_EQ(marked(excerpt), c.mark) << c.name;
        // No case is long enough to be cut, so neither cut flag may be set.
        EXPECT_FALSE(excerpt.cut_before || excerpt.cut_after) << c.name;
    }
}

// Two 100000-byte strings flank the marked member, so the excerpt must drop text on both sides to
// fit kMaxExcerptBytes while keeping the mark whole. The member name is raw UTF-8 bytes in both
// the line and the pointer.
TEST(HtmlPage, ALongLineIsCutAroundItsMark) {
    std::string line = R"({"a":")" + std::string(100000, 'x') + "\",\"\xC3\xA9\":[1]," + R"("b":")" +
                       std::string(100000, 'y') + "\"}";
    // The pointer names element 0 of the array `[1]`, so the mark is just `1`.
    const auto excerpt = excerpt_of(line, {"m", "/\xC3\xA9/0"});
    EXPECT_LE(excerpt.text.size(), kMaxExcerptBytes);
    EXPECT_TRUE(excerpt.cut_before && excerpt.cut_after);
    EXPECT_EQ(marked(excerpt), "1");
}

// Texts that would act in a page were they written as they are, or hide a character (a zero-width space).
const std::vector<std::string> kHostile = {
    "<script>alert(1)</script>", "</script><script>alert(2)</script>", "\"><img src=x onerror=alert(3)>",
    "javascript:alert(4)", "<!-- ", "' onmouseover='alert(5)", "&lt;", "\xFF\xFE not UTF-8", "run\xE2\x80\x8BId",
};

// Each hostile text goes into every place the page takes input: the refusal's fields, a member
// name in the excerpt's line, the entry, the timeline's event and flag, and the counts at the
// page's end. The finished page is then scanned.
TEST(HtmlPage, NothingFromTheInputIsWrittenAsMarkup) {
    TimelineBuilder timeline;
    std::string page;
    append_page_start(page);
    for (std::size_t i = 0; i < kHostile.size(); ++i) {
        const auto& text = kHostile[i];
        const Refusal refusal{text, "/" + text, text, text};
        const auto excerpt = excerpt_of("{\"" + text + "\":1}", refusal);
        append_entry_anchor(page, i);
        append_entry(page, {text, i + 1, refusal, Location{1, 2}, false, excerpt});
        timeline.event(text, 1, text);
        timeline.flag(text, 2, i);
    }
    append_page_end(page, {0, {{kHostile[0], 1}}, std::vector<Count>{{kHostile[1], 2}}, timeline.timeline()});
    // The page's own markup alone: one script, no comment, no image, and in no tag a handler, a style or an
    // address but its anchors.
    EXPECT_EQ(page.find("<script"), page.rfind("<script"));
    EXPECT_EQ(page.find("<!--"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    // Requires that the timeline's flag markup is really written, so the attribute scan below also
    // covers it.
    EXPECT_NE(page.find("<rect class=\"flag\""), std::string::npos);
    // Group 1 of the tag pattern is the run of attributes, which the second pattern splits into a
    // name (group 1) and a double-quoted value (group 3).
    const std::regex tag(R"(<[a-zA-Z][a-zA-Z0-9]*((\s+[^\s=>]+(="[^"]*")?)*)\s*/?>)");
    const std::regex attribute(R"re(\s([^\s=>]+)(="([^"]*)")?)re");
    for (auto each = std::sregex_iterator(page.begin(), page.end(), tag); each != std::sregex_iterator(); ++each) {
        const std::string attributes = (*each)[1];
        for (auto at = std::sregex_iterator(attributes.begin(), attributes.end(), attribute);
             at != std::sregex_iterator(); ++at) {
            const std::string name = (*at)[1];
            EXPECT_FALSE(name.starts_with("on") || name == "style" || name == "src") << each->str();
            if (name == "href") {
                EXPECT_TRUE((*at)[3].str().starts_with("#entry-")) << each->str();
            }
        }
    }
    for (const std::string escaped : {"&lt;script&gt;alert(1)&lt;/script&gt;", "&quot;&gt;&lt;img src=x",
                                      "&#39; onmouseover=&#39;", "&amp;lt;", "\xEF\xBF\xBD\xEF\xBF\xBD not UTF-8",
                                      "&quot;run\\u200bId&quot;: 1"}) {
        EXPECT_NE(page.find(escaped), std::string::npos) << escaped;
    }
}

// Everything is denied by default. Style and script are allowed only by a SHA-256 hash, and
// nothing is allowed by an unsafe keyword.
TEST(HtmlPage, ThePolicyAllowsTheStyleAndScriptByDigestAndNothingElse) {
    const std::string policy = content_security_policy();
    EXPECT_TRUE(policy.starts_with("default-src 'none'; ")) << policy;
    for (const std::string directive : {"style-src 'sha256-", "script-src 'sha256-"}) {
        const auto at = policy.find(directive);
        ASSERT_NE(at, std::string::npos) << policy;
        // The digest is the text between the directive's opening quote prefix and the next quote.
        const auto digest = policy.substr(at + directive.size(), policy.find('\'', at + directive.size()) - at -
                                                                      directive.size());
        EXPECT_EQ(digest.size(), 44u) << digest;  // 32 bytes in base64
        // 32 bytes encode as 11 groups of 4 characters, which is 44, and the last group holds 2
        // bytes, so it ends in one '=' pad.
        EXPECT_TRUE(digest.ends_with("=")) << digest;
    }
    EXPECT_EQ(policy.find("unsafe"), std::string::npos);
}

// The 50 extra runs plus the 10000-byte run name give 51 runs past kMaxRows. Run 0 gets its start
// mark plus kMaxMarksPerRow+98 deltas, so 99 marks are left out. Runs 1 and 2 go 1 and 2 past
// their bounds. The flag with no run is unplaced. The 100 extra types overflow kMaxTypes, and run
// 3's last mark takes index kMaxTypes.
TEST(HtmlPage, TheTimelineKeepsWithinItsBounds) {
    TimelineBuilder builder;
    for (std::size_t run = 0; run < kMaxRows + 50; ++run) builder.event("run " + std::to_string(run), 1, "run_started");
    for (std::uint64_t seq = 2; seq < kMaxMarksPerRow + 100; ++seq) builder.event("run 0", seq, "text_delta");
    for (std::uint64_t seq = 0; seq < kMaxFlagsPerRow + 1; ++seq) builder.flag("run 1", seq, seq);
    for (std::uint64_t seq = 0; seq < kMaxBracketsPerRow + 2; ++seq) builder.bracket("run 2", 1, seq);
    builder.flag(std::nullopt, 0, std::nullopt);
    builder.event(std::string(10000, 'r'), 1, "run_started");
    for (int type = 0; type < 100; ++type) builder.event("run 3", 2, "type " + std::to_string(type));
    const auto& timeline = builder.timeline();
    ASSERT_EQ(timeline.rows.size(), kMaxRows);
    EXPECT_EQ(timeline.more_runs, 51u);
    EXPECT_EQ(timeline.unplaced_flags, 1u);
    EXPECT_EQ(timeline.rows[0].marks.size(), kMaxMarksPerRow);
    EXPECT_EQ(timeline.rows[0].left_out, 99u);
    EXPECT_EQ(timeline.rows[1].flags.size(), kMaxFlagsPerRow);
    EXPECT_EQ(timeline.rows[1].left_out, 1u);
    EXPECT_EQ(timeline.rows[2].brackets.size(), kMaxBracketsPerRow);
    EXPECT_EQ(timeline.rows[2].left_out, 2u);
    EXPECT_EQ(timeline.types.size(), kMaxTypes);
    EXPECT_EQ(timeline.rows[3].marks.back().type, kMaxTypes) << "types past the bound share one colour";
}

}  // namespace
