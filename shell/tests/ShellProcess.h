// host-shell as a child process, driven through pipes: one JSON command per
// line in, one JSON answer per line out.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/support/TempDir.h"

namespace shell_test {

std::string HostShellPath();
std::string FixturePackagePath();
std::string BrokenPackagePath();

class ShellProcess {
public:
    // Starts host-shell with these arguments (a fresh settings file of its
    // own unless one is given, so the user's settings never count).
    explicit ShellProcess(std::vector<std::string> args);
    ~ShellProcess();
    ShellProcess(const ShellProcess&) = delete;
    ShellProcess& operator=(const ShellProcess&) = delete;

    // Writes the command and reads its answer line.
    nlohmann::json Send(const nlohmann::json& command) { return SendLine(command.dump()); }
    // Writes the line as it is (malformed commands too) and reads the answer.
    nlohmann::json SendLine(const std::string& text);
    // Reads one answer line (throws when the shell ends or stays silent for a
    // minute, so a broken driver fails the test instead of hanging it).
    nlohmann::json Read();
    // Closes the shell's input.
    void CloseInput();
    // Waits for the exit and returns the exit code (128 + signal).
    int Wait();
    std::string Stderr() const;

private:
    test_support::TempDir dir_{"gr-shell"};
    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    int exit_ = -1;
};

// Runs host-shell to its end with no input; returns the exit code and what
// it wrote on stdout and stderr.
struct Run {
    int code;
    std::string out;
    std::string err;
};
Run RunShell(std::vector<std::string> args, const std::vector<std::string>& env = {});

}  // namespace shell_test
