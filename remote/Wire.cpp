#include "remote/Wire.h"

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
                if (++depth > maxDepth) return false;
                break;
            case ']':
            case '}':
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
        if (i < before.size() && after[i] == before[i]) continue;
        if (!first) out.push_back(',');
        first = false;
        out.push_back('"');
        out.append(std::to_string(i));
        out.append("\":");
        out.append(after[i].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    }
    out.push_back('}');
}

bool validName(std::string_view name) {
    if (name.empty() || name.size() > 100 || name == "." || name == "..") return false;
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' ||
                        c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

namespace {

// Length of the well-formed UTF-8 sequence at the start of s, 0 when there is none.
std::size_t utf8SequenceAt(std::string_view s) {
    const auto c = static_cast<unsigned char>(s[0]);
    std::size_t n = 0;
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;   // overlong
        if (c == 0xED) high = 0x9F;  // surrogates
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < n) return 0;
    const auto second = static_cast<unsigned char>(s[1]);
    if (second < low || second > high) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) return 0;
    return n;
}

}  // namespace

std::string cleanForLog(std::string_view text, std::size_t maxChars) {
    std::string out;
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
        const std::size_t n = utf8SequenceAt(text.substr(i));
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
