#pragma once
// Who may talk to the application server: bearer tokens and the files that
// hold them and the TLS key. A token never appears in a message.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace remote {

// A secret file that cannot be used; the message names the file and line,
// never its content.
class AccessError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr std::size_t kMinTokenChars = 16;
inline constexpr std::size_t kMaxTokenChars = 1024;

// True for an address only this machine can reach: 127.0.0.0/8, ::1 (also
// IPv4-mapped) and "localhost" or a name under ".localhost". No name is
// looked up, so any other name counts as reachable from the network.
bool isLoopbackHost(std::string_view host);

// Who besides the owner may read a secret file. Nobody else may ever write it.
enum class SecretReaders { OwnerOnly, OwnerAndGroup };

// Throws AccessError when the file is not a regular file, when anyone but
// its owner may write it, or when anyone `readers` does not allow may read
// it. `what` names the file's role in the message.
void requirePrivateFile(const std::filesystem::path& file, std::string_view what,
                        SecretReaders readers = SecretReaders::OwnerOnly);

// Reads a token file: UTF-8 text, one token per line; blanks around a token,
// blank lines and lines starting with '#' are skipped. A token is 16 to 1024
// visible ASCII characters without blanks. Throws AccessError when the file
// is not private (see requirePrivateFile; its group may read it, for a
// service group), cannot be read, holds no token,
// or holds a line that is not a usable token.
std::vector<std::string> readTokenFile(const std::filesystem::path& file);

// The first token of a token file, for a client.
std::string readToken(const std::filesystem::path& file);

// Tokens a server accepts, kept only as digests. accepts() compares with
// every one in constant time, so neither the time nor the answer tells how
// much of a guess was right.
class TokenSet {
public:
    TokenSet() = default;
    explicit TokenSet(const std::vector<std::string>& tokens);

    bool empty() const noexcept { return digests_.empty(); }
    bool accepts(std::string_view token) const;

private:
    std::vector<std::string> digests_;
};

// Who holds a token, for a server to tell its callers apart: a SHA-256 of
// the token under its own label, in hex. The same token always gives the
// same identity, across restarts; the identity cannot be used as the token.
std::string tokenIdentity(std::string_view token);

// The token of an "Authorization: Bearer <token>" header value, or "" when
// the value is not of that form.
std::string_view bearerToken(std::string_view authorization);

}  // namespace remote
