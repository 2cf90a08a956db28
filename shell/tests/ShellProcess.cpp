/*
 * Runs the host shell as a child process in two ways. ShellProcess keeps it running for a
 * conversation over pipes, one line of text out and one line of JSON back, while its error output
 * goes to a file that is quoted when the conversation breaks. RunShell starts it once, waits for
 * the end and returns the exit code with both outputs. Both prepare the arguments before fork(),
 * so that the child has little more to do than redirect its streams and exec.
 */
#include "shell/tests/ShellProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace shell_test {

namespace {

// The longest silence allowed between two pieces of output, in milliseconds; it starts again with
// each piece.
constexpr int kSilenceMs = 60000;

// Follows the shell convention: a normal exit keeps its code, and a death by signal gives 128 plus
// its number, so SIGKILL (9) becomes 137.
int ExitCode(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

std::string Slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The pointers lead into the given strings, which must stay alive and unchanged until execv. The
// null at the end is what execv stops at.
std::vector<char*> Argv(std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    return argv;
}

// Settings of the test's own, unless the arguments name a file.
void AddSettings(std::vector<std::string>& args, const std::filesystem::path& folder) {
    for (const auto& a : args)
        if (a == "--settings" || a.rfind("--settings=", 0) == 0) return;
    const auto file = folder / "host.conf";
    std::ofstream(file) << "# empty: defaults and options only\n";
    // Goes in right after the program's path, so that path must already be the first argument.
    args.insert(args.begin() + 1, {"--settings", file.string()});
}

}  // namespace

std::string HostShellPath() { return GR_HOST_SHELL_PATH; }
std::string FixturePackagePath() { return GR_FIXTURE_PACKAGE; }
std::string BrokenPackagePath() { return GR_BROKEN_PACKAGE; }

ShellProcess::ShellProcess(std::vector<std::string> args) {
    args.insert(args.begin(), HostShellPath());
    AddSettings(args, dir_.path());
    int toChild[2];
    int fromChild[2];
    // Close-on-exec leaves the child with only the copies made by dup2. Otherwise it would hold
    // the writing end of its own input and never see it end.
    if (pipe2(toChild, O_CLOEXEC) != 0 || pipe2(fromChild, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    const auto errFile = dir_ / "stderr.txt";
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    auto argv = Argv(args);
    pid_ = fork();
    if (pid_ == 0) {
        // The kernel kills the child if the test dies first, so no shell is left behind.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        dup2(toChild[0], STDIN_FILENO);
        dup2(fromChild[1], STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied
        // from the test process.
        _exit(127);
    }
    ::close(toChild[0]);
    ::close(fromChild[1]);
    ::close(err);
    if (pid_ < 0) throw std::runtime_error("fork failed");
    in_ = toChild[1];
    out_ = fromChild[0];
    // Writing to a shell that has ended then fails with an error, which SendLine() reports,
    // instead of killing the test. The setting holds for the whole process.
    signal(SIGPIPE, SIG_IGN);
}

ShellProcess::~ShellProcess() {
    CloseInput();
    if (out_ >= 0) ::close(out_);
    // A negative exit_ means that Wait() hasn't collected the child yet, so it is killed and
    // reaped here.
    if (pid_ > 0 && exit_ < 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

nlohmann::json ShellProcess::SendLine(const std::string& text) {
    const std::string line = text + "\n";
    std::size_t done = 0;
    // A pipe may take only part of the line, so the rest is sent until nothing is left.
    while (done < line.size()) {
        const ssize_t n = ::write(in_, line.data() + done, line.size() - done);
        if (n <= 0) throw std::runtime_error("host-shell stopped reading; stderr: " + Stderr());
        done += static_cast<std::size_t>(n);
    }
    return Read();
}

// Returns the first complete line. One read may bring half a line or several; what follows the
// line break stays in buffer_ for the next call.
nlohmann::json ShellProcess::Read() {
    for (;;) {
        if (const auto end = buffer_.find('\n'); end != std::string::npos) {
            const std::string line = buffer_.substr(0, end);
            buffer_.erase(0, end + 1);
            return nlohmann::json::parse(line);
        }
        pollfd p{out_, POLLIN, 0};
        const int ready = poll(&p, 1, kSilenceMs);
        if (ready <= 0) throw std::runtime_error("host-shell gave no answer; stderr: " + Stderr());
        char chunk[4096];
        const ssize_t n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) throw std::runtime_error("host-shell ended without an answer; stderr: " + Stderr());
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void ShellProcess::CloseInput() {
    if (in_ >= 0) ::close(in_);
    in_ = -1;
}

// Closing the input first lets a shell that waits for commands see their end. The code is kept, so
// a second call doesn't wait for a child that is already gone.
int ShellProcess::Wait() {
    if (exit_ >= 0) return exit_;
    CloseInput();
    int status = 0;
    waitpid(pid_, &status, 0);
    exit_ = ExitCode(status);
    return exit_;
}

std::string ShellProcess::Stderr() const { return Slurp(dir_ / "stderr.txt"); }

// Output goes to files, so a large amount can't fill a pipe and block the child while the parent
// waits. That wait has no time limit.
Run RunShell(std::vector<std::string> args, const std::vector<std::string>& env) {
    test_support::TempDir dir("gr-shell-run");
    args.insert(args.begin(), HostShellPath());
    AddSettings(args, dir.path());
    const auto outFile = dir / "out.txt";
    const auto errFile = dir / "err.txt";
    const int out = ::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int err = ::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    auto argv = Argv(args);
    std::vector<std::string> envCopy = env;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // Applied in the child only: "NAME=value" sets a variable, a bare "NAME" removes it.
        for (auto& e : envCopy) {
            const auto eq = e.find('=');
            if (eq == std::string::npos) unsetenv(e.c_str());
            else setenv(e.substr(0, eq).c_str(), e.substr(eq + 1).c_str(), 1);
        }
        dup2(in, STDIN_FILENO);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execv(argv[0], argv.data());
        _exit(127);
    }
    ::close(out);
    ::close(err);
    ::close(in);
    int status = 0;
    waitpid(pid, &status, 0);
    return {ExitCode(status), Slurp(outFile), Slurp(errFile)};
}

}  // namespace shell_test
