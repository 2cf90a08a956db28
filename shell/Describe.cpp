/*
 * Reads the live state of forms, controls, menus and record sets into JSON, and finds a record set
 * by name. DescribeControls walks the control tree with AddControl and the menu tree with AddMenu.
 * Both write a flat array in which an entry names its parent, and a grid's entry also takes the
 * keys made by DescribeGrid. Grid and record set rows are read inside the callback of WithViewRow,
 * because the field accessors take no row number. FindDataSet asks the form's own registry before
 * it searches the data sources of the components.
 */
#include "shell/Describe.h"

#include <functional>
#include <vector>

#include "data/ClientDataSet.h"
#include "data/controls/DBCtrls.h"
#include "data/controls/DBGrid.h"
#include "host/forms/DataSets.h"
#include "host/search/BtnPesquisa.h"
#include "tk/Dialogs.h"
#include "tk/ExtCtrls.h"
#include "tk/MaskEdit.h"
#include "tk/Menus.h"
#include "tk/StdCtrls.h"
#include "tk/Utf8.h"

namespace shell {

using nlohmann::json;

namespace {

// dsInactive leaves the switch for the final return, so a value outside the enumeration also reads
// "inactive". Without a default label, a compiler can warn about a state added later.
const char* StateName(data::TDataSetState state) {
    switch (state) {
        case data::dsBrowse: return "browse";
        case data::dsEdit: return "edit";
        case data::dsInsert: return "insert";
        case data::dsInactive: break;
    }
    return "inactive";
}

const char* ButtonStyleName(data::TColumnButtonStyle style) {
    switch (style) {
        case data::cbsEllipsis: return "ellipsis";
        case data::cbsNone: return "none";
        case data::cbsAuto: break;
    }
    return "auto";
}

// Hidden columns are listed too, with their flag, and each row has one cell per column in the same
// order, so rows[r][c] belongs to columns[c]. Without an active record set behind an enabled
// source, the rows stay empty and "row" is -1.
json DescribeGrid(data::TDBGrid& grid) {
    json columns = json::array();
    for (int c = 0; c < grid.Columns().Count(); ++c) {
        const data::TColumn& column = grid.Columns()[c];
        columns.push_back({{"field", column.FieldName()},
                           {"title", column.Title().Caption()},
                           {"button", ButtonStyleName(column.ButtonStyle())},
                           {"visible", column.Visible()},
                           {"readOnly", column.ReadOnly()}});
    }
    json rows = json::array();
    data::TDataSet* ds = grid.DataSet();
    int current = -1;
    if (ds && ds->Active() && grid.DataSource() && grid.DataSource()->Enabled()) {
        current = ds->ViewIndex();
        for (int r = 0; r < ds->ViewCount(); ++r) {
            json row = json::array();
            // The column's field has no row argument, so its text must be read while this callback
            // runs for row r.
            ds->WithViewRow(r, [&] {
                for (int c = 0; c < grid.Columns().Count(); ++c) {
                    const data::TColumn& column = grid.Columns()[c];
                    // The cell being edited shows what is in the editor instead of the field's
                    // text. With current row 2 and selected column 1, only rows[2][1] comes from
                    // EditorText.
                    if (grid.EditorMode() && r == current && c == grid.SelectedIndex())
                        row.push_back(grid.EditorText());
                    else row.push_back(column.Field() ? column.Field()->DisplayText() : std::string());
                }
            });
            rows.push_back(std::move(row));
        }
    }
    const data::TColumn* selected = grid.SelectedColumn();
    return {{"columns", std::move(columns)},
            {"rows", std::move(rows)},
            {"row", current},
            {"column", selected ? json(selected->FieldName()) : json(nullptr)},
            {"editing", grid.EditorMode()},
            {"editButton", grid.ShowsEditButton()}};
}

// Adds the control and then its descendants, so a parent stands before its children in the array.
// The early return for a focus stop leaves out its children as well.
void AddControl(json& out, tk::TControl& control) {
    // A speed button's place in the tab order is the button itself.
    if (dynamic_cast<tk::TFocusStop*>(&control)) return;
    json entry = {{"name", control.Name()},
                  {"class", std::string(control.ClassName())},
                  {"parent", control.Parent() ? control.Parent()->Name() : std::string()},
                  {"text", control.Text()},
                  {"enabled", control.EnabledInChain()},
                  {"visible", control.Showing()},
                  {"focused", false}};
    // Optional keys such as "hint", "mask" or "items" are absent when they do not apply, so a
    // reader must test for them.
    if (!control.Hint().empty()) entry["hint"] = control.Hint();
    if (auto* win = dynamic_cast<tk::TWinControl*>(&control)) entry["focused"] = win->Focused();
    if (auto* speed = dynamic_cast<tk::TSpeedButton*>(&control)) entry["focused"] = speed->Focused();
    // A mask edit without a mask gets neither key. With one, "text" stays in the entry beside
    // "editText".
    if (auto* masked = dynamic_cast<tk::TMaskEdit*>(&control); masked && masked->IsMasked()) {
        entry["editText"] = masked->EditText();
        entry["mask"] = masked->EditMaskText();
    }
    if (auto* combo = dynamic_cast<tk::TComboBox*>(&control)) {
        entry["items"] = combo->Items();
        entry["index"] = combo->ItemIndex();
    }
    if (auto* pages = dynamic_cast<tk::TPageControl*>(&control))
        entry["activePage"] = pages->ActivePage() ? pages->ActivePage()->Name() : std::string();
    // update would overwrite equal keys. The grid's keys ("columns", "rows", "row", "column",
    // "editing", "editButton") must stay distinct from the common ones above.
    if (auto* grid = dynamic_cast<data::TDBGrid*>(&control)) entry.update(DescribeGrid(*grid));
    out.push_back(std::move(entry));
    if (auto* win = dynamic_cast<tk::TWinControl*>(&control))
        for (tk::TControl* child : win->ControlList()) AddControl(out, *child);
}

// Adds the items below `parent`, depth first. The parent name is left empty when `parent` has no
// parent itself, which marks the top level: mnuArquivo of the main window reports "", and mnuSair
// below it reports "mnuArquivo".
void AddMenu(json& out, const tk::TMenuItem& parent) {
    for (std::size_t i = 0; i < parent.Count(); ++i) {
        const tk::TMenuItem& item = *parent.Items(i);
        json entry = {{"name", item.Name()},
                      {"caption", item.Caption()},
                      {"parent", parent.Parent() ? parent.Name() : std::string()},
                      {"enabled", item.Enabled()},
                      {"visible", item.Visible()}};
        // A shortcut of 0 means that the item has none, and the key is left out.
        if (item.ShortCut() != 0) entry["shortcut"] = tk::ShortCutToText(item.ShortCut());
        out.push_back(std::move(entry));
        AddMenu(out, item);
    }
}

// Every button of the form that a click can reach.
void UsableButtons(const tk::TWinControl& container, json& out) {
    // Containers are entered even when hidden or disabled, since the test is made on each button
    // and not on the way down.
    for (tk::TControl* c : container.ControlList()) {
        const bool button = dynamic_cast<tk::TButton*>(c) || dynamic_cast<tk::TSpeedButton*>(c);
        if (button && c->Showing() && c->EnabledInChain()) out.push_back(c->Name());
        if (auto* win = dynamic_cast<tk::TWinControl*>(c)) UsableButtons(*win, out);
    }
}

// Visits everything owned below `owner`, depth first, but not `owner` itself. The walk goes by
// index, so a visitor must not add or remove components. It cannot be stopped early either; a
// visitor that is done has to ignore the remaining calls.
void ForEachComponent(tk::TComponent& owner, const std::function<void(tk::TComponent&)>& visit) {
    for (std::size_t i = 0; i < owner.ComponentCount(); ++i) {
        tk::TComponent& c = *owner.Components(i);
        visit(c);
        ForEachComponent(c, visit);
    }
}

// Gives nullptr for other kinds of component, and the result may be null for these kinds too. A
// new data-aware control needs a line here before FindDataSet can find record sets through it.
data::TDataSource* SourceOf(tk::TComponent& c) {
    if (auto* grid = dynamic_cast<data::TDBGrid*>(&c)) return grid->DataSource();
    if (auto* text = dynamic_cast<data::TDBText*>(&c)) return text->DataSource();
    if (auto* nav = dynamic_cast<data::TDBNavigator*>(&c)) return nav->DataSource();
    if (auto* search = dynamic_cast<host::TBtnPesquisa*>(&c)) return search->DataSource();
    return nullptr;
}

}  // namespace

// A date becomes an ISO string and so looks like any other string in the JSON; the "type" that
// DescribeDataSet gives for the field tells them apart.
json ToJson(const data::Value& value) {
    switch (value.GetKind()) {
        case data::Value::Kind::Null: return nullptr;
        case data::Value::Kind::Boolean: return value.Bool();
        case data::Value::Kind::Integer: return value.Int();
        case data::Value::Kind::Float: return value.Float();
        case data::Value::Kind::String: return value.Str();
        case data::Value::Kind::DateTime: return value.Date().ToIso();
    }
    return nullptr;
}

// A cursor without a name here comes out as its number in decimal, so it can still be told from
// the others.
std::string CursorName(tk::TCursor cursor) {
    switch (cursor) {
        case tk::crDefault: return "default";
        case tk::crArrow: return "arrow";
        case tk::crIBeam: return "ibeam";
        case tk::crHourGlass: return "hourglass";
        case tk::crHSplit: return "hsplit";
        case tk::crVSplit: return "vsplit";
        case tk::crHandPoint: return "handpoint";
        default: return std::to_string(cursor);
    }
}

json DescribeForm(const tk::TForm& form) {
    return {{"name", form.Name()},
            {"class", std::string(form.ClassName())},
            {"caption", form.Caption()},
            {"modal", form.Modal()},
            {"active", tk::Screen().ActiveForm() == &form}};
}

// Both branches set "text" and "buttons", so the answer has the same keys for either kind of form.
json DescribeModal(tk::TForm& form) {
    json out = {{"name", form.Name()}, {"class", std::string(form.ClassName())}, {"caption", form.Caption()}};
    if (auto* dialog = dynamic_cast<tk::TMessageForm*>(&form)) {
        out["text"] = dialog->Message();
        out["buttons"] = dialog->ButtonCaptions();
    } else {
        json buttons = json::array();
        UsableButtons(form, buttons);
        out["text"] = "";
        out["buttons"] = std::move(buttons);
    }
    return out;
}

// The form is not an entry of "controls"; its own values come from DescribeForm at the top level.
// A form without a main menu gives an empty "menu" array.
json DescribeControls(tk::TForm& form) {
    json controls = json::array();
    for (tk::TControl* c : form.ControlList()) AddControl(controls, *c);
    json menu = json::array();
    if (const tk::TMainMenu* m = form.Menu()) AddMenu(menu, m->Items());
    json out = DescribeForm(form);
    out["controls"] = std::move(controls);
    out["menu"] = std::move(menu);
    return out;
}

// The fields are listed even when the record set is closed; then "rows" is empty and "row" is -1.
// Cells hold typed values through ToJson, where DescribeGrid gives display text.
json DescribeDataSet(data::TDataSet& ds) {
    json fields = json::array();
    for (const data::TField* f : ds.Fields())
        fields.push_back({{"name", f->FieldName()}, {"type", data::FieldTypeName(f->DataType())}, {"size", f->Size()}});
    json rows = json::array();
    if (ds.Active()) {
        for (int r = 0; r < ds.ViewCount(); ++r) {
            json row = json::array();
            ds.WithViewRow(r, [&] {
                // Cells follow the order of Fields(), so row[i] belongs to fields[i].
                for (const data::TField* f : ds.Fields()) row.push_back(ToJson(f->GetValue()));
            });
            rows.push_back(std::move(row));
        }
    }
    // Only a client data set supplies a change count; another kind reports 0.
    const auto* client = dynamic_cast<const data::TClientDataSet*>(&ds);
    return {{"name", ds.Name()},
            {"state", StateName(ds.State())},
            {"fields", std::move(fields)},
            {"rows", std::move(rows)},
            {"row", ds.Active() ? ds.ViewIndex() : -1},
            {"changes", client ? client->ChangeCount() : 0}};
}

data::TDataSet* FindDataSet(tk::TForm& form, const std::string& name) {
    // The record sets a host form registered first, then those its controls show.
    if (const auto* registry = dynamic_cast<const host::TDataSetRegistry*>(&form))
        if (data::TDataSet* ds = registry->FindDataSet(name)) return ds;
    // Both names are lowered before they are compared. The registry above gets the name as it was
    // given.
    const std::string wanted = tk::utf8::ToLower(name);
    data::TDataSet* found = nullptr;
    ForEachComponent(form, [&](tk::TComponent& c) {
        // The first match in the walk wins, and the remaining visits return here at once.
        if (found) return;
        data::TDataSource* source = SourceOf(c);
        data::TDataSet* ds = source ? source->DataSet() : nullptr;
        if (ds && tk::utf8::ToLower(ds->Name()) == wanted) found = ds;
    });
    return found;
}

}  // namespace shell
