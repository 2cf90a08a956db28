#pragma once
// The receipt screen itself, on the headless platform, driven as a clerk
// drives it: one clerk, one user action after the other.
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct ScreenTimes {
    std::string action;
    std::vector<double> ms;  // one entry per action
    // The remote calls the server logged during the action's last run, by
    // method, with the time the server took for them (empty when the
    // server's log was not given).
    struct Logged {
        int count = 0;
        double serverMs = 0;
    };
    std::map<std::string, Logged> calls = {};
};

struct ScreenTarget {
    std::string host;
    int port = 0;
    std::string database;       // the company database the screen reads: the server's
    std::string bigDelivery;    // 10,000 items
    std::string checkDelivery;  // 1,000 product-brand pairs
    std::string treeCode;       // of the product the saved items take
    // The import: the supplier's inscription typed in the dialog's filter
    // (empty: not run), and the AFs and AF product rows it must bring in.
    std::string importInscription;
    int importAfs = 0;
    int importRows = 0;
    int reps = 20;
    // The server's output file (its request log, a line per call); when
    // given, the calls of the consistency check are counted from it.
    std::string serverLog = {};
    // The rows to measure, by their action's name (none given: every row).
    std::function<bool(const std::string&)> wants = {};
};

// Launches the screen against the server and times each action; throws
// std::runtime_error when an action does not run to its end.
std::vector<ScreenTimes> runScreen(const ScreenTarget& target);

}  // namespace e2e
