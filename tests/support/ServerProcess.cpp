/*
 * Runs the appserver as a child process, either to its end with runAppserver or in the background
 * with ServerProcess. There launch forks, finds the port in the log the child writes, then pings
 * until an answer comes. pid_ is positive just while a child is not yet reaped; running and reap
 * collect its status into lastExit_, so asking whether it runs can also change state. Log, port
 * and database outlive one run, which lets restart continue on them.
 */
#include "tests/support/ServerProcess.h"

#include "base/ScopeExit.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#ifndef GR_APPSERVER_PATH
#error "GR_APPSERVER_PATH must name the appserver executable"
#endif

namespace test_support {

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPoll = std::chrono::milliseconds(5);
constexpr const char* kListening = "appserver: listening on ";

int exitCode(int status) {
    // An exit with 3 gives 3; a death by SIGKILL, signal 9, gives 128 + 9 = 137.
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string readFrom(const std::filesystem::path& file, std::streamoff offset = 0) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    in.seekg(offset);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::string appserverPath() {
    const char* other = std::getenv("GR_APPSERVER");
    return other && *other ? other : GR_APPSERVER_PATH;
}

Exit runAppserver(std::vector<std::string> args) {
    TempDir dir("gr-cli");
    const auto outFile = dir / "out.txt";
    args.insert(args.begin(), appserverPath());
    // The pointers refer into the strings of args, so args must not change from here until execv.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) throw std::runtime_error("cannot open the output file " + outFile.string());
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(out);
    ::close(in);
    if (pid < 0) throw std::runtime_error("fork failed");
    int status = 0;
    waitpid(pid, &status, 0);
    return {exitCode(status), readFrom(outFile)};
}

ServerProcess::ServerProcess(ServerConfig config)
    : config_(std::move(config)), dir_("gr-appserver"), log_(dir_ / "appserver.log") {
    db_ = config_.db.empty() ? "sqlite:" + (dir_ / "server.db").string() : config_.db;
    // Port 0 lets the system choose a free port; launch then reads the chosen one from the log.
    launch(0);
}

ServerProcess::~ServerProcess() {
    try {
        stop();
    } catch (...) {
        // Nothing sensible to do in a destructor; the process is killed below.
    }
    // stop leaves pid_ at -1 once the child is reaped, so this runs just when stop threw before
    // that.
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

void ServerProcess::launch(int port) {
    std::vector<std::string> args{appserverPath(), "--listen", host_ + ":" + std::to_string(port), "--db", db_};
    if (config_.threads > 0) args.insert(args.end(), {"--threads", std::to_string(config_.threads)});
    if (config_.initDemo) args.emplace_back("--init-demo");
    args.insert(args.end(), config_.extraArgs.begin(), config_.extraArgs.end());
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    const int out = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (out < 0 || in < 0) throw std::runtime_error("cannot open the server's output file " + log_.string());
    // The log is appended to across restarts. Taking its size before the fork keeps the search
    // below from finding the listening line of an earlier run.
    const auto offset = static_cast<std::streamoff>(std::filesystem::file_size(log_));
    const pid_t parent = getpid();

    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. A test process that dies
        // takes its server with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died between fork and prctl, the death signal would never come; a changed
        // parent pid reveals that.
        if (getppid() != parent) _exit(127);
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(out, STDERR_FILENO);
        sigset_t none;
        sigemptyset(&none);
        // The mask of blocked signals survives exec, so one inherited from the test could keep
        // SIGTERM from reaching the server.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    // Kept now because the close calls may overwrite errno.
    const int forkErrno = errno;
    ::close(out);
    ::close(in);
    if (pid < 0) throw std::runtime_error("fork failed: " + std::to_string(forkErrno));
    pid_ = pid;
    lastExit_ = -1;

    // Wait for the line that names the port, then for an answer.
    const auto deadline = Clock::now() + config_.startTimeout;
    for (;;) {
        const std::string text = readFrom(log_, offset);
        if (const auto at = text.find(kListening); at != std::string::npos) {
            const auto colon = text.find(':', at + std::char_traits<char>::length(kListening));
            if (colon != std::string::npos) {
                port_ = std::stoi(text.substr(colon + 1));
                break;
            }
        }
        if (!running()) throw std::runtime_error("appserver did not start:\n" + output());
        if (Clock::now() > deadline) {
            // When the constructor called launch, a throw means no destructor runs, so the child
            // must be ended first.
            stop();
            throw std::runtime_error("appserver did not start in time:\n" + output());
        }
        std::this_thread::sleep_for(kPoll);
    }
    waitUntilReady();
}

void ServerProcess::waitUntilReady() {
    remote::ClientOptions quick = config_.client;
    // Short limits for one attempt, so that a hanging connection does not use up startTimeout.
    quick.connectTimeout = std::chrono::milliseconds(500);
    quick.readTimeout = std::chrono::milliseconds(5000);
    const auto deadline = Clock::now() + config_.startTimeout;
    for (;;) {
        const auto answer = connect(quick)->call("Sys", "Ping", {});
        if (answer.ok) return;
        if (!running() || Clock::now() > deadline) {
            stop();
            throw std::runtime_error("appserver does not answer: " + answer.error + "\n" + output());
        }
        std::this_thread::sleep_for(kPoll);
    }
}

std::unique_ptr<remote::Client> ServerProcess::connect() const { return connect(config_.client); }

std::unique_ptr<remote::Client> ServerProcess::connect(remote::ClientOptions options) const {
    return std::make_unique<remote::Client>(host_, port_, std::move(options));
}

bool ServerProcess::running() {
    if (pid_ <= 0) return false;
    int status = 0;
    // WNOHANG gives 0 while the child lives. Once it is reaped the system may reuse its pid, so
    // pid_ is cleared to keep later signals from hitting another process.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        lastExit_ = exitCode(status);
        return false;
    }
    return true;
}

int ServerProcess::reap(std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (running()) {
        // running() does the reaping, so the loop normally ends with lastExit_ set. Past the
        // deadline comes SIGKILL, which a process cannot ignore, and a blocking wait collects the
        // status.
        if (Clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
            lastExit_ = exitCode(status);
            break;
        }
        std::this_thread::sleep_for(kPoll);
    }
    return lastExit_;
}

int ServerProcess::stop(int signal) {
    if (!running()) return lastExit_;
    ::kill(pid_, signal);
    return reap(config_.stopTimeout);
}

void ServerProcess::kill() {
    if (!running()) return;
    ::kill(pid_, SIGKILL);
    reap(config_.stopTimeout);
}

void ServerProcess::restart() {
    // Ended first because launch overwrites pid_ and needs the port free.
    if (running()) stop();
    launch(port_);
}

std::string ServerProcess::output() const { return readFrom(log_); }

bool ServerProcess::waitForOutput(const std::function<bool(const std::string&)>& done,
                                  std::chrono::milliseconds timeout) const {
    // Watched before the first look, so no write between the two is missed.
    const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    if (watch < 0) throw std::runtime_error("inotify_init1 failed");
    const base::ScopeExit closeWatch([watch] { ::close(watch); });
    if (::inotify_add_watch(watch, log_.c_str(), IN_MODIFY | IN_CLOSE_WRITE) < 0)
        throw std::runtime_error("cannot watch " + log_.string());
    const auto deadline = Clock::now() + timeout;
    for (;;) {
        if (done(output())) return true;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd p{watch, POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(left.count()));
        char events[4096];
        // Empties the queue so the next poll does not wake for old events; the watch is
        // non-blocking, so read fails when nothing is left. A write that lands before this is seen
        // by the next output(), and a later one raises a new event.
        while (::read(watch, events, sizeof events) > 0) {}
    }
}

}  // namespace test_support
