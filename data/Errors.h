#pragma once
// The one error type of the data layer. Its message is meant for the user
// (Portuguese, as the screens show it).
#include <stdexcept>
#include <string>

namespace data {

class EDatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace data
