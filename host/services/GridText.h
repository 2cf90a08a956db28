#pragma once
// The validation utilities' grid helpers: find a field's column and read what
// the grid shows for it in the current row.
#include "data/controls/DBGrid.h"

#include <string>
#include <string_view>

namespace Consiste {

// The index (into grid.Columns()) of the first column showing the field
// `fieldName` (letter case ignored); -1 when no column shows it.
int IndiceCol(const data::TDBGrid& grid, std::string_view fieldName);

// The text of the field in the grid's current row. With `editText` false:
// what the cell shows, that is the in-place editor's text while the editor is
// open on that field's column, else the field's display text. With it true:
// the editor's text, else the field's text for editing. A field that the
// grid's data set lacks, or a closed or empty set, gives "".
std::string GridText(const data::TDBGrid& grid, std::string_view fieldName, bool editText = false);

}  // namespace Consiste
