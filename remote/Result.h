#pragma once
// What a remote method answers: a JSON value, or JSON text already written
// in full (a data packet written row by row from the database cursor), which
// goes into the answer as it is.
#include <nlohmann/json.hpp>

#include <concepts>
#include <string>
#include <string_view>
#include <type_traits>

namespace remote {

class Result {
public:
    Result() = default;  // null
    // Anything that makes a JSON value is a result (NOLINT: implicit on purpose).
    template <class T>
    requires(!std::same_as<std::remove_cvref_t<T>, Result> && std::constructible_from<nlohmann::json, T&&>)
        Result(T&& value)
        : value_(std::forward<T>(value)) {}
    // The text must be one well-formed JSON value; the writer vouches for it.
    static Result Text(std::string json);

    bool isText() const noexcept { return isText_; }
    const std::string& text() const noexcept { return text_; }
    const nlohmann::json& value() const noexcept { return value_; }
    // The value as a tree (the text parsed): for tests and tools, not the answer path.
    nlohmann::json toJson() const;
    // Appends the result as JSON text.
    void appendTo(std::string& out) const;
    // The result as JSON text after `prefix`, the result's text taken over
    // when it is text (a large packet is not copied again).
    std::string takeAfter(std::string_view prefix) &&;

private:
    nlohmann::json value_;
    std::string text_;
    bool isText_ = false;
};

}  // namespace remote
