#pragma once
// The automation driver of `host-shell --headless`: one JSON command per
// input line, one JSON answer per command (docs/automation.md). A modal
// form's loop takes its next step from the command stream: the command
// that opened it is answered with "modal", the following commands address
// the modal form, and the command that closes it is answered once the
// suspended one has finished.
#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "shell/Session.h"
#include "tk/Dialogs.h"
#include "tk/Exceptions.h"
#include "tk/Headless.h"

namespace shell {

// Ends the session from inside any modal loop: a script failure, so that
// the dispatch point lets it through and every ShowModal undoes its state.
class QuitSession : public tk::ScriptFailure {
public:
    QuitSession() : tk::ScriptFailure("Sessão de automação encerrada.") {}
};

class Driver {
public:
    using Writer = std::function<void(const std::string& line)>;
    Driver(Session& session, std::istream& in, Writer out);

    // Reads and runs commands until "quit" or the end of the input; returns
    // the exit code. Tears the session down before returning.
    int Run();
    // Called when the session ends with the forms still up (a screenshot).
    std::function<void()> BeforeQuit;

    // ---- used by DriverPlatform ----
    // A modal form waits: answer what is pending, then run the next command.
    void ModalStep();
    void FormShown(tk::TForm& form);
    void FormHidden(tk::TForm& form);
    bool Quitting() const { return quitting_; }

private:
    struct Pending {
        std::uint64_t id = 0;
        nlohmann::json answer;
        bool executed = false;
        std::vector<std::string> resumed;
    };
    struct Message {
        const tk::TMessageForm* form;
        std::weak_ptr<const bool> alive;
        nlohmann::json entry;
    };

    bool ReadAndRun();
    void Flush();
    [[noreturn]] void Quit(bool commanded);
    nlohmann::json Execute(const nlohmann::json& command);
    nlohmann::json Open();
    nlohmann::json FocusCommand(const nlohmann::json& command);
    nlohmann::json TypeCommand(const nlohmann::json& command);
    nlohmann::json KeyCommand(const nlohmann::json& command);
    nlohmann::json ClickCommand(const nlohmann::json& command);
    nlohmann::json GridCommand(const nlohmann::json& command);
    nlohmann::json SelectCommand(const nlohmann::json& command);
    nlohmann::json AnswerCommand(const nlohmann::json& command);
    nlohmann::json StateCommand();
    nlohmann::json DataSetCommand(const nlohmann::json& command);
    nlohmann::json MessagesCommand();
    void Write(const nlohmann::json& answer);

    Session& session_;
    std::istream& in_;
    Writer out_;
    std::optional<Pending> pending_;
    std::uint64_t nextId_ = 0;
    std::vector<Message> messages_;
    bool quitting_ = false;
    bool quitCommanded_ = false;
};

// The headless platform whose modal loops ask the driver for each step.
class DriverPlatform : public tk::HeadlessPlatform {
public:
    explicit DriverPlatform(Driver& driver) : driver_(driver) {}
    void RunModal(tk::TForm& form, const std::function<bool()>& done) override;
    void ShowForm(tk::TForm& form) override;
    void HideForm(tk::TForm& form) override;

private:
    Driver& driver_;
};

// The key names of the "key" command: "Tab", "Enter", ..., "F12", a letter
// or a digit; throws std::invalid_argument for others.
int KeyCode(const std::string& name);

}  // namespace shell
