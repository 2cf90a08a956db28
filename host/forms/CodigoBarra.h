#pragma once
// The bar-code entry: a small modal form where a scanner (which types the
// code and Enter) or the keyboard gives a product code for a field.
#include "host/services/DBGeral.h"

#include "data/Field.h"
#include "tk/Forms.h"

#include <string>
#include <string_view>

namespace Codibarra {

// Names of the entry form and its edit, for automation and tests.
inline constexpr const char* kFormName = "frmCodigoBarra";
inline constexpr const char* kEditName = "edtCodigoBarra";

inline constexpr const char* kMsgDigitoInvalido = "Código de barras inválido (dígito verificador).";
inline constexpr const char* kMsgNaoCadastrado = "Produto não cadastrado.";

// Opens the entry near `control` (may be nullptr). Enter accepts the code
// typed; Escape, the cancel button, closing the form or an empty (blank) code
// leave the field as it was. The code accepted, without surrounding blanks,
// becomes a product code (CodigoProduto, on `module`'s company database) that
// is written into `field` (its data set is put in edit state when browsing),
// which runs the field's validation: a refused barcode or a failing
// validation keeps the old value and its failure goes on to the caller.
void CodigoBarra(data::TField& field, tk::TWinControl* control, host::TdtmDBGeral& module = host::dtmDBGeral());

// What the entry makes of a code typed or scanned, in this order:
// 1. a product tree code with or without the literals of its picture
//    (Halvora::DBPict(0)): "0101000001" and "01.01000001" give "01.01.000001";
// 2. a GTIN (8, 12, 13 or 14 digits: EAN-8, UPC-A, EAN-13, GTIN-14): a wrong
//    check digit is refused with kMsgDigitoInvalido; a right one gives the
//    tree code of the product that carries it in the company's barcode table
//    (CODBARPROD), and one that no product carries is refused with
//    kMsgNaoCadastrado (each refusal shown and abandoned: tk::EAbort);
// 3. any other text as it is, for the field's validation to judge.
std::string CodigoProduto(const std::string& typed, host::TdtmDBGeral& module = host::dtmDBGeral());

// The tree code typed with any of its picture's literals, or none, in the
// form the product table keeps; any other text unchanged.
std::string WithTreeMask(const std::string& code);

// True for the digits of a GTIN of 8, 12, 13 or 14 digits whose last digit is
// the check digit of the others (weights 3 and 1 alternating from the right).
bool GtinValido(std::string_view code);

}  // namespace Codibarra
