#pragma once
// The bar-code entry: a small modal form where a scanner (which types the
// code and Enter) or the keyboard gives a product code for a field.
#include "data/Field.h"
#include "tk/Forms.h"

namespace Codibarra {

// Names of the entry form and its edit, for automation and tests.
inline constexpr const char* kFormName = "frmCodigoBarra";
inline constexpr const char* kEditName = "edtCodigoBarra";

// Opens the entry near `control` (may be nullptr). Enter accepts the code
// typed; Escape, the cancel button, closing the form or an empty (blank) code
// leave the field as it was. An accepted code, without surrounding blanks, is
// written into `field` (its data set is put in edit state when browsing),
// which runs the field's validation: a failing validation keeps the old value
// and its failure goes on to the caller.
void CodigoBarra(data::TField& field, tk::TWinControl* control);

}  // namespace Codibarra
