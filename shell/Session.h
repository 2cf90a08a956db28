#pragma once
// What the host shell does whichever platform runs it: applies the
// settings, creates the main window, opens the receipt screen from the
// package, and tears everything down in the right order.
#include <filesystem>
#include <memory>

#include "host/services/Settings.h"
#include "shell/MainForm.h"
#include "shell/Package.h"
#include "tk/Exceptions.h"

namespace shell {

// A failure of the shell itself, with a message for the user.
class ShellError : public tk::Exception {
public:
    using tk::Exception::Exception;
};

class Session {
public:
    Session(const host::Settings& settings, std::filesystem::path package);
    // Shutdown().
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const host::Settings& Settings() const { return settings_; }
    Package& GetPackage() { return package_; }

    // Creates and shows the main window (the application's main form).
    TfrmPrincipal& CreateMainForm();
    TfrmPrincipal* MainForm() const;

    // Loads the package (once) and connects to the company database; throws
    // PackageError or ShellError with the reason.
    void PrepareReceipt();
    // Inside a user action, after PrepareReceipt: warns when the application
    // server does not answer (the screen opens all the same and its calls then
    // fail with their own message), then calls the package's IniProc.
    void LaunchReceipt();
    // Both as one user action: a failure is shown as an error message.
    void OpenReceipt();

    // Destroys every form, then finalizes the package. Idempotent.
    void Shutdown();

private:
    host::Settings settings_;
    Package package_;
    std::weak_ptr<const bool> mainAlive_;
    TfrmPrincipal* main_ = nullptr;
    bool shutdown_ = false;
};

}  // namespace shell
