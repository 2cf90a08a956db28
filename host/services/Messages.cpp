/*
 * Keeps message rows in insertion order and searches them linearly by key. Both ways of filling
 * the table go through Add, which keeps keys unique, and showing a message starts from the same
 * lookup.
 */
#include "host/services/Messages.h"

#include "base/Text.h"

#include <algorithm>
#include <cctype>

namespace host {
// A replaced row keeps its position but loses its old bar: adding "A1" with a bar and then "a1"
// without one leaves a single row, keyed "a1", with no bar.
void TMessages::Add(std::string key, std::string text, std::string bar) {
    TMessageRow row{std::move(key), std::move(bar), std::move(text)};
    const auto it = std::find_if(rows_.begin(), rows_.end(),
                                 [&](const TMessageRow& r) { return base::EqualsNoCase(r.Key, row.Key); });
    if (it != rows_.end()) {
        *it = std::move(row);
    } else {
        rows_.push_back(std::move(row));
    }
}

void TMessages::SetRows(std::vector<TMessageRow> rows) {
    rows_.clear();
    for (auto& r : rows) Add(std::move(r.Key), std::move(r.Text), std::move(r.Bar));
}

// The pointer leads into the table's own storage, so it must not be kept across Add, SetRows or
// Clear.
const TMessageRow* TMessages::Find(std::string_view key) const {
    const auto it =
        std::find_if(rows_.begin(), rows_.end(), [&](const TMessageRow& r) { return base::EqualsNoCase(r.Key, key); });
    return it == rows_.end() ? nullptr : &*it;
}

std::string TMessages::Msg(std::string_view key) const {
    if (const TMessageRow* row = Find(key)) return row->Text;
    throw EMessageNotFound("A mensagem '" + std::string(key) + "' não existe na tabela '" + Name() + "'.");
}

int TMessages::ShowMsg(std::string_view key, tk::TMsgDlgType type, tk::TMsgDlgButtons buttons, int helpContext,
                       tk::TModalResult defaultAnswer) const {
    // Looked up first, so an unknown key throws before any dialog is created.
    const std::string text = Msg(key);
    auto form = tk::MakeUnowned<tk::TMessageForm>("MessageDlg", text, type, buttons, helpContext);
    if (defaultAnswer != tk::mrNone) form->SetDefaultAnswer(defaultAnswer);
    if (const TMessageRow* row = Find(key); row != nullptr && !row->Bar.empty()) form->SetCaption(row->Bar);
    return form->ShowModal();
}

}  // namespace host
