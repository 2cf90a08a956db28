#include "remote/Result.h"

namespace remote {

Result Result::Text(std::string json) {
    Result r;
    r.text_ = std::move(json);
    r.isText_ = true;
    return r;
}

nlohmann::json Result::toJson() const { return isText_ ? nlohmann::json::parse(text_) : value_; }

void Result::appendTo(std::string& out) const {
    if (isText_) {
        out.append(text_);
        return;
    }
    // Invalid UTF-8 can only come from our own data; replacing it keeps the
    // answer of a call that already happened.
    out.append(value_.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::string Result::takeAfter(std::string_view prefix) && {
    if (!isText_) {
        std::string out(prefix);
        appendTo(out);
        return out;
    }
    std::string out = std::move(text_);
    out.insert(0, prefix);
    return out;
}

}  // namespace remote
