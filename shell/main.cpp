// host-shell: the host application shell. With a display it shows the main
// window (Qt); with --headless it runs the automation driver on standard
// input and output (docs/automation.md).
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLibraryInfo>
#include <QLocale>
#include <QTemporaryFile>
#include <QTimer>
#include <QTranslator>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "desktop/QtPlatform.h"
#include "shell/Automation.h"
#include "shell/Options.h"
#include "shell/ReportPreview.h"
#include "shell/Session.h"
#include "tk/Forms.h"
#include "tk/Headless.h"

namespace {

const char* const kNoDisplay =
    "host-shell: não há tela disponível (a variável DISPLAY não aponta para um servidor gráfico).\n"
    "  - numa máquina sem tela, use uma tela virtual:   xvfb-run scripts/run\n"
    "  - ou o modo sem tela, guiado por comandos JSON:  host-shell --headless (veja docs/automation.md)\n";

bool Set(const char* name) {
    const char* value = std::getenv(name);
    return value && *value;
}

// A local X display whose socket is missing would make Qt abort; say so instead.
bool HasDisplay() {
    if (Set("QT_QPA_PLATFORM") || Set("WAYLAND_DISPLAY")) return true;
    if (!Set("DISPLAY")) return false;
    const std::string display = std::getenv("DISPLAY");
    if (display.empty() || display[0] != ':') return true;
    const std::string number = display.substr(1, display.find('.') - 1);
    std::error_code error;
    return std::filesystem::exists("/tmp/.X11-unix/X" + number, error);
}

bool SaveImage(const QImage& image, const std::filesystem::path& file) {
    if (image.isNull() || !image.save(QString::fromStdString(file.string()), "PNG")) {
        std::cerr << "host-shell: não foi possível gravar a imagem em " << file << "\n";
        return false;
    }
    return true;
}

// The offscreen platform warns about every window operation it lacks (no
// window manager to raise or size windows): noise for a screenshot.
QtMessageHandler previousHandler = nullptr;

void QuietOffscreen(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith("This plugin does not support")) return;
    if (previousHandler) previousHandler(type, context, message);
    else std::cerr << message.toStdString() << "\n";
}

void UseOffscreen() {
    // A screen of the size clerks commonly have: the maximised window and the
    // screen in it are drawn as they would be there.
    static QTemporaryFile screens(QDir::temp().filePath("host-shell-screen-XXXXXX.json"));
    if (screens.open()) {
        screens.write(
            R"({"screens": [{"name": "tela", "x": 0, "y": 0, "width": 1024, "height": 768, "logicalDpi": 96}]})");
        screens.flush();
        qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens.fileName()).toUtf8());
    } else {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    previousHandler = qInstallMessageHandler(QuietOffscreen);
}

// Deletes what the renderer released (deleteLater) and the Qt platform
// itself while the application object still exists.
void ReleaseQt() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    tk::SetPlatform(std::make_unique<tk::HeadlessPlatform>());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

int RunDesktop(int argc, char** argv, const shell::Options& options) {
    const bool screenshot = !options.screenshot.empty();
    if (!HasDisplay()) {
        if (!screenshot) {
            std::cerr << kNoDisplay;
            return 1;
        }
        UseOffscreen();
    }
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    // Qt's own dialogs (file, print) speak the clerks' language.
    QTranslator qtTexts;
    if (qtTexts.load(QLocale(QLocale::Portuguese, QLocale::Brazil), "qtbase", "_",
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        app.installTranslator(&qtTexts);
    tk::SetPlatform(std::make_unique<desktop::QtPlatform>());
    auto& platform = static_cast<desktop::QtPlatform&>(tk::GetPlatform());
    shell::ReportPreview::Install();
    int code = 0;
    {
        shell::Session session(options.settings, options.package);
        session.CreateMainForm();
        bool shot = false;
        auto takeShot = [&] {
            if (shot) return;
            shot = true;
            if (!SaveImage(platform.View().GrabScreen(), options.screenshot)) code = 1;
            tk::Application().Terminate();
        };
        if (screenshot) platform.OnModal = [&](tk::TForm&) { takeShot(); };
        QTimer::singleShot(0, &app, [&] {
            if (options.openReceipt) session.OpenReceipt();
            if (screenshot) takeShot();
        });
        const int exitCode = app.exec();
        if (code == 0) code = exitCode;
        platform.OnModal = nullptr;
        session.Shutdown();
    }
    shell::ReportPreview::Uninstall();
    ReleaseQt();
    return code;
}

int RunHeadless(int argc, char** argv, const shell::Options& options) {
    // Answers keep the real standard output; whatever else the program
    // prints goes to standard error, so the protocol stays clean.
    const int answers = dup(STDOUT_FILENO);
    if (answers < 0 || dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
        std::cerr << "host-shell: não foi possível preparar a saída padrão\n";
        return 1;
    }
    auto write = [answers](const std::string& line) {
        const std::string text = line + "\n";
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::write(answers, text.data() + done, text.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    };
    std::unique_ptr<QApplication> app;
    if (!options.screenshot.empty()) {
        UseOffscreen();
        app = std::make_unique<QApplication>(argc, argv);
    }
    int code = 0;
    {
        shell::Session session(options.settings, options.package);
        shell::Driver driver(session, std::cin, write);
        tk::SetPlatform(std::make_unique<shell::DriverPlatform>(driver));
        session.CreateMainForm();
        if (app) {
            driver.BeforeQuit = [&] {
                desktop::Renderer renderer;
                if (!SaveImage(renderer.GrabScreen(), options.screenshot)) code = 1;
            };
        }
        const int exitCode = driver.Run();
        if (code == 0) code = exitCode;
        tk::SetPlatform(std::make_unique<tk::HeadlessPlatform>());
    }
    if (app) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    close(answers);
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    shell::Options options;
    try {
        options = shell::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
        if (options.headless && options.openReceipt)
            throw shell::OptionsError("--open não se aplica a --headless: envie o comando {\"cmd\":\"open\"}.");
    } catch (const std::exception& e) {
        std::cerr << "host-shell: " << e.what() << "\nUse --help para ver as opções.\n";
        return 2;
    }
    if (options.help) {
        std::cout << shell::UsageText();
        return 0;
    }
    return options.headless ? RunHeadless(argc, argv, options) : RunDesktop(argc, argv, options);
}
