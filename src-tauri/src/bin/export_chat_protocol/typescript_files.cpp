/*
 * Renders the front end's TypeScript sources: twelve module files from catalogue type lists, the
 * video generation file and the chat protocol file. Each declaration is rendered with its file's
 * name for large integers, prefixed with "export", and separated from the next by a blank line
 * after kHeader. Trimmed modules, and each chat protocol declaration on its own, pass through
 * tidy. tidy removes trailing Unicode white space and carriage returns from every line.
 */
#include "bin/export_chat_protocol/typescript_files.hpp"

#include "catalogue/catalogue.hpp"
#include "chat/protocol/model.hpp"

namespace morva::generator {
namespace {

using typescript::TsDeclaredType;
using typescript::TsRenderConfig;

// Plain keeps the rendered text byte for byte. Trimmed runs the whole joined block through tidy.
enum class Assembly { Plain, Trimmed };

struct ModuleFile {
    std::string_view name;
    Assembly assembly;
    std::string_view large_int_name;
    // The catalogue list is reached through a function, so each list is built only when its file
    // is produced.
    const catalogue::Types& (*types)();
};

// module_files produces files in this order, so the generator writes or checks them in this order
// too.
const ModuleFile kModuleFiles[] = {
    {"im.ts", Assembly::Plain, "number", catalogue::im_types},
    {"sourcing.ts", Assembly::Trimmed, "bigint", catalogue::sourcing_types},
    {"roles.ts", Assembly::Trimmed, "bigint", catalogue::roles_types},
    {"products.ts", Assembly::Trimmed, "bigint", catalogue::products_types},
    {"publish.ts", Assembly::Trimmed, "bigint", catalogue::publish_types},
    {"commerce.ts", Assembly::Trimmed, "number", catalogue::commerce_types},
    {"generationWorkflow.ts", Assembly::Plain, "bigint", catalogue::generation_workflow_types},
    {"contentTemplates.ts", Assembly::Plain, "bigint", catalogue::content_templates_types},
    {"mediaGeneration.ts", Assembly::Trimmed, "bigint", catalogue::media_generation_types},
    {"aiTask.ts", Assembly::Trimmed, "number", catalogue::ai_task_types},
    {"comfyui.ts", Assembly::Trimmed, "bigint", catalogue::comfyui_types},
    {"workbenchMedia.ts", Assembly::Plain, "bigint", catalogue::workbench_media_types},
};

// These two declarations accept arbitrary extra keys besides their own members.
std::string with_open_object(const TsDeclaredType& type, std::string text) {
    if (type.name == "MediaImageOptions" || type.name == "VideoGenerationInput") {
        // Only the first " = " is replaced. For example, "type MediaImageOptions = { a: string }"
        // becomes "type MediaImageOptions = Record<string, unknown> & { a: string }". Text with no
        // " = " is returned unchanged.
        const auto at = text.find(" = ");
        if (at != std::string::npos) text.replace(at, 3, " = Record<string, unknown> & ");
    }
    return text;
}

std::vector<std::string> declarations(const std::vector<TsDeclaredType>& types, std::string_view large_int_name) {
    // A fresh config per call means each file's large-integer name applies only to that file's
    // declarations.
    TsRenderConfig config;
    config.large_int_name = std::string(large_int_name);
    std::vector<std::string> texts;
    for (const auto& type : types) texts.push_back(with_open_object(type, type.declaration_text(config)));
    return texts;
}

std::string exported_block(const std::vector<std::string>& declarations) {
    std::string block;
    for (const auto& declaration : declarations) {
        // An empty list gives an empty block, with no "export" at all.
        if (!block.empty()) block += "\n\n";
        block += "export " + declaration;
    }
    return block;
}

// The Unicode White_Space property.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Decodes the UTF-8 character that ends at `end`; returns its length in bytes, or 0 if the bytes are not UTF-8.
std::size_t last_char(std::string_view text, std::size_t end, char32_t& code) {
    // The loop below steps back over at most three 10xxxxxx continuation bytes to reach a lead
    // byte. The callers keep end above zero. For example, with C3 A9 and end 2, start becomes 0,
    // the lead C3 expects 2 bytes, and the code point is ((0xC3 & 0x1F) << 6) | 0x29 = 0xE9.
    std::size_t start = end - 1;
    while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    const std::size_t length = end - start;
    const std::size_t expected = lead < 0x80 ? 1 : (lead & 0xE0) == 0xC0 ? 2 : (lead & 0xF0) == 0xE0 ? 3 : 4;
    if (expected != length) return 0;
    // A one-byte character keeps its whole byte. Longer ones keep only the lead byte's low bits:
    // 0x7F >> 2 masks 5 bits, >> 3 masks 4, and >> 4 masks 3.
    code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = start + 1; i < end; ++i) code = (code << 6) | (static_cast<unsigned char>(text[i]) & 0x3F);
    return length;
}

std::string_view trim_end(std::string_view line) {
    std::size_t end = line.size();
    while (end > 0) {
        char32_t code = 0;
        const auto length = last_char(line, end, code);
        // Bytes that do not decode end the trimming and are kept, together with everything before
        // them.
        if (length == 0 || !is_white_space(code)) break;
        end -= length;
    }
    return line.substr(0, end);
}

}  // namespace

// Splits on LF, drops one CR at each line's end, trims each line and rejoins the lines with LF. A
// final LF yields no empty last line. For example, "a \r\n\nb\n" becomes "a\n\nb", and an empty
// text stays empty.
std::string tidy(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    bool first = true;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        auto line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!first) out += '\n';
        out += trim_end(line);
        first = false;
        start = end + 1;
    }
    return out;
}

std::vector<GeneratedFile> module_files() {
    std::vector<GeneratedFile> files;
    for (const auto& file : kModuleFiles) {
        auto block = exported_block(declarations(file.types(), file.large_int_name));
        if (file.assembly == Assembly::Trimmed) block = tidy(block);
        // Every module file is kHeader, the block and exactly one final line feed.
        files.push_back({std::string(file.name), std::string(kHeader) + block + "\n"});
    }
    return files;
}

GeneratedFile video_generation_file(const std::vector<std::string>& protocol_ids) {
    // For example, ids "a" and "b" give `export type VideoProtocol = "a" | "b";` followed by a
    // blank line and the video generation declarations.
    std::string text = std::string(kHeader) + "export type VideoProtocol = ";
    for (std::size_t i = 0; i < protocol_ids.size(); ++i) {
        if (i > 0) text += " | ";
        text += "\"" + protocol_ids[i] + "\"";
    }
    if (protocol_ids.empty()) text += "never";  // the union of no types; an empty right-hand side is no TypeScript
    text += ";\n\n" + exported_block(declarations(catalogue::video_generation_types(), "number")) + "\n";
    return {"videoGeneration.ts", text};
}

GeneratedFile chat_protocol_file(const std::vector<TsDeclaredType>& types) {
    std::vector<std::string> tidied;
    // Each declaration is tidied on its own before joining, so the blank separator lines are added
    // after trimming.
    for (const auto& declaration : declarations(types, "number")) tidied.push_back(tidy(declaration));
    const std::string preamble = "export const CHAT_PROTOCOL_VERSION = " +
                                 std::to_string(chat::protocol::CHAT_PROTOCOL_VERSION) +
                                 " as const\n\nexport type JsonValue = unknown\n\n";
    return {"chatProtocol.ts", std::string(kHeader) + preamble + exported_block(tidied) + "\n"};
}

}  // namespace morva::generator
