/*
 * Loads a screen package as a shared library and calls it through function pointers. Load resolves
 * the entry points and runs Initialize, IniProc and Units work on the loaded package, and Unload
 * runs Finalize before it drops the handle. The destructor calls Unload.
 */
#include "shell/Package.h"

#include <dlfcn.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "ger11400/module/Package.h"

namespace shell {

Package::Package(std::filesystem::path file) : file_(std::move(file)) {}

Package::~Package() { Unload(); }

void* Package::Symbol(const char* name) const {
    void* symbol = dlsym(handle_, name);
    if (!symbol)
        throw PackageError("O pacote " + file_.string() + " não exporta a função '" + std::string(name) + "'.");
    return symbol;
}

void Package::Load() {
    if (handle_) return;
    std::error_code error;
    if (!std::filesystem::is_regular_file(file_, error)) throw PackageError("Pacote não encontrado: " + file_.string());
    // Never unmapped (RTLD_NODELETE): see Unload.
    void* handle = dlopen(file_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
    if (!handle) {
        const char* why = dlerror();
        throw PackageError("Não foi possível carregar o pacote " + file_.string() + ": " +
                           (why ? std::string(why) : std::string("erro desconhecido")));
    }
    // Symbol reads handle_, so it must be set before the lookups. If one fails, it is cleared
    // again and Loaded() stays false.
    handle_ = handle;
    try {
        initialize_ = reinterpret_cast<void (*)()>(Symbol("Initialize"));
        finalize_ = reinterpret_cast<void (*)()>(Symbol("Finalize"));
        iniProc_ = reinterpret_cast<void (*)()>(Symbol("IniProc"));
        infoTable_ = reinterpret_cast<const void* (*)()>(Symbol("GetPackageInfoTable"));
    } catch (...) {
        dlclose(handle_);
        handle_ = nullptr;
        throw;
    }
    initialize_();
    // Set only after Initialize returns, so Unload does not finalize a package whose Initialize
    // threw.
    initialized_ = true;
}

// Gives an empty list before Load or for an unusable table. A unit without a name becomes "" and
// keeps its place.
std::vector<std::string> Package::Units() const {
    std::vector<std::string> out;
    if (!infoTable_) return out;
    const auto* table = static_cast<const PackageInfoTable*>(infoTable_());
    if (!table || table->UnitCount < 0 || (table->UnitCount > 0 && !table->Units)) return out;
    for (int i = 0; i < table->UnitCount; ++i) out.emplace_back(table->Units[i].Name ? table->Units[i].Name : "");
    return out;
}

void Package::IniProc() {
    if (!iniProc_) throw PackageError("O pacote " + file_.string() + " não foi carregado.");
    iniProc_();
}

// Can be called repeatedly: the cleared members turn a second call, such as the destructor's, into
// a no-op.
void Package::Unload() {
    if (initialized_ && finalize_) finalize_();
    initialized_ = false;
    if (handle_) dlclose(handle_);
    handle_ = nullptr;
    initialize_ = finalize_ = iniProc_ = nullptr;
    infoTable_ = nullptr;
}

// For /opt/app/bin/host-shell this tries /opt/app/lib first, then /opt/app/bin. When neither holds
// the file, the lib path is returned, so the error from Load names it.
std::filesystem::path DefaultPackagePath() {
    const char* name = "libPkg_ger11400.so";
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return name;
    const std::filesystem::path inLib = exe.parent_path().parent_path() / "lib" / name;
    const std::filesystem::path beside = exe.parent_path() / name;
    if (!std::filesystem::exists(inLib, error) && std::filesystem::exists(beside, error)) return beside;
    return inLib;
}

}  // namespace shell
