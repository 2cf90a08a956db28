#pragma once
// The appserver's command line.
#include <cstddef>
#include <string>
#include <vector>

namespace appserver {

struct Config {
    std::string listenHost = "127.0.0.1";
    int listenPort = 8211;  // 0 picks a free port
    std::string db = "sqlite:./goods-receipt.db";
    std::size_t threads = 16;
    bool initDemo = false;  // load the demo data after migrating
    bool serve = true;      // false: prepare the database and exit
};

struct CommandLine {
    enum class Action { Serve, Help, Error };
    Action action = Action::Serve;
    Config config;
    std::string error;  // what is wrong, when action is Error
};

// Reads the arguments after the program name.
CommandLine parseCommandLine(const std::vector<std::string>& args);

std::string usageText();

// The database text fit for a log: a password in it is replaced by "***".
std::string redactSecrets(const std::string& db);

}  // namespace appserver
