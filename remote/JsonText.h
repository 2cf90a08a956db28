#pragma once
// JSON text written straight into a growing buffer: strings escaped in one
// pass as nlohmann-json's dump escapes them (invalid UTF-8 replaced by
// U+FFFD), numbers in std::to_chars's shortest form, which may be spelled
// otherwise than the dump's (1e-04 for 0.0001) but reads back to the same
// value.
#include <cstring>
#include <string>
#include <string_view>

namespace remote::json_text {

// A quoted JSON string; a byte that does not start a well-formed UTF-8
// sequence becomes U+FFFD.
void appendString(std::string& out, std::string_view utf8);
// The shortest text that reads back as the same double, always with a
// fraction or an exponent ("12.0"); NaN and infinities as null.
void appendReal(std::string& out, double d);
void appendInteger(std::string& out, long long n);

// The same texts gathered in a buffer of its own and appended to `out` in
// large pieces (flush, or when the buffer is full), instead of one append per
// piece: the rows of a large answer, value by value. A short text with
// nothing to escape is checked and copied a word at a time.
class RowText {
public:
    explicit RowText(std::string& out) noexcept : out_(out) {}
    ~RowText() = default;  // what is not flushed is not written
    RowText(const RowText&) = delete;
    RowText& operator=(const RowText&) = delete;

    void raw(char c) {
        if (!room(1)) flush();
        buf_[used_++] = c;
    }
    void raw(std::string_view text) {  // as it is: JSON text of the caller's
        if (!room(text.size())) return rawAfterFlush(text);
        std::memcpy(buf_ + used_, text.data(), text.size());
        used_ += text.size();
    }
    void string(std::string_view utf8);  // appendString's text
    void real(double d);                 // appendReal's text
    void integer(long long n);           // appendInteger's text
    void flush();

private:
    static constexpr std::size_t kShortText = 256;
    bool room(std::size_t n) const noexcept { return sizeof buf_ - used_ >= n; }
    void fallback(std::string_view s);
    void rawAfterFlush(std::string_view text);

    std::string& out_;
    std::size_t used_ = 0;
    char buf_[8192];
};

}  // namespace remote::json_text
