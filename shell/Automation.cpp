/*
 * Turns a stream of JSON lines into input on the application's forms. Run alternates Flush, which
 * answers the previous command, with ReadAndRun, which executes the next; a modal form's loop does
 * the same through ModalStep, nested inside the command that opened the form. Both levels share
 * pending_, the one command still unanswered, and the command ids tell a resumed outer command
 * from the current one. The platform's show and hide hooks record message dialogs until they are
 * asked for. Quit leaves by throwing QuitSession, which unwinds the nested loops back to Run,
 * where the session is torn down.
 */
#include "shell/Automation.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <stdexcept>
#include <utility>

#include "data/controls/DBGrid.h"
#include "data/controls/GridInput.h"
#include "shell/Describe.h"
#include "tk/Input.h"
#include "tk/Utf8.h"

namespace shell {

using nlohmann::json;

namespace {

// A command that cannot be carried out; answered with its message.
class CommandError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An empty line is blank too, since all_of holds for an empty range. Taking the character as
// unsigned char keeps isspace defined for the bytes of accented letters.
bool Blank(const std::string& line) {
    return std::all_of(line.begin(), line.end(), [](unsigned char c) { return std::isspace(c); });
}

// A missing key and a value that is not a string fail with the same message. ReadAndRun has
// already checked that "cmd" is a string, so reading it for the message cannot throw.
std::string Text(const json& command, const char* key) {
    const auto it = command.find(key);
    if (it == command.end() || !it->is_string())
        throw CommandError("O comando '" + command.value("cmd", std::string()) + "' precisa de '" + key + "' (texto).");
    return it->get<std::string>();
}

// An absent key and an explicit null both mean "not given". A number written as 2.0 is refused,
// because the parser stores it as a floating-point value.
std::optional<int> OptionalInt(const json& command, const char* key) {
    const auto it = command.find(key);
    if (it == command.end() || it->is_null()) return std::nullopt;
    if (!it->is_number_integer()) throw CommandError(std::string("'") + key + "' deve ser um número inteiro.");
    return it->get<int>();
}

// The modal form comes first: while one is open, commands must act on it and not on the form
// beneath. A form that is not visible counts as none.
tk::TForm& ActiveForm() {
    tk::TForm* form = tk::Screen().ActiveModal();
    if (!form) form = tk::Screen().ActiveForm();
    if (!form || !form->Visible()) throw CommandError("Nenhum formulário ativo.");
    return *form;
}

// Finds a component by name and requires it to be a T. On a mismatch the error gives the
// component's actual class; `what` is the Portuguese phrase for the expected kind, fitted into
// that sentence.
template <class T>
T& Named(tk::TForm& form, const std::string& name, const char* what) {
    tk::TComponent& component = tk::RequireComponent(form, name);
    if (auto* t = dynamic_cast<T*>(&component)) return *t;
    throw CommandError("'" + name + "' não é " + what + " (é " + std::string(component.ClassName()) + ").");
}

// Names are matched without regard to case by lowering both sides with the UTF-8 routine.
std::string Equalized(std::string_view text) { return tk::utf8::ToLower(text); }

// The switch has no default, so a compiler can warn when an enumerator is added; a value outside
// the listed ones still ends up as "custom".
const char* TypeName(tk::TMsgDlgType type) {
    switch (type) {
        case tk::mtWarning: return "warning";
        case tk::mtError: return "error";
        case tk::mtInformation: return "information";
        case tk::mtConfirmation: return "confirmation";
        case tk::mtCustom: break;
    }
    return "custom";
}

// The result is a position among the grid's columns, not among the data set's fields. When two
// columns show the same field, the first one is taken.
int ColumnOf(data::TDBGrid& grid, const std::string& field) {
    for (int c = 0; c < grid.Columns().Count(); ++c)
        if (Equalized(grid.Columns()[c].FieldName()) == Equalized(field)) return c;
    throw CommandError("A grade '" + grid.Name() + "' não tem coluna do campo '" + field + "'.");
}

}  // namespace

// Tries the named keys, then F1 to F12, then a single letter or digit. A lone "f" is too short for
// the function-key test and so remains the letter F.
int KeyCode(const std::string& name) {
    static const std::array<std::pair<const char*, int>, 12> kNames{{
        {"tab", tk::VK_TAB},
        {"enter", tk::VK_RETURN},
        {"escape", tk::VK_ESCAPE},
        {"space", tk::VK_SPACE},
        {"backspace", tk::VK_BACK},
        {"delete", tk::VK_DELETE},
        {"up", tk::VK_UP},
        {"down", tk::VK_DOWN},
        {"left", tk::VK_LEFT},
        {"right", tk::VK_RIGHT},
        {"home", tk::VK_HOME},
        {"end", tk::VK_END},
    }};
    const std::string lower = Equalized(name);
    for (const auto& [key, code] : kNames)
        if (lower == key) return code;
    // The length limit leaves at most two digits for stoi, so it cannot overflow. "F5" gives n = 5
    // and VK_F1 + 4; "f13" passes the digit test, fails the range and ends as an unknown key.
    if (lower.size() >= 2 && lower.size() <= 3 && lower[0] == 'f' &&
        std::all_of(lower.begin() + 1, lower.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const int n = std::stoi(lower.substr(1));
        if (n >= 1 && n <= 12) return tk::VK_F1 + n - 1;
    }
    // Both "a" and "A" give 65, the code of the capital letter; to type a capital, the caller adds
    // the "shift" modifier.
    if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
        return std::toupper(static_cast<unsigned char>(name[0]));
    throw std::invalid_argument("Tecla desconhecida: '" + name + "'.");
}

// ---- Driver ------------------------------------------------------------------------------

Driver::Driver(Session& session, std::istream& in, Writer out) : session_(session), in_(in), out_(std::move(out)) {}

// The loop has no normal exit: "quit" and the end of the input both leave it through QuitSession.
// On the first turn Flush finds nothing pending and writes nothing.
int Driver::Run() {
    try {
        for (;;) {
            Flush();
            if (!ReadAndRun()) Quit(false);
        }
    } catch (const QuitSession&) {
        // The end of the session: every modal loop has unwound.
    }
    // Closing the main form may open a question. With quitting_ set, that question's modal loop
    // throws from ModalStep instead of reading more input, and the catch below ends the attempt.
    quitting_ = true;
    try {
        if (TfrmPrincipal* main = session_.MainForm()) tk::Application().Dispatch([main] { main->Close(); });
    } catch (const tk::ScriptFailure&) {
        // A question asked while closing cannot be answered any more.
    }
    session_.Shutdown();
    pending_.reset();
    // The answer to "quit" goes out after the teardown, so whoever reads it knows the session has
    // been shut down. An end of input has no command to answer.
    if (quitCommanded_) Write({{"ok", true}});
    return 0;
}

// Leaves by exception, because the caller may be several modal loops deep. The hook runs before
// the throw, while the forms are still up, and is taken out of BeforeQuit first so that it cannot
// run twice.
void Driver::Quit(bool commanded) {
    quitting_ = true;
    quitCommanded_ = commanded;
    if (auto hook = std::exchange(BeforeQuit, nullptr)) hook();
    throw QuitSession();
}

// Runs inside the Execute of the command that opened the modal form. Flush must come first: it
// answers that suspended command, so the client learns of the form before having to send the next
// line.
void Driver::ModalStep() {
    if (quitting_) throw QuitSession();
    Flush();
    if (!ReadAndRun()) Quit(false);
}

// Returns false just for the end of the input. A command that fails is still a command handled:
// its error becomes the answer and the result is true.
bool Driver::ReadAndRun() {
    std::string line;
    do {
        if (!std::getline(in_, line)) return false;
    } while (Blank(line));
    // The local id outlives nested calls. If the command opens a modal form, ModalStep replaces
    // pending_ with later commands, and the comparison after Execute reveals it.
    const std::uint64_t id = ++nextId_;
    pending_ = Pending{id, json(), false, {}};
    std::string name;
    json answer;
    try {
        const json command = json::parse(line);
        if (!command.is_object() || !command.contains("cmd") || !command["cmd"].is_string())
            throw CommandError("Comando inválido: esperava um objeto JSON com \"cmd\".");
        name = command["cmd"].get<std::string>();
        answer = Execute(command);
        answer["ok"] = true;
    } catch (const QuitSession&) {
        // Must travel on to Run; turned into an error answer here, it would leave the session
        // running.
        throw;
    } catch (const json::exception& e) {
        answer = {{"ok", false}, {"error", std::string("Comando inválido: ") + e.what()}};
    } catch (const std::exception& e) {
        answer = {{"ok", false}, {"error", e.what()}};
    }
    // Say command 1 clicks a button that opens a dialog, and command 2 answers the dialog. Command
    // 2 finishes first and stores its answer under id 2. Then command 1 returns, finds id 2
    // pending instead of its own, and adds "click" to the resumed list of command 2.
    if (pending_ && pending_->id == id) {
        pending_->answer = std::move(answer);
        pending_->executed = true;
    } else if (pending_) {
        // This command was suspended under a modal form and answered then; the
        // command that closed that form is answered now that it has finished.
        pending_->resumed.push_back(name);
    }
    return true;
}

// Writes the answer of the pending command, if there is one. A command not yet executed is
// suspended under a modal form, so it gets a plain ok in place of a result. Waiting until the next
// read lets the answer show the state the command left behind, including commands resumed by it.
void Driver::Flush() {
    if (!pending_) return;
    json answer = pending_->executed ? std::move(pending_->answer) : json{{"ok", true}};
    if (!pending_->resumed.empty()) answer["resumed"] = pending_->resumed;
    pending_.reset();
    if (tk::TForm* modal = tk::Screen().ActiveModal()) answer["modal"] = DescribeModal(*modal);
    // A failed command is told about an open modal form but not about the form and focus, which go
    // with successful answers. "focused" is null when the form has no active control.
    if (answer.value("ok", false)) {
        tk::TForm* form = tk::Screen().ActiveModal();
        if (!form) form = tk::Screen().ActiveForm();
        if (form) {
            answer["form"] = form->Name();
            const tk::TWinControl* focused = form->ActiveControl();
            answer["focused"] = focused ? json(focused->Name()) : json(nullptr);
        }
    }
    Write(answer);
}

// The json type sorts its keys, so the answer is copied into an ordered object to put "ok" first:
// {"form":"A","ok":true} goes out as {"ok":true,"form":"A"}. Without indentation the dump stays on
// one line, as the protocol needs, and invalid UTF-8 is replaced instead of throwing.
void Driver::Write(const json& answer) {
    nlohmann::ordered_json out;
    out["ok"] = answer.value("ok", false);
    for (const auto& [key, value] : answer.items())
        if (key != "ok") out[key] = value;
    out_(out.dump(-1, ' ', false, json::error_handler_t::replace));
}

// Records message dialogs and passes over other forms. Text and buttons are copied now because the
// dialog may be gone when "messages" asks for them; the weak pointer tells whether the form
// pointer may still be used.
void Driver::FormShown(tk::TForm& form) {
    auto* dialog = dynamic_cast<tk::TMessageForm*>(&form);
    if (!dialog) return;
    messages_.push_back({dialog,
                         dialog->Alive(),
                         {{"text", dialog->Message()},
                          {"type", TypeName(dialog->DlgType())},
                          {"buttons", dialog->ButtonCaptions()},
                          {"answer", nullptr},
                          {"result", nullptr}}});
}

// Completes the entry opened by FormShown. A null "result" marks an entry still waiting for its
// outcome.
void Driver::FormHidden(tk::TForm& form) {
    for (Message& m : messages_) {
        // The expired test matters as well as the address: a new dialog can be created where a
        // destroyed one was, and the old entry must not take its result.
        if (m.form != &form || m.alive.expired() || !m.entry["result"].is_null()) continue;
        const tk::TModalResult result = form.ModalResult();
        m.entry["result"] = result;
        // The caption is found through the button's modal result and loses its hotkey mark.
        // "answer" stays null when no button carries that result, while "result" keeps the number.
        for (const tk::TButton* b : m.form->Buttons())
            if (b->ModalResult() == result) m.entry["answer"] = tk::StripHotkey(b->Caption());
    }
}

json Driver::Execute(const json& command) {
    const std::string name = command["cmd"].get<std::string>();
    if (name == "open") return Open();
    if (name == "focus") return FocusCommand(command);
    if (name == "type") return TypeCommand(command);
    if (name == "key") return KeyCommand(command);
    if (name == "click") return ClickCommand(command);
    if (name == "grid") return GridCommand(command);
    if (name == "select") return SelectCommand(command);
    if (name == "answer") return AnswerCommand(command);
    if (name == "state") return StateCommand();
    if (name == "dataset") return DataSetCommand(command);
    if (name == "messages") return MessagesCommand();
    // Does not return: the QuitSession it throws passes through ReadAndRun, and Run writes the
    // answer.
    if (name == "quit") Quit(true);
    throw CommandError("Comando desconhecido: '" + name + "'.");
}

// The preparation runs outside Dispatch, so an exception from it reaches ReadAndRun directly and
// becomes the error answer. If the launch waits in a modal form, Flush answers the command before
// the units are read.
json Driver::Open() {
    session_.PrepareReceipt();
    tk::Application().Dispatch([this] { session_.LaunchReceipt(); });
    return {{"units", session_.GetPackage().Units()}};
}

json Driver::FocusCommand(const json& command) {
    const std::string name = Text(command, "control");
    auto& control = Named<tk::TWinControl>(ActiveForm(), name, "um controle que recebe o foco");
    // The order matters: Focus is attempted only once the control is showing and can take the
    // focus, and its own refusal gives the same error.
    if (!control.Showing() || !control.CanFocus() || !tk::Focus(control))
        throw CommandError("O controle '" + name + "' não pode receber o foco agora (invisível ou desabilitado).");
    return json::object();
}

json Driver::TypeCommand(const json& command) {
    const std::string text = Text(command, "text");
    // Called for its check alone: it throws when there is no visible form to type into.
    ActiveForm();
    if (!tk::TypeText(text)) throw CommandError("Nenhum formulário recebe a digitação.");
    return json::object();
}

json Driver::KeyCommand(const json& command) {
    int key = 0;
    try {
        key = KeyCode(Text(command, "key"));
    } catch (const std::invalid_argument& e) {
        throw CommandError(e.what());
    }
    tk::TShiftState shift;
    if (const auto it = command.find("mods"); it != command.end() && !it->is_null()) {
        if (!it->is_array()) throw CommandError("'mods' deve ser uma lista.");
        for (const json& mod : *it) {
            // A modifier that is not a string becomes "" here, matches none of the names and is
            // reported by the error below as it was written in the command.
            const std::string m = mod.is_string() ? Equalized(mod.get<std::string>()) : std::string();
            if (m == "ctrl") shift.Include(tk::ssCtrl);
            else if (m == "shift") shift.Include(tk::ssShift);
            else if (m == "alt") shift.Include(tk::ssAlt);
            else
                throw CommandError("Modificador desconhecido: " + mod.dump() +
                                   " (use \"ctrl\", \"shift\" ou \"alt\").");
        }
    }
    ActiveForm();
    if (!tk::PressKey(key, shift)) throw CommandError("Nenhum formulário recebe a tecla.");
    return json::object();
}

// Accepts menu items as well as controls, which is why the component is looked up without a type.
// The state is checked before the click so that hidden and disabled targets get their own
// messages; a click refused after that is reported separately.
json Driver::ClickCommand(const json& command) {
    const std::string name = Text(command, "control");
    tk::TForm& form = ActiveForm();
    tk::TComponent& component = tk::RequireComponent(form, name);
    if (auto* item = dynamic_cast<tk::TMenuItem*>(&component)) {
        if (item->IsLine() || !item->Usable())
            throw CommandError("O item de menu '" + name + "' está desabilitado ou invisível.");
        if (!tk::ClickMenuItem(*item)) throw CommandError("O item de menu '" + name + "' não recebe cliques agora.");
        return json::object();
    }
    auto* control = dynamic_cast<tk::TControl*>(&component);
    if (!control) throw CommandError("'" + name + "' não é um controle nem um item de menu.");
    if (!control->Showing()) throw CommandError("O controle '" + name + "' não está visível.");
    if (!control->EnabledInChain()) throw CommandError("O controle '" + name + "' está desabilitado.");
    if (!tk::Click(*control)) throw CommandError("O controle '" + name + "' não recebe cliques agora.");
    return json::object();
}

// All arguments are checked before anything moves, so a bad row or column leaves the grid as it
// was. Rows count from 0 in the data set's view, and columns are given by field name.
json Driver::GridCommand(const json& command) {
    const std::string name = Text(command, "control");
    const std::string action = Text(command, "action");
    auto& grid = Named<data::TDBGrid>(ActiveForm(), name, "uma grade");
    if (!grid.Showing() || !grid.EnabledInChain())
        throw CommandError("A grade '" + name + "' não está visível ou está desabilitada.");
    data::TDataSet* ds = grid.DataSet();
    const std::optional<int> row = OptionalInt(command, "row");
    std::optional<int> column;
    if (const auto it = command.find("column"); it != command.end() && !it->is_null()) {
        if (!it->is_string()) throw CommandError("'column' deve ser o nome do campo.");
        column = ColumnOf(grid, it->get<std::string>());
    }
    // A grid without an open data set has 0 rows, so any "row" given is refused below.
    const int rows = ds && ds->Active() ? ds->ViewCount() : 0;
    if (row && (*row < 0 || *row >= rows))
        throw CommandError("Linha " + std::to_string(*row) + " fora da grade '" + name + "' (" + std::to_string(rows) +
                           " linhas).");

    // Moves to the cell as the arrow keys would: the row through the record
    // set (posting an edit), the column with its exit and enter handlers.
    auto select = [&] {
        if (!tk::Focus(grid)) throw CommandError("A grade '" + name + "' não pode receber o foco agora.");
        // MoveBy takes a distance: from row 2 to row 5 it moves by 3, from row 5 to row 2 by -3.
        // When the grid is already on the row or column, no move is made.
        if (row && ds && ds->ViewIndex() != *row)
            tk::Application().Dispatch([ds, &row] { ds->MoveBy(*row - ds->ViewIndex()); });
        if (column && grid.SelectedIndex() != *column)
            tk::Application().Dispatch([&grid, &column] { grid.MoveToColumn(*column); });
    };

    if (action == "select") {
        select();
    } else if (action == "cell_click") {
        // Without "row" or "column" the click goes to the current cell. The -1 stands for a grid
        // with no open data set and leads to the error below.
        const int r = row ? *row : (ds && ds->Active() ? ds->ViewIndex() : -1);
        const int c = column ? *column : grid.SelectedIndex();
        if (r < 0) throw CommandError("A grade '" + name + "' não tem linhas.");
        if (!data::ClickCell(grid, r, c)) throw CommandError("A grade '" + name + "' não recebe cliques agora.");
    } else if (action == "title_click") {
        if (!column) throw CommandError("'title_click' precisa de 'column'.");
        if (!data::ClickTitle(grid, *column)) throw CommandError("A grade '" + name + "' não recebe cliques agora.");
    } else if (action == "edit_button") {
        // The selection has to move first, since the button test is about the selected cell. With
        // neither row nor column given, the current cell is used and the focus is not touched.
        if (row || column) select();
        if (!grid.ShowsEditButton())
            throw CommandError("A célula selecionada da grade '" + name + "' não mostra o botão.");
        if (!data::ClickEditButton(grid)) throw CommandError("A grade '" + name + "' não recebe cliques agora.");
    } else {
        throw CommandError("Ação de grade desconhecida: '" + action +
                           "' (use select, cell_click, title_click ou edit_button).");
    }
    return json::object();
}

json Driver::SelectCommand(const json& command) {
    const std::string name = Text(command, "control");
    auto& combo = Named<tk::TComboBox>(ActiveForm(), name, "uma caixa de combinação");
    const std::optional<int> index = OptionalInt(command, "index");
    if (!index) throw CommandError("O comando 'select' precisa de 'index'.");
    // Converted to int so that the comparison with a negative index is a signed one. An empty list
    // refuses all indexes.
    const int count = static_cast<int>(combo.Items().size());
    if (*index < 0 || *index >= count)
        throw CommandError("Item " + std::to_string(*index) + " fora da lista de '" + name + "' (" +
                           std::to_string(count) + " itens).");
    if (!combo.Showing() || !combo.EnabledInChain())
        throw CommandError("O controle '" + name + "' não está visível ou está desabilitado.");
    if (!tk::SelectComboItem(combo, *index)) throw CommandError("O controle '" + name + "' não recebe entrada agora.");
    return json::object();
}

// Works on the topmost modal form and requires it to be a message dialog. When the click closes
// the dialog, its modal loop ends after this command returns, and the suspended command then
// resumes.
json Driver::AnswerCommand(const json& command) {
    const std::string caption = Text(command, "button");
    auto* dialog = dynamic_cast<tk::TMessageForm*>(tk::Screen().ActiveModal());
    if (!dialog) throw CommandError("Nenhuma mensagem aberta.");
    tk::TButton* button = dialog->FindButton(caption);
    if (!button) {
        std::string known;
        // Lists the captions joined by commas, so a client that guessed wrong can see the choices.
        for (const std::string& c : dialog->ButtonCaptions()) known += (known.empty() ? "" : ", ") + c;
        throw CommandError("A mensagem não tem o botão '" + caption + "' (botões: " + known + ").");
    }
    if (!tk::Click(*button)) throw CommandError("O botão '" + caption + "' não recebe cliques agora.");
    return json::object();
}

// Describes the visible forms, but the controls of just the active one; "active" is null when
// there is no such form.
json Driver::StateCommand() {
    json forms = json::array();
    for (const tk::TForm* form : tk::Screen().Forms())
        if (form->Visible()) forms.push_back(DescribeForm(*form));
    tk::TForm* active = tk::Screen().ActiveModal();
    if (!active) active = tk::Screen().ActiveForm();
    return {{"forms", std::move(forms)},
            {"active", active ? DescribeControls(*active) : json(nullptr)},
            {"cursor", CursorName(tk::Screen().Cursor())}};
}

// Without "form" the active form is searched. A form given by name may also be hidden.
json Driver::DataSetCommand(const json& command) {
    const std::string name = Text(command, "name");
    tk::TForm* form = nullptr;
    if (const auto it = command.find("form"); it != command.end() && !it->is_null()) {
        const std::string wanted = Text(command, "form");
        // The first form with the name is kept unless a later one is visible. With a hidden form
        // followed by a visible one of the same name, the visible one is chosen; in the opposite
        // order the first stays.
        for (tk::TForm* f : tk::Screen().Forms())
            if (Equalized(f->Name()) == Equalized(wanted) && (!form || f->Visible())) form = f;
        if (!form) throw CommandError("Formulário '" + wanted + "' não encontrado.");
    } else {
        form = &ActiveForm();
    }
    data::TDataSet* ds = FindDataSet(*form, name);
    if (!ds) throw CommandError("O formulário '" + form->Name() + "' não mostra o registro '" + name + "'.");
    return DescribeDataSet(*ds);
}

// Hands over the recorded messages and empties the list, so an entry is reported once.
json Driver::MessagesCommand() {
    json list = json::array();
    for (Message& m : messages_) {
        json entry = std::move(m.entry);
        // The alive test must come before the form is used, as the pointer may refer to a
        // destroyed dialog.
        entry["open"] = !m.alive.expired() && m.form->Visible();
        list.push_back(std::move(entry));
    }
    messages_.clear();
    return {{"messages", std::move(list)}};
}

// ---- DriverPlatform ----------------------------------------------------------------------

void DriverPlatform::RunModal(tk::TForm&, const std::function<bool()>& done) {
    while (!done()) driver_.ModalStep();
}

// The base class shows the form first, so the driver records a dialog that is already up.
void DriverPlatform::ShowForm(tk::TForm& form) {
    tk::HeadlessPlatform::ShowForm(form);
    driver_.FormShown(form);
}

// The driver is told after the form is hidden and reads the modal result from it, so the form must
// still exist at this point.
void DriverPlatform::HideForm(tk::TForm& form) {
    tk::HeadlessPlatform::HideForm(form);
    driver_.FormHidden(form);
}

}  // namespace shell
