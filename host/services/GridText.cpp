#include "host/services/GridText.h"

#include "data/DataSet.h"

#include <algorithm>
#include <cctype>

namespace Consiste {
namespace {

bool sameName(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

int IndiceCol(const data::TDBGrid& grid, std::string_view fieldName) {
    const auto& columns = grid.Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        if (sameName(columns.Items(i).FieldName(), fieldName)) return i;
    }
    return -1;
}

std::string GridText(const data::TDBGrid& grid, std::string_view fieldName, bool editText) {
    const data::TDataSet* set = grid.DataSet();
    if (set == nullptr || !set->Active() || set->IsEmpty()) return {};
    const data::TField* field = set->FindField(fieldName);
    if (field == nullptr) return {};
    const data::TColumn* selected = grid.SelectedColumn();
    if (grid.EditorMode() && selected != nullptr && sameName(selected->FieldName(), fieldName))
        return grid.EditorText();
    return editText ? field->Text() : field->DisplayText();
}

}  // namespace Consiste
