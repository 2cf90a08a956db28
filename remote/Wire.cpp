/*
 * Checks and formats text that crosses the wire without building a parse tree. The functions keep
 * no state between calls: the checks scan their input once from left to right, and the writers
 * build their output piece by piece from the arguments given.
 */
#include "remote/Wire.h"

#include "base/Utf8.h"

namespace remote::wire {

bool nestingWithin(std::string_view text, std::size_t maxDepth) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
            continue;
        }
        switch (c) {
            case '"': inString = true; break;
            case '[':
            case '{':
                // With maxDepth 2, "[[1]]" passes and "[[[" fails at its third bracket, without
                // reading further.
                if (++depth > maxDepth) return false;
                break;
            case ']':
            case '}':
                // A stray closing bracket must not wrap the unsigned depth around to a huge value.
                if (depth > 0) --depth;
                break;
            default: break;
        }
    }
    return true;
}

void appendChangedArgs(std::string& out, const std::vector<nlohmann::json>& before,
                       const std::vector<nlohmann::json>& after) {
    out.push_back('{');
    bool first = true;
    for (std::size_t i = 0; i < after.size(); ++i) {
        // Arguments are compared by JSON value; one past the end of before counts as changed.
        if (i < before.size() && after[i] == before[i]) continue;
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        out.append(std::to_string(i));
        out.append("\":");
        // With the replace handler, invalid UTF-8 becomes U+FFFD instead of making dump throw.
        out.append(after[i].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    out.push_back('}');
}

bool validName(std::string_view name) {
    // "." and ".." pass the character test below but mean navigation in a URL path.
    if (name.empty() || name.size() > 100 || name == "." || name == "..") return false;
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::string cleanForLog(std::string_view text, std::size_t maxChars) {
    std::string out;
    // The limit counts bytes, so accented text is cut after fewer characters.
    const bool cut = text.size() > maxChars;
    if (cut) {
        // Back off to a character boundary so the line stays valid UTF-8.
        std::size_t end = maxChars;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
        text = text.substr(0, end);
    }
    out.reserve(text.size() + 3);
    for (std::size_t i = 0; i < text.size();) {
        const auto u = static_cast<unsigned char>(text[i]);
        // Bytes that are not UTF-8 (a path's %FF) would make the log line unreadable text.
        char32_t cp = 0;
        const std::size_t n = base::utf8::DecodeOne(text, i, cp);
        // An undecodable byte is skipped alone, so decoding resumes at the very next byte.
        if (n == 0 || u < 0x20 || u == 0x7f) {
            out.push_back('?');
            ++i;
            continue;
        }
        out.append(text.substr(i, n));
        i += n;
    }
    if (cut) out += "...";
    return out;
}

}  // namespace remote::wire
