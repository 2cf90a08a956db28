#pragma once
// A screen package loaded with dlopen: its C entry points Initialize,
// Finalize, IniProc and GetPackageInfoTable (ger11400/module/Package.h).
#include <filesystem>
#include <string>
#include <vector>

#include "tk/Exceptions.h"

namespace shell {

// A package that cannot be used: missing file, not a library, an entry
// missing. The message names the file and what is wrong.
class PackageError : public tk::Exception {
public:
    using tk::Exception::Exception;
};

class Package {
public:
    explicit Package(std::filesystem::path file);
    // Finalizes the package when it was initialized.
    ~Package();
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;

    const std::filesystem::path& File() const { return file_; }
    // Loads the library and runs its Initialize, once; throws PackageError.
    void Load();
    bool Loaded() const { return handle_ != nullptr; }
    // The units the package lists in its info table, in initialization order.
    std::vector<std::string> Units() const;
    // The package's entry: opens its screen. Failures come out as exceptions.
    void IniProc();
    // Runs Finalize. The library stays mapped until the process ends: event
    // handlers of the package may still sit in objects that outlive it.
    void Unload();

private:
    void* Symbol(const char* name) const;

    std::filesystem::path file_;
    void* handle_ = nullptr;
    void (*initialize_)() = nullptr;
    void (*finalize_)() = nullptr;
    void (*iniProc_)() = nullptr;
    const void* (*infoTable_)() = nullptr;
    bool initialized_ = false;
};

// libPkg_ger11400.so in the library folder next to the executable's folder
// (bin/../lib), else beside the executable.
std::filesystem::path DefaultPackagePath();

}  // namespace shell
