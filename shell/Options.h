#pragma once
// The command line of host-shell: the host settings (docs/settings.md) and
// the shell's own options.
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/services/Settings.h"

namespace shell {

class OptionsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    host::Settings settings;
    bool headless = false;             // --headless: the automation driver, no display
    bool openReceipt = false;          // --open GER11400
    std::filesystem::path screenshot;  // --screenshot FILE.png
    std::filesystem::path package;     // --package FILE (default: next to the executable)
    bool help = false;
};

// `args` without the program name. Throws OptionsError or host::SettingsError.
Options ParseOptions(const std::vector<std::string>& args);
std::string UsageText();

}  // namespace shell
