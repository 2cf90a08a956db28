#pragma once
// A screen's message table: rows of a key, a bar and a text, looked up by key
// without regard to letter case.
#include "tk/Component.h"
#include "tk/Dialogs.h"
#include "tk/Exceptions.h"

#include <string>
#include <string_view>
#include <vector>

namespace host {

struct TMessageRow {
    std::string Key;
    std::string Bar;   // short form of the message; the dialog's title when set
    std::string Text;  // the message
};

// A key that the table has no row for.
class EMessageNotFound : public tk::Exception {
public:
    using tk::Exception::Exception;
};

class TMessages : public tk::TComponent {
public:
    std::string_view ClassName() const override { return "TMessages"; }

    // Adds a row, or replaces the row of the same key (any letter case).
    void Add(std::string key, std::string text, std::string bar = {});
    void SetRows(std::vector<TMessageRow> rows);
    const std::vector<TMessageRow>& Rows() const { return rows_; }
    void Clear() { rows_.clear(); }

    // The row of `key` (letter case ignored), or nullptr.
    const TMessageRow* Find(std::string_view key) const;
    bool Exists(std::string_view key) const { return Find(key) != nullptr; }

    // The text of `key`. A key without a row throws EMessageNotFound, whose
    // message names the key and the table, so a missing row never shows as an
    // empty message.
    std::string Msg(std::string_view key) const;

    // Shows the text of `key` in a message dialog and returns the modal answer:
    // mrOk 1, mrCancel 2, mrAbort 3, mrRetry 4, mrIgnore 5, mrYes 6, mrNo 7,
    // mrAll 8, mrNoToAll 9, mrYesToAll 10 (mrCancel when closed without a button).
    // `defaultAnswer` names the button Enter presses (mrNone: the dialog's own
    // choice); a question whose Yes throws work away defaults to mrNo.
    int ShowMsg(std::string_view key, tk::TMsgDlgType type, tk::TMsgDlgButtons buttons, int helpContext,
                tk::TModalResult defaultAnswer = tk::mrNone) const;

private:
    std::vector<TMessageRow> rows_;
};

}  // namespace host
