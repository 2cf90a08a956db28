#pragma once
// The bar-code entry: a small modal form where a scanner (which types the
// code and Enter) or the keyboard gives a product code for a field.
#include "data/Field.h"
#include "tk/Forms.h"

#include <string>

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
// A product tree code is taken with or without the literals of its picture
// (Halvora::DBPict(0)): "0101000001", "01.01.000001" and "01.01000001" are
// all written as "01.01.000001".
void CodigoBarra(data::TField& field, tk::TWinControl* control);

// A text that is the digits of a tree code, with any of the picture's
// literals, in the form the product table keeps; any other text unchanged.
std::string WithTreeMask(const std::string& code);

}  // namespace Codibarra
