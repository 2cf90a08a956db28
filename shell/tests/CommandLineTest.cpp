// The command line of host-shell: bad options stop it with a message, and
// without a display it says how to go on instead of failing obscurely.
#include <gtest/gtest.h>

#include <QImage>
#include <set>

#include "shell/tests/ShellProcess.h"
#include "tests/support/ServerProcess.h"
#include "tests/support/TempDir.h"

namespace {

using shell_test::RunShell;

// Each case starts its own process and expects the exit code 2 that main returns when parsing
// throws. The pair --headless with --open is refused by main itself after parsing, since the
// headless mode opens the screen by command.
TEST(CommandLineTest, OptionsItCannotUseStopItWithAMessage) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--bogus"}, "Opção desconhecida: --bogus"},
        {{"--open", "GER99999"}, "Tela desconhecida em --open: 'GER99999'"},
        {{"--open"}, "A opção --open precisa de um valor."},
        {{"--headless", "--open", "GER11400"}, "--open não se aplica a --headless"},
        {{"--branch", "12345"}, "--branch"},
        {{"--server", "semporta"}, "server deve ser HOST:PORTA"},
        {{"--server"}, "opção --server precisa de um valor"},
        {{"--tls=sim"}, "opção --tls não aceita valor"},
        {{"--token-file", ""}, "token-file precisa de um arquivo"},
        {{"--db", "mysql://x"}, "db deve ser sqlite:CAMINHO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const auto run = RunShell(c.args);
        EXPECT_EQ(run.code, 2);
        // Only a fragment has to appear, because main puts a prefix before the message and the
        // hint about --help after it. For --branch the fragment is just the option's name, so the
        // wording there is free.
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST(CommandLineTest, HelpListsTheOptions) {
    // Help is a normal answer: exit code 0 and the text on standard output, whereas refusals leave
    // that stream empty.
    const auto run = RunShell({"--help"});
    EXPECT_EQ(run.code, 0);
    for (const char* option : {"--headless", "--open GER11400", "--screenshot", "--package", "--server", "--branch",
                               "--branch-mode", "--no-branch-mode", "--db", "--reports", "--settings", "--token-file",
                               "--tls", "--no-tls", "--ca-file", "--help"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

TEST(CommandLineTest, WithoutADisplayItSaysHowToProceed) {
    // These are the three variables HasDisplay looks at; one left over from the test machine could
    // let the shell go on to start Qt.
    const auto run = RunShell({}, {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    EXPECT_EQ(run.code, 1);
    EXPECT_NE(run.err.find("não há tela"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("xvfb-run scripts/run"), std::string::npos);
    EXPECT_NE(run.err.find("host-shell --headless"), std::string::npos);
}

TEST(CommandLineTest, ScreenshotOpensTheScreenRendersItAndExits) {
    test_support::TempDir dir("gr-shell-shot");
    const auto file = dir / "screen.png";
    // A server that answers keeps the warning dialog away; a modal form would trigger the shot
    // early and be in the picture.
    test_support::ServerProcess server;
    // No display at all: a screenshot renders off screen.
    const auto run =
        RunShell({"--open", "GER11400", "--package", shell_test::FixturePackagePath(), "--screenshot", file.string(),
                  "--server", "127.0.0.1:" + std::to_string(server.port()), "--db", server.db()},
                 {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"});
    EXPECT_EQ(run.code, 0) << run.err;
    QImage image(QString::fromStdString(file.string()));
    ASSERT_FALSE(image.isNull()) << run.err;
    // Every third pixel in both directions is enough here: a blank image yields one colour, and
    // more than eight are required.
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3) colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 8u) << "the screenshot looks blank";
}

}  // namespace
