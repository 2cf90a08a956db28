#pragma once
// A folder of its own for one test, removed with everything in it.
#include <filesystem>
#include <string>
#include <string_view>

namespace test_support {

class TempDir {
public:
    explicit TempDir(std::string_view prefix = "gr-test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const noexcept { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace test_support
