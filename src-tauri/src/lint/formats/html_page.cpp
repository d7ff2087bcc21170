/*
 * Builds the HTML report as text appended to a string. append_page_start writes the head with its
 * content security policy and style and opens the entries section, append_entry_anchor and
 * append_entry add each shown entry, and append_page_end closes that section and adds notes,
 * summary, chart, timeline and script, so they are called in that order. Every piece of input text
 * goes through append_html_escaped. excerpt_of may reindent a line and carry the refusal's marked
 * span into it, and TimelineBuilder gathers runs, event marks, refusal flags and sync brackets
 * under fixed caps, counting what it drops.
 */
#include "lint/formats/html_page.hpp"

#include <algorithm>
#include <cstdio>
#include <functional>

#include "json/utf8.hpp"
#include "lint/safe_text.hpp"

namespace morva::lint::html {

// The page's style and script, and the SHA-256 digests of their bytes in hexadecimal (html_page_assets.cpp.in).
extern const std::string_view kPageStyle;
extern const std::string_view kPageScript;
// These must be the digests of exactly the bytes written into the style and script elements, or a
// browser applying the policy refuses to run them.
extern const std::string_view kPageStyleSha256;
extern const std::string_view kPageScriptSha256;

namespace {

// Lines longer than this are shown as they are rather than indented.
constexpr std::size_t kMaxIndentedBytes = std::size_t{1} << 20;
// Indentation stops growing past this depth.
constexpr std::size_t kMaxIndentLevels = 32;
// Bars in the chart; the kinds after them are drawn as one.
constexpr std::size_t kMaxBars = 40;
// A bar's label or an event type's name shows at most this many bytes of its text.
constexpr std::size_t kMaxLabelBytes = 200;
// The timeline's width in the units of its rows' drawings.
constexpr double kTimelineWidth = 1000;
// Colours of event types (the style's classes t0, t1, ...).
constexpr std::size_t kTypeColours = 12;

// True for bytes of the form 10xxxxxx, which only continue a UTF-8 sequence; cutting just before
// one would split a character.
bool continues_sequence(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text cut to at most `limit` bytes, not within a UTF-8 sequence, with "…" when it was cut.
std::string shortened(std::string_view text, std::size_t limit) {
    // Otherwise the limit walks back until byte `limit` starts a sequence, so that character falls
    // wholly outside the cut: with a limit of 200 and a two-byte character at bytes 199 and 200,
    // 199 bytes are kept, then the ellipsis.
    if (text.size() <= limit) return std::string(text);
    while (limit > 0 && continues_sequence(text[limit])) --limit;
    return std::string(text.substr(0, limit)) + "\xE2\x80\xA6";
}

// The JSON text indented by two spaces a level, one member or element a line, strings and numbers as written;
// `mark`, bytes of the text that start and end between its tokens, is moved to the same bytes of the indented
// text. Any bytes are safe: white space outside strings is dropped, everything else is kept.
std::string indented(std::string_view text, Span& mark) {
    std::string out;
    std::size_t depth = 0;
    Span moved{};
    // Mark edges are compared with each index the loop visits before it copies from there, and
    // out.size() at that moment is the same byte's place in the output; an edge inside a string,
    // which is copied whole, is never met and keeps moved's zero default.
    const auto move_mark = [&](std::size_t at) {
        if (at == mark.begin) moved.begin = out.size();
        if (at == mark.end) moved.end = out.size();
    };
    // Nesting past kMaxIndentLevels still gets new lines but no further indentation, so very deep
    // text keeps a bounded width.
    const auto new_line = [&] { out.append("\n").append(2 * std::min(depth, kMaxIndentLevels), ' '); };
    // The next byte that is not white space, or NUL at the end of the text; it lets empty
    // containers stay as {} and [].
    const auto next_visible = [&](std::size_t at) {
        const auto next = text.find_first_not_of(" \t\r\n", at);
        return next == text.npos ? '\0' : text[next];
    };
    // For {"a":[1,2],"b":{}} the loop writes "{", then "a": [ on a line indented two, 1, and 2 on
    // lines indented four, ] back at two, "b": {} at two and the last } at column zero.
    for (std::size_t i = 0; i < text.size(); ++i) {
        move_mark(i);
        const char c = text[i];
        if (c == '"') {
            // A string is copied whole so its commas, colons and brackets are not taken for
            // structure; the min keeps the copy within the text.
            const std::size_t end = std::min(string_end(text, i) + 1, text.size());
            out.append(text.substr(i, end - i));
            i = end - 1;
        } else if (c == '{' || c == '[') {
            out += c;
            const char next = next_visible(i + 1);
            // An empty container gets no new line and no depth; its closer is then appended
            // directly by the branch below.
            if (next == '}' || next == ']') continue;
            ++depth;
            new_line();
        } else if (c == '}' || c == ']') {
            // The opener just written was left without a new line by the branch above, so the
            // closer joins it.
            if (!out.empty() && (out.back() == '{' || out.back() == '[')) {
                out += c;
                continue;
            }
            // Depth never goes below zero, so a stray closer in text that is not balanced JSON
            // cannot wrap it around.
            depth -= depth > 0;
            new_line();
            out += c;
        } else if (c == ',') {
            out += c;
            new_line();
        } else if (c == ':') {
            out += ": ";
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            out += c;
        }
    }
    // A mark edge at the very end of the text moves to the end of the output.
    move_mark(text.size());
    mark = moved;
    return out;
}

// The mark of a line that is not JSON: the character at which the parser stopped.
Span parser_stop(std::string_view line, const Refusal& refusal) {
    // The refusal's own place wins; otherwise syntax_error_offset finds where parsing stopped, and
    // with neither the mark is empty at zero.
    const auto offset = refusal.place ? std::optional(refusal.place->begin) : syntax_error_offset(line);
    if (!offset) return {};
    // The whole character there is marked; a byte that starts no valid sequence, or the end of the
    // line, counts as one byte, and the min turns an offset at the end into an empty span.
    const auto length = std::max<std::size_t>(json::first_utf8_sequence(line.substr(*offset)).length, 1);
    return {*offset, std::min(*offset + length, line.size())};
}

// At most kMaxExcerptBytes of the text around the mark, which starts a quarter of the way in.
Excerpt cut_around(std::string_view text, Span mark) {
    Excerpt excerpt;
    std::size_t begin = 0;
    std::size_t end = text.size();
    if (text.size() > kMaxExcerptBytes) {
        // The window starts a quarter of the limit before the mark, so with a limit of L and a
        // mark at 10000 it starts at 10000 − L/4, and at zero for a mark nearer the start.
        begin = mark.begin > kMaxExcerptBytes / 4 ? mark.begin - kMaxExcerptBytes / 4 : 0;
        while (begin < text.size() && continues_sequence(text[begin])) ++begin;
        // Both edges step off continuation bytes, the start forward and the end back, so no
        // character is split and the window never exceeds the limit.
        end = std::min(text.size(), begin + kMaxExcerptBytes);
        while (end > begin && end < text.size() && continues_sequence(text[end])) --end;
    }
    // Mark edges outside the window are clamped to it and made relative to its start, so a mark
    // partly cut away shrinks and one wholly cut away becomes empty at an edge.
    const auto clamp = [&](std::size_t at) { return std::clamp(at, begin, end) - begin; };
    excerpt.text = std::string(text.substr(begin, end - begin));
    excerpt.mark = {clamp(mark.begin), clamp(mark.end)};
    // These flags make append_excerpt draw an ellipsis on the side that was cut.
    excerpt.cut_before = begin > 0;
    excerpt.cut_after = end < text.size();
    return excerpt;
}

void append_number(std::string& out, std::uint64_t number) { out += std::to_string(number); }

// A coordinate of a drawing, with one decimal.
void append_coordinate(std::string& out, double value) {
    // One decimal is fine enough at the 1000-unit width of the drawings and keeps the markup
    // short.
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", value);
    out += buffer;
}

void append_refusal_details(std::string& out, const Refusal& refusal) {
    out += "<dl>";
    // The place row appears only for placed refusals, and an empty pointer names the document
    // root.
    if (refusal.placed) {
        out += "<dt>at</dt><dd>";
        if (refusal.pointer.empty()) {
            out += "the root";
        } else {
            out += "<code class=\"pointer\">";
            append_html_escaped(out, refusal.pointer);
            out += "</code>";
        }
        out += "</dd>";
    }
    // Each further row appears only when its text is present.
    if (!refusal.reason.empty()) {
        out += "<dt>why</dt><dd class=\"reason\">";
        append_html_escaped(out, refusal.reason);
        out += "</dd>";
    }
    if (!refusal.misspelt.empty()) {
        out += "<dt>is there</dt><dd><code>";
        append_html_escaped(out, refusal.misspelt);
        out += "</code></dd>";
    }
    if (!refusal.hint.empty()) {
        out += "<dt>did you mean</dt><dd><code class=\"hint\">";
        append_html_escaped(out, refusal.hint);
        out += "</code></dd>";
    }
    out += "</dl>";
}

// A part of a line, every character that shows nothing written as a JSON escape, so that the line hides none.
void append_json_part(std::string& out, std::string_view part) {
    // Converted by append_json_text first, so characters that show nothing appear as escapes, then
    // HTML-escaped for the page.
    std::string shown;
    append_json_text(shown, part);
    append_html_escaped(out, shown);
}

void append_excerpt(std::string& out, const Excerpt& excerpt) {
    const std::string_view text = excerpt.text;
    out += "<pre class=\"json\">";
    if (excerpt.cut_before) out += "<span class=\"cut\">\xE2\x80\xA6</span>";
    append_json_part(out, text.substr(0, excerpt.mark.begin));
    // The mark's bytes get their own element; an empty mark still gets one, classed empty, to show
    // a place between characters.
    out += excerpt.mark.begin == excerpt.mark.end ? "<mark class=\"empty\">" : "<mark>";
    append_json_part(out, excerpt.mark.of(text));
    out += "</mark>";
    append_json_part(out, text.substr(excerpt.mark.end));
    if (excerpt.cut_after) out += "<span class=\"cut\">\xE2\x80\xA6</span>";
    out += "</pre>";
}

void append_summary(std::string& out, const std::vector<Count>& summary) {
    out += "<section id=\"summary\"><h2>Summary</h2><ul class=\"counts\">";
    for (const auto& count : summary) {
        out += "<li><b>";
        append_number(out, count.count);
        out += "</b>";
        append_html_escaped(out, count.label);
        out += "</li>";
    }
    out += "</ul></section>";
}

// One bar a kind of refusal, most first, as the statistics list them; those past kMaxBars drawn as one.
void append_chart(std::string& out, const std::vector<Count>& statistics) {
    // The first kMaxBars kinds keep their own bars; all later counts are summed into one bar with
    // no link.
    std::vector<Count> bars(statistics.begin(), statistics.begin() + std::min(statistics.size(), kMaxBars));
    if (statistics.size() > kMaxBars) {
        std::uint64_t rest = 0;
        for (std::size_t i = kMaxBars; i < statistics.size(); ++i) rest += statistics[i].count;
        bars.push_back({"the other kinds", rest});
    }
    // Starting at 1 keeps the division below defined when every count is zero.
    std::uint64_t most = 1;
    for (const auto& bar : bars) most = std::max(most, bar.count);
    constexpr double kLongestBar = 360;
    out += "<section id=\"statistics\"><h2>Refusals and findings by kind</h2>";
    if (bars.empty()) out += "<p>None.</p>";
    // A row a kind: its bar, its count and its whole label, which wraps; a link to its first entry when shown.
    out += "<ol class=\"kinds\">";
    for (const auto& bar : bars) {
        // Widths scale to the largest count and are at least 1 so a small count stays visible:
        // counts 50 and 5 give 360 and 36.
        const double width = std::max(1.0, kLongestBar * static_cast<double>(bar.count) / static_cast<double>(most));
        out += "<li>";
        // A bar links to entry-N only when its kind's first entry is among those shown; otherwise
        // a span takes the link's place.
        if (bar.entry) {
            out += "<a href=\"#entry-";
            append_number(out, *bar.entry);
            out += "\">";
        } else {
            out += "<span>";
        }
        out += "<svg class=\"chart\" aria-hidden=\"true\" viewBox=\"0 0 360 16\"><rect class=\"bar\" x=\"0\" y=\"0\" "
               "width=\"";
        append_coordinate(out, width);
        out += "\" height=\"16\"/></svg><b>";
        append_number(out, bar.count);
        out += "</b><span class=\"label\">";
        append_html_escaped(out, bar.label);
        out += bar.entry ? "</span></a></li>" : "</span></span></li>";
    }
    out += "</ol></section>";
}

// The range of sequence numbers that the timeline spans.
struct Scale {
    // Low starting above high marks a scale that saw nothing; scale_of resets that case.
    std::uint64_t low = UINT64_MAX;
    std::uint64_t high = 0;

    void add(std::uint64_t seq) {
        low = std::min(low, seq);
        high = std::max(high, seq);
    }
    double x(std::uint64_t seq) const {
        // Maps low..high onto 2..996 of the 1000-unit width, leaving room for the drawings'
        // widths: low 10, high 20 and seq 15 give 2 + 994·5/10 = 499. When low equals high the
        // span is 1 and every item sits at x = 2.
        const double span = high > low ? static_cast<double>(high - low) : 1.0;
        return 2 + (kTimelineWidth - 6) * static_cast<double>(seq - low) / span;
    }
};

Scale scale_of(const Timeline& timeline) {
    Scale scale;
    for (const auto& row : timeline.rows) {
        for (const auto& mark : row.marks) scale.add(mark.seq);
        for (const auto& flag : row.flags) scale.add(flag.seq);
        for (const auto& bracket : row.brackets) scale.add(bracket.from), scale.add(bracket.through);
    }
    // With no marks, flags or brackets both ends become zero, so the axis reads 0 to 0.
    if (scale.low > scale.high) scale.low = scale.high = 0;
    return scale;
}

void append_type_class(std::string& out, std::uint16_t type) {
    out += "t";
    // Types cycle through the twelve colour classes, so types 0 and 12 share a colour.
    append_number(out, type % kTypeColours);
}

void append_row(std::string& out, const Row& row, const Scale& scale) {
    out += "<div class=\"row\"><span class=\"run\" title=\"";
    append_html_escaped(out, row.run_id);
    out += "\">";
    append_html_escaped(out, row.run_id);
    // An empty run id would leave the label blank, so it is named instead.
    if (row.run_id.empty()) out += "<i>empty</i>";
    out += "</span><svg viewBox=\"0 0 1000 24\" preserveAspectRatio=\"none\">";
    for (const auto& bracket : row.brackets) {
        // A bracket is an open box above the marks from the first sequence number's x to past the
        // last's; the +2 covers that mark's width.
        out += "<path class=\"sync\" d=\"M";
        append_coordinate(out, scale.x(bracket.from));
        out += " 6V1H";
        append_coordinate(out, scale.x(bracket.through) + 2);
        out += "V6\"/>";
    }
    for (const auto& mark : row.marks) {
        out += "<rect class=\"";
        append_type_class(out, mark.type);
        out += "\" x=\"";
        append_coordinate(out, scale.x(mark.seq));
        out += "\" y=\"7\" width=\"2\" height=\"14\"/>";
    }
    for (const auto& flag : row.flags) {
        // A flag links to its entry only when the entry was shown; otherwise a bare a element
        // keeps the structure the same.
        out += flag.entry ? "<a href=\"#entry-" + std::to_string(*flag.entry) + "\">" : "<a>";
        out += "<rect class=\"flag\" x=\"";
        append_coordinate(out, scale.x(flag.seq));
        out += "\" y=\"3\" width=\"3\" height=\"21\"><title>seq ";
        append_number(out, flag.seq);
        out += "</title></rect></a>";
    }
    out += "</svg><span class=\"note\">";
    // left_out counts the marks, flags and brackets that TimelineBuilder's per-row caps dropped.
    if (row.left_out > 0) {
        append_number(out, row.left_out);
        out += " not drawn";
    }
    out += "</span></div>";
}

// Below the rows, the sequence numbers at the start, the middle and the end of their span.
void append_axis(std::string& out, const Scale& scale) {
    out += "<div class=\"row axis\"><span class=\"run\">seq</span><span class=\"ticks\">";
    // The middle tick is low + (high − low) / 2 so the sum cannot overflow: low 10 and high 21
    // give ticks 10, 15 and 21.
    for (const auto seq : {scale.low, scale.low + (scale.high - scale.low) / 2, scale.high}) {
        out += "<span>";
        append_number(out, seq);
        out += "</span>";
    }
    out += "</span><span class=\"note\"></span></div>";
}

// The runs' rows, with the legend of their events' types above them and the axis below.
void append_rows(std::string& out, const Timeline& timeline) {
    const Scale scale = scale_of(timeline);
    out += "<p>Each run a row, its events along their sequence numbers (";
    append_number(out, scale.low);
    out += " to ";
    append_number(out, scale.high);
    out += "); refused lines and findings in red, each linking to its entry; the ranges of sync answers "
           "bracketed.</p><ul class=\"legend\">";
    // Item i carries class t(i mod 12), the same as the marks of type i.
    for (std::size_t i = 0; i < timeline.types.size(); ++i) {
        out += "<li><svg viewBox=\"0 0 10 10\"><rect class=\"";
        append_type_class(out, static_cast<std::uint16_t>(i));
        out += "\" width=\"10\" height=\"10\"/></svg>";
        append_html_escaped(out, timeline.types[i]);
        out += "</li>";
    }
    out += "</ul><div class=\"rows\">";
    for (const auto& row : timeline.rows) append_row(out, row, scale);
    append_axis(out, scale);
    out += "</div>";
}

void append_timeline(std::string& out, const Timeline& timeline) {
    out += "<section id=\"timeline\"><h2>Timeline</h2>";
    if (timeline.rows.empty()) {
        out += "<p>No line was read as a run's event.</p>";
    } else {
        append_rows(out, timeline);
    }
    if (timeline.more_runs > 0) {
        out += "<p class=\"more\" id=\"more-runs\">";
        // TimelineBuilder stops counting at kMaxRunsCounted, so a count at that cap is only a
        // lower bound.
        out += timeline.more_runs >= kMaxRunsCounted ? "at least " : "";
        append_number(out, timeline.more_runs);
        out += " more runs not shown</p>";
    }
    // These refused lines named no run, so they have no row to be flagged on.
    if (timeline.unplaced_flags > 0) {
        out += "<p class=\"more\">";
        append_number(out, timeline.unplaced_flags);
        out += " refused lines name no run</p>";
    }
    out += "</section>";
}

// The digest, given in hexadecimal, in base64 as a policy names it.
std::string base64_of_hex(std::string_view hex) {
    static constexpr std::string_view kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string bytes;
    // Each pair of hex digits makes one byte and a trailing odd digit is ignored; a SHA-256
    // digest's 64 digits give 32 bytes.
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes += static_cast<char>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    }
    std::string out;
    // Each group of three bytes gives four base64 digits; 32 bytes are ten full groups and one of
    // two bytes, so 44 characters ending in one '='.
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        std::uint32_t group = 0;
        for (std::size_t j = 0; j < 3; ++j) {
            group = group << 8 | (i + j < bytes.size() ? static_cast<unsigned char>(bytes[i + j]) : 0u);
        }
        // In the last group bytes.size() − i is 1, 2 or 3, giving 2, 3 or 4 digits, the rest
        // padded with '='.
        const std::size_t digits = std::min<std::size_t>(4, bytes.size() - i + 1);
        for (std::size_t j = 0; j < 4; ++j) out += j < digits ? kDigits[(group >> (18 - 6 * j)) & 0x3F] : '=';
    }
    return out;
}

}  // namespace

void append_html_escaped(std::string& out, std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = json::first_utf8_sequence(text).length;
        const char c = text[0];
        // A byte that starts no valid UTF-8 sequence becomes U+FFFD and only that one byte is
        // consumed, so decoding resumes right after it.
        if (length == 0) {
            out += "\xEF\xBF\xBD";  // U+FFFD
        } else if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '"') {
            out += "&quot;";
        } else if (c == '\'') {
            out += "&#39;";
        } else {
            out.append(text.substr(0, length));
        }
        text.remove_prefix(std::max<std::size_t>(length, 1));
    }
}

Excerpt excerpt_of(std::string_view line, const Refusal& refusal) {
    // The place that the refusal carries, moved into the indented text; found there again when it carries none.
    if (refusal.placed && line.size() <= kMaxIndentedBytes) {
        Span place = refusal.place.value_or(Span{});
        const std::string text = indented(line, place);
        return cut_around(text, refusal.place ? place : place_of(text, refusal));
    }
    // Past kMaxIndentedBytes (1 MiB) the line is cut around the same place without being
    // reindented.
    if (refusal.placed) return cut_around(line, refusal.place ? *refusal.place : place_of(line, refusal));
    // Syntax and depth refusals carry no pointer, so the mark is where the parser stopped.
    if (refusal.code == RefusalCode::InvalidJson || refusal.code == RefusalCode::TooDeep) {
        return cut_around(line, parser_stop(line, refusal));
    }
    // Any other refusal shows the line's start with an empty mark at its first byte.
    return cut_around(line.substr(0, std::min(line.size(), kMaxExcerptBytes)), {});
}

// default-src 'none' blocks every load, the two digests admit only the page's own inline style and
// script, and base-uri and form-action, which default-src does not govern, are closed separately.
std::string content_security_policy() {
    return "default-src 'none'; style-src 'sha256-" + base64_of_hex(kPageStyleSha256) + "'; script-src 'sha256-" +
           base64_of_hex(kPageScriptSha256) + "'; base-uri 'none'; form-action 'none'";
}

// Leaves main and the entries section open; append_page_end closes both, so entries written in
// between land in that section.
void append_page_start(std::string& out) {
    out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta http-equiv=\"Content-Security-Policy\" content=\"";
    out += content_security_policy();
    out += "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<meta name=\"referrer\" content=\"no-referrer\"><title>chat_protocol_lint report</title><style>";
    out += kPageStyle;
    out += "</style></head>\n<body><h1>chat_protocol_lint report</h1><main>\n"
           "<section id=\"entries\"><h2>Refused lines and findings</h2>\n";
}

// entry-N is the target that chart bars and timeline flags link to, N being the index the caller
// gives the shown entry.
void append_entry_anchor(std::string& out, std::uint64_t id) {
    out += "<span class=\"anchor\" id=\"entry-";
    append_number(out, id);
    out += "\"></span>";
}

// The column is added only when the entry was located, giving file:line or file:line:column.
void append_entry(std::string& out, const EntryView& entry) {
    out += entry.finding ? "<article class=\"entry finding\">" : "<article class=\"entry\">";
    out += "<h3><span class=\"where\">";
    append_html_escaped(out, entry.file);
    out += ":";
    append_number(out, entry.line);
    if (entry.location) {
        out += ":";
        append_number(out, entry.location->column);
    }
    out += "</span> <span class=\"message\">";
    append_html_escaped(out, entry.refusal.message);
    out += "</span></h3>";
    append_refusal_details(out, entry.refusal);
    append_excerpt(out, entry.excerpt);
    out += "</article>\n";
}

void append_page_end(std::string& out, const PageEnd& end) {
    // Counts the entries past the shown limit, just before the section opened by append_page_start
    // is closed.
    if (end.entries_left_out > 0) {
        out += "<p class=\"more\" id=\"more-entries\">";
        append_number(out, end.entries_left_out);
        out += " more not shown</p>";
    }
    out += "</section>\n";
    // Known only once the input is read, and shown above everything else by the style.
    if (!end.notes.empty()) {
        out += "<section id=\"notes\" role=\"note\">";
        for (const auto& note : end.notes) {
            out += "<p>";
            append_html_escaped(out, note);
            out += "</p>";
        }
        out += "</section>\n";
    }
    append_summary(out, end.summary);
    // The chart appears only when statistics were gathered; the summary and timeline always
    // appear.
    if (end.statistics) append_chart(out, *end.statistics);
    append_timeline(out, end.timeline);
    out += "\n</main><script>";
    out += kPageScript;
    out += "</script></body></html>\n";
}

// Run ids are cut to kMaxRunIdBytes first, so two ids that agree in those bytes share one row. The
// pointer returned points into the rows vector and is used before any further row is added.
Row* TimelineBuilder::row(std::string_view run_id) {
    const std::string key = shortened(run_id, kMaxRunIdBytes);
    if (const auto found = rows_.find(key); found != rows_.end()) return &timeline_.rows[found->second];
    // New runs get rows up to kMaxRows; past that they are only counted, by distinct key, up to
    // kMaxRunsCounted, and null tells the caller to drop the item.
    if (timeline_.rows.size() < kMaxRows) {
        rows_.emplace(key, timeline_.rows.size());
        timeline_.rows.push_back({.run_id = key});
        return &timeline_.rows.back();
    }
    if (more_runs_.size() < kMaxRunsCounted) {
        more_runs_.insert(chat::protocol::keyed::of_text(key));
        timeline_.more_runs = more_runs_.size();
    }
    return nullptr;
}

// A linear search over at most kMaxTypes names. When the table is full an unseen type gets index
// kMaxTypes, which still picks a colour class but has no legend item.
std::uint16_t TimelineBuilder::type_index(std::string_view type) {
    auto& types = timeline_.types;
    const auto found = std::find(types.begin(), types.end(), type);
    if (found != types.end()) return static_cast<std::uint16_t>(found - types.begin());
    if (types.size() == kMaxTypes) return kMaxTypes;
    types.push_back(shortened(type, kMaxLabelBytes));
    return static_cast<std::uint16_t>(types.size() - 1);
}

void TimelineBuilder::event(std::string_view run_id, std::uint64_t seq, std::string_view type) {
    Row* const row = this->row(run_id);
    if (!row) return;
    // Marks, flags and brackets each have their own cap per row; what overflows is only counted in
    // left_out.
    if (row->marks.size() == kMaxMarksPerRow) {
        ++row->left_out;
        return;
    }
    row->marks.push_back({seq, type_index(type)});
}

void TimelineBuilder::flag(std::optional<std::string_view> run_id, std::uint64_t seq,
                           std::optional<std::uint64_t> entry) {
    // A flag with no run id is counted as unplaced, while one whose run got no row is dropped
    // uncounted.
    Row* const row = run_id ? this->row(*run_id) : nullptr;
    if (!run_id) ++timeline_.unplaced_flags;
    if (!row) return;
    if (row->flags.size() == kMaxFlagsPerRow) {
        ++row->left_out;
        return;
    }
    row->flags.push_back({seq, entry});
}

void TimelineBuilder::bracket(std::string_view run_id, std::uint64_t from, std::uint64_t through) {
    Row* const row = this->row(run_id);
    if (!row) return;
    if (row->brackets.size() == kMaxBracketsPerRow) {
        ++row->left_out;
        return;
    }
    row->brackets.push_back({from, through});
}

}  // namespace morva::lint::html
