#pragma once
// The model as JSON for the automation driver: forms, controls, grids,
// record sets, the screen cursor.
#include <nlohmann/json.hpp>
#include <string>

#include "data/DataSet.h"
#include "tk/Forms.h"

namespace shell {

// Name, class, caption, modal, active.
nlohmann::json DescribeForm(const tk::TForm& form);
// A modal form as a command's answer tells it: name, class, caption, the
// dialog's text and its buttons (captions of a message dialog, names of the
// usable buttons of another form).
nlohmann::json DescribeModal(tk::TForm& form);
// Every control of the form, in tab order of their containers: name,
// class, parent, text, enabled, visible, focused, and by kind: edit text
// and mask, combo items and index, grid columns, rows, current row and
// column; the form's menu entries.
nlohmann::json DescribeControls(tk::TForm& form);
// The record set: state, fields, rows (as the grid counts them), current
// row, change count.
nlohmann::json DescribeDataSet(data::TDataSet& ds);
// The record set named `name` (any case) that a host form registered
// (host::TDataSetRegistry), or else that the form shows or searches through
// its data-aware controls; nullptr when none.
data::TDataSet* FindDataSet(tk::TForm& form, const std::string& name);
nlohmann::json ToJson(const data::Value& value);
std::string CursorName(tk::TCursor cursor);

}  // namespace shell
