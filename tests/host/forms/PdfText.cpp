/*
 * Recovers the page count and the shown strings of a PDF by scanning its bytes, without following
 * its object structure. ReadPdf finds each stream, inflates it when its dictionary names
 * FlateDecode, and hands the bodies that look like page content to ReadContent. That function
 * walks the operators, takes string operands through Literal and Hex, and appends what is shown to
 * the result as UTF-8. The two string readers share its index and move it past the string they
 * read, so the walk goes on from there.
 */
#include "tests/host/forms/PdfText.h"

#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace formtest {
namespace {

// Runs until zlib reports something other than Z_OK. Truncated or damaged data ends in another
// code than Z_STREAM_END and yields an empty string, never a partial text. Bytes after the end of
// the compressed data, such as the line end before "endstream", are left unread.
std::string Inflate(const std::string& data) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) throw std::runtime_error("inflateInit");
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[16384];
    int rc = Z_OK;
    while (rc == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(buffer);
        z.avail_out = sizeof buffer;
        rc = inflate(&z, Z_NO_FLUSH);
        // Only the filled part of the buffer counts: 40000 bytes of output arrive as 16384, 16384
        // and 7232.
        out.append(buffer, sizeof buffer - z.avail_out);
    }
    inflateEnd(&z);
    if (rc != Z_STREAM_END) return {};
    return out;
}

// Handles code points up to 0xFFFF, in one to three bytes: 0x20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, unsigned code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

// The fonts of the report use the standard Windows encoding.
std::string FromWinAnsi(const std::string& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        switch (b) {
            case 0x80: AppendUtf8(out, 0x20AC); break;
            case 0x85: AppendUtf8(out, 0x2026); break;
            case 0x96: AppendUtf8(out, 0x2013); break;
            case 0x97: AppendUtf8(out, 0x2014); break;
            // From 0xA0 up the encoding has the same numbers as Unicode, so byte 0xE7 (ç) becomes
            // C3 A7.
            default: AppendUtf8(out, b); break;
        }
    }
    return out;
}

// Expects `i` on the opening parenthesis and leaves it just past the matching one. Balanced inner
// parentheses belong to the text: "(a(b)c)" gives "a(b)c". An unclosed string ends with the input.
std::string Literal(const std::string& s, std::size_t& i) {
    std::string out;
    int depth = 1;
    ++i;  // '('
    while (i < s.size()) {
        const char c = s[i++];
        if (c == '\\' && i < s.size()) {
            const char e = s[i++];
            switch (e) {
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                // A backslash before a line end joins the two lines, so nothing is added.
                case '\n': break;
                default:
                    if (e >= '0' && e <= '7') {
                        int v = e - '0';
                        // At most three octal digits make one byte: \347 gives 3*64 + 4*8 + 7 =
                        // 231, while in \0053 the final 3 is plain text.
                        for (int k = 0; k < 2 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k)
                            v = v * 8 + (s[i++] - '0');
                        out += static_cast<char>(v);
                    } else {
                        out += e;
                    }
            }
        } else if (c == '(') {
            ++depth;
            out += c;
        } else if (c == ')') {
            if (--depth == 0) break;
            out += c;
        } else {
            out += c;
        }
    }
    return out;
}

std::string Hex(const std::string& s, std::size_t& i) {
    std::string digits;
    ++i;  // '<'
    while (i < s.size() && s[i] != '>') {
        if (std::isxdigit(static_cast<unsigned char>(s[i]))) digits += s[i];
        ++i;
    }
    ++i;
    // A missing last digit counts as 0, so <414> is read as 41 40.
    if (digits.size() % 2) digits += '0';
    std::string out;
    for (std::size_t k = 0; k < digits.size(); k += 2)
        out += static_cast<char>(std::stoi(digits.substr(k, 2), nullptr, 16));
    return out;
}

// Strings shown by Tj and TJ. A TJ array whose strings are far apart (a
// large positioning number) shows several texts, one per cell.
void ReadContent(const std::string& s, std::vector<std::string>& texts) {
    std::vector<std::string> shown;  // what the next show operator shows
    bool inArray = false;
    std::string piece;
    for (std::size_t i = 0; i < s.size();) {
        const char c = s[i];
        if (c == '(' || (c == '<' && i + 1 < s.size() && s[i + 1] != '<')) {
            std::string str = c == '(' ? Literal(s, i) : Hex(s, i);
            if (inArray) piece += str;
            else shown = {str};
        } else if (c == '[') {
            inArray = true;
            shown.clear();
            piece.clear();
            ++i;
        } else if (c == ']') {
            inArray = false;
            if (!piece.empty()) shown.push_back(piece);
            ++i;
        } else if (inArray && (c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c)))) {
            std::size_t j = i + 1;
            while (j < s.size() && (s[j] == '.' || std::isdigit(static_cast<unsigned char>(s[j])))) ++j;
            // Small numbers are kerning inside one text. [(Ar) -20 (roz) -3000 (Camil)] therefore
            // gives "Arroz" and "Camil", as only 3000 exceeds 250.
            if (std::abs(std::stod(s.substr(i, j - i))) > 250 && !piece.empty()) {
                shown.push_back(piece);
                piece.clear();
            }
            i = j;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '\'' || c == '"') {
            std::size_t j = i;
            while (j < s.size() &&
                   (std::isalpha(static_cast<unsigned char>(s[j])) || s[j] == '\'' || s[j] == '"' || s[j] == '*'))
                ++j;
            const std::string op = s.substr(i, j - i);
            if (op == "Tj" || op == "TJ" || op == "'" || op == "\"")
                for (const std::string& t : shown) texts.push_back(FromWinAnsi(t));
            // Strings are operands of the next operator alone; without this a later Tj would show
            // them again.
            shown.clear();
            i = j;
        } else {
            ++i;
        }
    }
}

}  // namespace

int PdfContent::Count(const std::string& text) const {
    return static_cast<int>(std::count(texts.begin(), texts.end(), text));
}

bool PdfContent::Shows(const std::string& part) const {
    return std::any_of(texts.begin(), texts.end(),
                       [&](const std::string& t) { return t.find(part) != std::string::npos; });
}

PdfContent ReadPdf(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + file.string());
    const std::string pdf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!pdf.starts_with("%PDF-")) throw std::runtime_error(file.string() + " is not a PDF");
    PdfContent content;
    // The searched text is 11 characters long, so the character after it tells a page from a
    // /Pages tree node. Page objects must be stored uncompressed, with one blank between the two
    // names.
    for (std::size_t at = pdf.find("/Type /Page"); at != std::string::npos; at = pdf.find("/Type /Page", at + 1))
        if (at + 11 >= pdf.size() || pdf[at + 11] != 's') ++content.pages;

    for (std::size_t at = pdf.find("stream"); at != std::string::npos; at = pdf.find("stream", at + 6)) {
        // "endstream" also contains the keyword.
        if (at >= 3 && pdf.compare(at - 3, 3, "end") == 0) continue;
        std::size_t begin = at + 6;
        if (pdf.compare(begin, 2, "\r\n") == 0) begin += 2;
        else if (pdf[begin] == '\n') begin += 1;
        else continue;
        const std::size_t end = pdf.find("endstream", begin);
        if (end == std::string::npos) break;
        const std::size_t dict = pdf.rfind("<<", at);
        // A missing filter gives npos, which is not below `at`, so the stream counts as plain.
        const bool flate = dict != std::string::npos && pdf.find("/FlateDecode", dict) < at;
        const std::string raw = pdf.substr(begin, end - begin);
        const std::string body = flate ? Inflate(raw) : raw;
        // Font and image data may hold "BT" and "ET" by chance; the first 32 bytes must also be
        // printable ASCII or white space.
        if (body.find("BT") != std::string::npos && body.find("ET") != std::string::npos &&
            std::all_of(body.begin(), body.begin() + static_cast<long>(std::min<std::size_t>(body.size(), 32)),
                        [](char ch) { return ch == '\n' || ch == '\r' || ch == '\t' || (ch >= 32 && ch < 127); }))
            ReadContent(body, content.texts);
        // The next search starts six characters on, past the "s" of this "endstream", so the same
        // word is not met again.
        at = end;
    }
    return content;
}

}  // namespace formtest
