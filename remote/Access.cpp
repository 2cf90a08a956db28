/*
 * Handles bearer tokens from the file that holds them to the check of a caller's token.
 * readTokenFile looks at the file's permissions first, then its size, then each line, and throws
 * AccessError at the first problem. TokenSet keeps SHA-256 digests of the tokens, and accepts
 * hashes what the caller presents and compares digests. bearerToken supplies that text from a
 * header value, with empty meaning none.
 */
#include "remote/Access.h"

#include "base/Text.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

namespace remote {

namespace {

constexpr std::size_t kMaxTokenFileBytes = 1024 * 1024;

// Changes only A to Z, so the result does not depend on the locale.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

std::string_view trimBlanks(std::string_view text) { return base::Trim(text, " \t"); }

bool visibleAscii(std::string_view text) {
    // The bounds leave out the space, DEL and bytes from 0x80 up, and so non-ASCII text.
    return std::all_of(text.begin(), text.end(), [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

std::string modeText(std::filesystem::perms p) {
    char text[8];
    // The mask leaves at most four octal digits, which fit the buffer with the terminator; mode
    // 0640 prints as "0640".
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(p) & 07777u);
    return text;
}

// Returns the 32 raw bytes, not hex; they may include zero bytes.
std::string sha256(std::string_view text) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), md, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 digest failed");
    }
    return std::string(reinterpret_cast<const char*>(md), length);
}

std::string readSmallFile(const std::filesystem::path& file, std::string_view what) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        throw AccessError("cannot read the " + std::string(what) + " " + file.string() + ": " + std::strerror(errno));
    }
    std::string text;
    // One byte more than the limit is requested, so a file of exactly 1 MiB passes and a larger
    // one is noticed without reading it whole.
    text.resize(kMaxTokenFileBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets eofbit and failbit, which is the normal case here; only
    // badbit means a read error.
    if (in.bad()) throw AccessError("cannot read the " + std::string(what) + " " + file.string());
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxTokenFileBytes) {
        throw AccessError("the " + std::string(what) + " " + file.string() + " is larger than 1 MiB");
    }
    return text;
}

}  // namespace

bool isLoopbackHost(std::string_view host) {
    // Accepts the bracketed form used in URLs, so "[::1]" is tested as "::1".
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string text(host);
    in_addr v4{};
    if (inet_pton(AF_INET, text.c_str(), &v4) == 1) return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    std::string name = lower(host);
    // A fully qualified name may end in a dot: "localhost." is the same name as "localhost".
    if (endsWith(name, ".")) name.pop_back();
    return name == "localhost" || endsWith(name, ".localhost");
}

void requirePrivateFile(const std::filesystem::path& file, std::string_view what, SecretReaders readers) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // status follows symbolic links, so the type and mode tested are those of the target.
    const fs::file_status status = fs::status(file, ec);
    if (ec) throw AccessError("cannot read the " + std::string(what) + " " + file.string() + ": " + ec.message());
    if (!fs::is_regular_file(status)) {
        throw AccessError("the " + std::string(what) + " " + file.string() + " is not a regular file");
    }
    // The forbidden bits are 0026, or 0066 for OwnerOnly. Mode 0640 therefore passes for
    // OwnerAndGroup and fails for OwnerOnly; execute bits are not looked at.
    fs::perms open = fs::perms::group_write | fs::perms::others_read | fs::perms::others_write;
    if (readers == SecretReaders::OwnerOnly) open |= fs::perms::group_read;
    if ((status.permissions() & open) != fs::perms::none) {
        throw AccessError("the " + std::string(what) + " " + file.string() +
                          " may be read or changed by other users (mode " + modeText(status.permissions()) +
                          "); make it private, for example: chmod 600 " + file.string());
    }
}

std::vector<std::string> readTokenFile(const std::filesystem::path& file) {
    constexpr std::string_view what = "token file";
    // Comes before the read, so the content of a file with too open a mode is not loaded.
    requirePrivateFile(file, what, SecretReaders::OwnerAndGroup);
    const std::string text = readSmallFile(file, what);
    std::string_view rest(text);
    if (rest.substr(0, 3) == "\xEF\xBB\xBF") rest.remove_prefix(3);

    std::vector<std::string> tokens;
    for (std::size_t lineNo = 1; !rest.empty(); ++lineNo) {
        const auto newline = rest.find('\n');
        std::string_view line = rest.substr(0, newline);
        // A last line without a newline consumes all that is left, which ends the loop.
        rest.remove_prefix(newline == std::string_view::npos ? rest.size() : newline + 1);
        // trimBlanks removes only spaces and tabs, so the '\r' of a CRLF file has to go first.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = trimBlanks(line);
        if (line.empty() || line.front() == '#') continue;

        const std::string where = file.string() + ":" + std::to_string(lineNo) + ": ";
        if (!visibleAscii(line)) {
            throw AccessError(where + "a token may only hold visible ASCII characters, without blanks");
        }
        if (line.size() < kMinTokenChars) {
            throw AccessError(where + "a token needs at least " + std::to_string(kMinTokenChars) + " characters");
        }
        if (line.size() > kMaxTokenChars) {
            throw AccessError(where + "a token may have at most " + std::to_string(kMaxTokenChars) + " characters");
        }
        tokens.emplace_back(line);
    }
    if (tokens.empty()) throw AccessError("the token file " + file.string() + " holds no token");
    return tokens;
}

// front() has an element because readTokenFile throws when it finds no token. Later lines are
// checked too, so a bad one fails this call as well.
std::string readToken(const std::filesystem::path& file) { return readTokenFile(file).front(); }

TokenSet::TokenSet(const std::vector<std::string>& tokens) {
    digests_.reserve(tokens.size());
    for (const std::string& t : tokens) {
        if (t.empty()) throw std::invalid_argument("an empty bearer token cannot be accepted");
        digests_.push_back(sha256(t));
    }
}

bool TokenSet::accepts(std::string_view token) const {
    // bearerToken returns empty text for a header without a usable token, and that must not match.
    if (token.empty()) return false;
    // Digests have one length, so the comparison does not depend on the
    // guess's length, and every stored token is compared.
    const std::string digest = sha256(token);
    int matches = 0;
    // CRYPTO_memcmp returns 0 for equal bytes, so a match adds 1, and `|=` keeps it while the loop
    // runs on.
    for (const std::string& d : digests_) matches |= CRYPTO_memcmp(d.data(), digest.data(), d.size()) == 0;
    return matches != 0;
}

std::string tokenIdentity(std::string_view token) {
    // The prefix makes the identity differ from the digest TokenSet keeps for the same token.
    // Changing it would change every identity.
    const std::string raw = sha256("appserver caller\n" + std::string(token));
    static constexpr char kHex[] = "0123456789abcdef";
    std::string hex;
    for (const unsigned char c : raw) {
        // The high half of the byte comes first: 0x3F gives "3f", and the 32 bytes give 64
        // characters.
        hex += kHex[c >> 4];
        hex += kHex[c & 0xF];
    }
    return hex;
}

// The result is a view into `authorization` and is valid only as long as that text.
std::string_view bearerToken(std::string_view authorization) {
    constexpr std::string_view scheme = "bearer";
    // The length test comes first so that the character after the scheme exists when it is read.
    // The scheme matches in either letter case.
    if (authorization.size() <= scheme.size() || lower(authorization.substr(0, scheme.size())) != scheme ||
        authorization[scheme.size()] != ' ') {
        return {};
    }
    const std::string_view token = trimBlanks(authorization.substr(scheme.size()));
    // A blank inside the token makes the value malformed: "Bearer a b" gives empty text, not "a".
    if (token.empty() || token.find_first_of(" \t") != std::string_view::npos) return {};
    return token;
}

}  // namespace remote
