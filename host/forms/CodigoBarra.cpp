/*
 * Takes a typed or scanned code, turns it into a product code and writes it into a field.
 * CodigoBarra shows the form, trims the answer and hands it to CodigoProduto, which tries the tree
 * picture first and treats the text as a barcode only if that changes nothing. A barcode must pass
 * its check digit before the company database is asked for its product. A refusal leaves by way of
 * MensErro before the data set or the field is touched.
 */
#include "host/forms/CodigoBarra.h"

#include "base/Text.h"

#include "host/services/Consiste.h"
#include "host/services/Halvora.h"

#include "data/DataSet.h"
#include "tk/Mask.h"
#include "tk/StdCtrls.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace Codibarra {
namespace {

std::string trimmed(const std::string& s) { return std::string(base::Trim(s, " \t\r\n")); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) { return std::all_of(text.begin(), text.end(), IsDigit); }

bool GtinLength(std::size_t length) { return length == 8 || length == 12 || length == 13 || length == 14; }

// The tree code of the product that carries `barcode`, or "" when none does.
std::string TreeCodeOfBarcode(const std::string& barcode, host::TdtmDBGeral& module) {
    host::TADOIBQuery query(module);
    query.AddField("CDARVPROD", data::ftString, 20);
    query.SetAllSQL({"SELECT P.CDARVPROD", "FROM CODBARPROD B", "JOIN PRODUTO P ON P.CDPRODUTO = B.CDPRODUTO",
                     "WHERE B.CDBARRA = :P_CDBARRA"});
    query.ParamByName("P_CDBARRA").SetAsString(barcode);
    query.Open();
    return query.IsEmpty() ? std::string() : query.FieldByName("CDARVPROD").AsString();
}

}  // namespace

bool GtinValido(std::string_view code) {
    if (!GtinLength(code.size()) || !AllDigits(code)) return false;
    // Weights 3 and 1 alternate from the digit left of the check digit.
    int sum = 0;
    // For "12345670" the digits 7 6 5 4 3 2 1 weigh 21 + 6 + 15 + 4 + 9 + 2 + 3 = 60. The outer %
    // 10 below then turns 10 - 0 into 0, the last digit.
    for (std::size_t k = 1; k < code.size(); ++k) sum += (code[code.size() - 1 - k] - '0') * (k % 2 == 1 ? 3 : 1);
    return (10 - sum % 10) % 10 == code.back() - '0';
}

std::string WithTreeMask(const std::string& code) {
    const tk::EditMask mask(Halvora::DBPict(0));
    const std::vector<tk::MaskSlot>& slots = mask.Slots();
    const auto isLiteral = [&slots](char c) {
        return std::any_of(slots.begin(), slots.end(), [c](const tk::MaskSlot& slot) {
            return slot.literal && slot.ch == static_cast<unsigned char>(c);
        });
    };
    std::string digits;
    // Literals are dropped wherever they stand, so a code with misplaced or missing dots is still
    // recognised by its digits.
    std::copy_if(code.begin(), code.end(), std::back_inserter(digits), [&](char c) { return !isLiteral(c); });
    const auto positions = std::count_if(slots.begin(), slots.end(), [](const tk::MaskSlot& s) { return !s.literal; });
    // The digits must fill the picture exactly. A 13-digit barcode has too many for a ten-digit
    // tree code and goes back as typed.
    if (static_cast<std::ptrdiff_t>(digits.size()) != positions || !AllDigits(digits)) return code;
    return tk::FormatMaskText(mask.Source(), digits);
}

std::string CodigoProduto(const std::string& typed, host::TdtmDBGeral& module) {
    const std::string tree = WithTreeMask(typed);
    // A changed text was a tree code. One typed in full, "01.01.000001", comes back equal and has
    // 12 characters, the length of a GTIN; its dots fail AllDigits, so it is returned here too.
    if (tree != typed || !GtinLength(typed.size()) || !AllDigits(typed)) return tree;
    // With true as its second argument MensErro raises tk::EAbort, so the lookup below sees only
    // barcodes with a right check digit.
    if (!GtinValido(typed)) Consiste::MensErro(kMsgDigitoInvalido, true);
    std::string found = TreeCodeOfBarcode(typed, module);
    if (found.empty()) Consiste::MensErro(kMsgNaoCadastrado, true);
    return found;
}

namespace {

class TfrmCodigoBarra : public tk::TForm {
public:
    TfrmCodigoBarra() {
        SetCaption("Código de Barras");
        SetBorderStyle(tk::bsDialog);
        SetPosition(tk::poMainFormCenter);
        SetBounds(0, 0, 300, 104);
        auto* label = Create<tk::TLabel>("lblCodigoBarra");
        label->SetParent(this);
        label->SetBounds(12, 10, 276, 16);
        label->SetCaption("Código do produto");
        edit_ = Create<tk::TEdit>(kEditName);
        edit_->SetParent(this);
        edit_->SetBounds(12, 28, 276, 22);
        edit_->SetTabOrder(0);
        auto* ok = Create<tk::TButton>("btnOK");
        ok->SetParent(this);
        ok->SetBounds(132, 64, 75, 25);
        ok->SetCaption("OK");
        ok->SetModalResult(tk::mrOk);
        // Enter presses the default button, so the Enter a scanner sends after the code accepts it
        // without a click.
        ok->SetDefault(true);
        ok->SetTabOrder(1);
        auto* cancel = Create<tk::TButton>("btnCancelar");
        cancel->SetParent(this);
        cancel->SetBounds(213, 64, 75, 25);
        cancel->SetCaption("Cancelar");
        cancel->SetModalResult(tk::mrCancel);
        cancel->SetCancel(true);
        cancel->SetTabOrder(2);
        SetActiveControl(edit_);
    }
    std::string_view ClassName() const override { return "TfrmCodigoBarra"; }
    tk::TEdit& Edit() const { return *edit_; }

private:
    tk::TEdit* edit_ = nullptr;
};

}  // namespace

void CodigoBarra(data::TField& field, tk::TWinControl* control, host::TdtmDBGeral& module) {
    auto form = tk::MakeUnowned<TfrmCodigoBarra>(kFormName);
    if (field.Size() > 0) form->Edit().SetMaxLength(field.Size());
    if (tk::TForm* owner = control != nullptr ? control->ParentForm() : nullptr) {
        form->SetBounds(owner->Left() + control->Left(), owner->Top() + control->Top(), form->Width(), form->Height());
    }
    if (form->ShowModal() != tk::mrOk) return;
    const std::string typed = trimmed(form->Edit().Text());
    if (typed.empty()) return;
    // Worked out before the data set enters edit state, so a refused barcode leaves a browsing
    // data set browsing.
    const std::string code = CodigoProduto(typed, module);
    data::TDataSet& set = field.DataSet();
    if (set.State() == data::dsBrowse) set.Edit();
    field.SetAsString(code);
}

}  // namespace Codibarra
