/*
 * Finds grid columns by field name and reads the current row's text, preferring what the user is
 * typing over what the data set holds.
 */
#include "host/services/GridText.h"

#include "base/Text.h"

#include "data/DataSet.h"

#include <algorithm>
#include <cctype>

namespace Consiste {
int IndiceCol(const data::TDBGrid& grid, std::string_view fieldName) {
    const auto& columns = grid.Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        if (base::EqualsNoCase(columns.Items(i).FieldName(), fieldName)) return i;
    }
    return -1;
}

std::string GridText(const data::TDBGrid& grid, std::string_view fieldName, bool editText) {
    const data::TDataSet* set = grid.DataSet();
    if (set == nullptr || !set->Active() || set->IsEmpty()) return {};
    const data::TField* field = set->FindField(fieldName);
    if (field == nullptr) return {};
    const data::TColumn* selected = grid.SelectedColumn();
    // An open editor may hold text not yet in the field, so it wins whatever `editText` says; an
    // editor on another column is ignored.
    if (grid.EditorMode() && selected != nullptr && base::EqualsNoCase(selected->FieldName(), fieldName))
        return grid.EditorText();
    return editText ? field->Text() : field->DisplayText();
}

}  // namespace Consiste
