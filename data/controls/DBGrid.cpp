/*
 * Draws a data set as rows and columns, edits the selected cell in place and turns keys and clicks
 * into cursor moves. The data set holds the current row; the grid keeps the first shown row and
 * column, the selected column and the editor's pending text. Link notifications reload the editor,
 * scroll the cursor back into view or rebuild the columns. Typed text collects in editorText_ and
 * reaches the field through WriteEditor, so it has to be written before the selected column
 * changes. Painting and scrolling share the same geometry methods.
 */
#include "data/controls/DBGrid.h"

#include <algorithm>

#include "data/Errors.h"
#include "data/Utf8.h"
#include "tk/Dialogs.h"
#include "tk/Forms.h"
#include "tk/Utf8.h"

namespace data {

namespace {
constexpr int kDefaultColumnWidth = 64;
constexpr int kIndicatorWidth = 11;
constexpr int kTextMargin = 2;

tk::TAlignment ToTk(TAlignment a) { return static_cast<tk::TAlignment>(a); }
}  // namespace

// ---- columns -----------------------------------------------------------------

std::string TColumnTitle::Caption() const {
    if (caption_) return *caption_;
    if (const TField* f = column_.Field()) return f->DisplayLabel();
    return column_.FieldName();
}

void TColumnTitle::SetCaption(std::string caption) {
    caption_ = std::move(caption);
    column_.Grid().LayoutChanged();
}

void TColumnTitle::SetAlignment(tk::TAlignment a) {
    alignment_ = a;
    column_.Grid().LayoutChanged();
}

void TColumnTitle::SetFont(const tk::TFont& font) {
    font_ = font;
    column_.Grid().LayoutChanged();
}

TColumn::TColumn(TDBGrid& grid, int index) : grid_(grid), index_(index), font_(grid.Font()) {}

void TColumn::SetFieldName(std::string name) {
    fieldName_ = std::move(name);
    grid_.LayoutChanged();
}

TField* TColumn::Field() const {
    const TDataSet* ds = grid_.DataSet();
    return ds && !fieldName_.empty() ? ds->FindField(fieldName_) : nullptr;
}

// Takes the explicit width, else the field's display width, else the default, but not less than
// the title needs. With a title text of 70 pixels the title needs 74, so an explicit width of 40
// gives 74 and one of 100 gives 100. A width_ of 0 means none was set.
int TColumn::Width() const {
    const int title = titleTextWidth_ > 0 ? titleTextWidth_ + 2 * kTextMargin : 0;
    if (width_ > 0) return std::max(width_, title);
    if (const TField* f = Field())
        return std::max(f->DisplayWidth() * tk::HeadlessCharWidth(font_) + 2 * kTextMargin, title);
    return std::max(kDefaultColumnWidth, title);
}

void TColumn::SetTitleTextWidth(int width) {
    if (width == titleTextWidth_ || width < 0) return;
    titleTextWidth_ = width;
    grid_.LayoutChanged();
}

void TColumn::SetWidth(int width) {
    width_ = std::max(0, width);
    grid_.LayoutChanged();
}

void TColumn::SetVisible(bool on) {
    visible_ = on;
    grid_.LayoutChanged();
}

void TColumn::SetButtonStyle(TColumnButtonStyle style) {
    buttonStyle_ = style;
    grid_.LayoutChanged();
}

tk::TAlignment TColumn::Alignment() const {
    if (alignment_) return *alignment_;
    if (const TField* f = Field()) return ToTk(f->Alignment());
    return tk::taLeftJustify;
}

void TColumn::SetAlignment(tk::TAlignment a) {
    alignment_ = a;
    grid_.LayoutChanged();
}

void TColumn::SetColor(tk::TColor c) {
    color_ = c;
    grid_.LayoutChanged();
}

void TColumn::SetFont(const tk::TFont& font) {
    font_ = font;
    grid_.LayoutChanged();
}

// The first call drops the columns built from the data set, so references to those die here. From
// then on MakeDefault leaves the list alone until Clear.
TColumn& TDBGridColumns::Add() {
    if (!customized_) {
        items_.clear();
        customized_ = true;
    }
    items_.push_back(std::make_unique<TColumn>(grid_, Count()));
    grid_.LayoutChanged();
    return *items_.back();
}

TColumn& TDBGridColumns::Items(int index) const {
    if (index < 0 || index >= Count()) throw EDatabaseError("Coluna " + std::to_string(index) + " fora do intervalo.");
    return *items_[static_cast<std::size_t>(index)];
}

void TDBGridColumns::Clear() {
    items_.clear();
    // The flag must be reset before MakeDefault, which returns at once for a customized list.
    customized_ = false;
    MakeDefault(grid_.DataSet());
    grid_.LayoutChanged();
}

// Rebuilds the list from the data set's visible fields, or leaves it empty without a data set. The
// field name is stored directly because SetFieldName would lay out the grid again for each column
// of a half-built list.
void TDBGridColumns::MakeDefault(const TDataSet* ds) {
    if (customized_) return;
    items_.clear();
    if (!ds) return;
    for (const TField* f : ds->Fields()) {
        if (!f->Visible()) continue;
        items_.push_back(std::make_unique<TColumn>(grid_, Count()));
        items_.back()->fieldName_ = f->FieldName();
    }
}

// ---- grid ----------------------------------------------------------------------

TDBGrid::TDBGrid() {
    SetTabStop(true);
    SetColor(tk::clWindow);
    SetBounds(0, 0, 320, 120);
    titleFont_ = Font();
}

TDBGrid::~TDBGrid() { dying_ = true; }

void TDBGrid::SetOptions(TDBGridOptions options) {
    if (options == options_) return;  // handlers set options while cells are drawn
    options_ = options;
    if (const TColumn* c = SelectedColumn(); !c || !CanEditColumn(*c)) editorMode_ = false;
    LayoutChanged();
}

void TDBGrid::SetTitleFont(const tk::TFont& font) {
    titleFont_ = font;
    LayoutChanged();
}

void TDBGrid::SetFixedColor(tk::TColor c) {
    fixedColor_ = c;
    LayoutChanged();
}

void TDBGrid::SetBorderStyle(tk::TBorderStyle style) {
    borderStyle_ = style;
    LayoutChanged();
}

// Brings the selection and the horizontal scroll back into range after a change to the columns or
// their look. The selection must be clamped first, because scrolling follows it. With no columns
// the index is kept, and SelectedColumn returns null for it.
void TDBGrid::LayoutChanged() {
    if (Dying()) return;
    if (columns_.Count() > 0) selected_ = std::clamp(selected_, 0, columns_.Count() - 1);
    ScrollToSelectedColumn();
    Changed(tk::TChange::Appearance);
    Repaint();
}

TColumn* TDBGrid::SelectedColumn() const {
    if (selected_ < 0 || selected_ >= columns_.Count()) return nullptr;
    return &columns_[selected_];
}

TField* TDBGrid::SelectedField() const {
    const TColumn* c = SelectedColumn();
    return c ? c->Field() : nullptr;
}

// Selects a column without firing the column events and without writing pending text: in an open
// editor, ReloadEditor replaces that text with the new field's. MoveToColumn is the path that
// writes first and fires OnColExit and OnColEnter.
void TDBGrid::SetSelectedIndex(int index) {
    if (index < 0 || index >= columns_.Count() || index == selected_) return;
    selected_ = index;
    if (editorMode_ && !CanEditColumn(columns_[index])) editorMode_ = false;
    ReloadEditor();
    ScrollToSelectedColumn();
    Changed(tk::TChange::State);
    Repaint();
}

void TDBGrid::SetSelectedField(const TField* field) {
    if (!field) return;
    for (int i = 0; i < columns_.Count(); ++i)
        if (SameName(columns_[i].FieldName(), field->FieldName())) {
            SetSelectedIndex(i);
            return;
        }
}

bool TDBGrid::CanEditColumn(const TColumn& column) const {
    if (!options_.Contains(dgEditing) || options_.Contains(dgRowSelect) || readOnly_ || column.ReadOnly()) return false;
    const TField* f = column.Field();
    const TDataSet* ds = DataSet();
    return f && !f->ReadOnly() && ds && link_.Active() && ds->CanModify();
}

bool TDBGrid::ShowsEditButton() const {
    const TColumn* c = SelectedColumn();
    return c && c->ButtonStyle() == cbsEllipsis && CanEditColumn(*c);
}

// ---- the in-place editor ------------------------------------------------------

void TDBGrid::ReloadEditor() {
    if (!editorMode_) return;
    const TField* f = SelectedField();
    editorText_ = f ? f->Text() : std::string();
    editorModified_ = false;
}

void TDBGrid::SetEditorMode(bool on) {
    if (on == editorMode_) return;
    if (on) {
        const TColumn* c = SelectedColumn();
        if (!c || !CanEditColumn(*c)) return;
        editorMode_ = true;
        ReloadEditor();
    } else {
        // Written while the mode is still on, since WriteEditor does nothing once it is off. If
        // the field refuses the value by throwing, the two lines below do not run and the editor
        // stays open with its text.
        WriteEditor();
        editorMode_ = false;
        editorModified_ = false;
    }
    Changed(tk::TChange::State);
    Repaint();
}

void TDBGrid::SetEditorText(const std::string& text) {
    const TColumn* c = SelectedColumn();
    if (!c || !CanEditColumn(*c)) return;
    TDataSet& ds = *DataSet();
    // Edit comes before the text is stored: a reload set off by its notifications would otherwise
    // overwrite the new text. The state is read again afterwards, and the text is dropped if the
    // data set did not enter an editing state.
    if (ds.State() == dsBrowse) ds.Edit();
    if (ds.State() != dsEdit && ds.State() != dsInsert) return;
    editorMode_ = true;
    editorText_ = text;
    editorModified_ = true;
    Changed(tk::TChange::State);
    Repaint();
}

void TDBGrid::TypeChars(const std::string& text) {
    const TColumn* c = SelectedColumn();
    if (!c || !CanEditColumn(*c)) return;
    // A numeric cell ignores what cannot belong to a number, as a masked
    // numeric field does.
    std::u32string typed = tk::utf8::Decode(text);
    if (const TField* f = c->Field()) std::erase_if(typed, [f](char32_t ch) { return !f->AcceptsChar(ch); });
    if (typed.empty()) return;
    // Typing into a cell replaces its text until something is typed there, as
    // an in-place editor that opens with its whole text selected does: a cell
    // reached with Tab while editing does not get the keys added to its value.
    const std::string accepted = tk::utf8::Encode(typed);
    // With "12" in a freshly opened editor, typing 5 gives "5", and typing 7 after that gives
    // "57".
    SetEditorText(editorMode_ && editorModified_ ? editorText_ + accepted : accepted);
}

// Removes the last code point, not the last byte, so a letter stored in several bytes goes whole.
// With the editor closed it starts from the field's text, and an empty text still passes through
// SetEditorText and so begins an edit.
void TDBGrid::Backspace() {
    const TColumn* c = SelectedColumn();
    if (!c || !CanEditColumn(*c)) return;
    std::string text = editorMode_ ? editorText_ : (SelectedField() ? SelectedField()->Text() : std::string());
    std::u32string chars = tk::utf8::Decode(text);
    if (!chars.empty()) chars.pop_back();
    SetEditorText(tk::utf8::Encode(chars));
}

// Hands the typed text to the field. Untouched text is not written, so opening the editor alone
// does not alter the record, and nothing is written outside an edit or insert.
void TDBGrid::WriteEditor() {
    if (!editorMode_ || !editorModified_) return;
    TField* f = SelectedField();
    const TDataSet* ds = DataSet();
    if (!f || !ds || (ds->State() != dsEdit && ds->State() != dsInsert)) return;
    f->SetText(editorText_);  // a refused value keeps the editor's text
    editorModified_ = false;
}

bool TDBGrid::FocusField(TField& field) {
    for (int i = 0; i < columns_.Count(); ++i) {
        if (!columns_[i].Visible() || columns_[i].Field() != &field) continue;
        SetSelectedIndex(i);
        if (CanFocus()) SetFocus();
        return true;
    }
    return false;
}

// ---- data link ------------------------------------------------------------------

void TDBGrid::LinkActive() {
    if (Dying()) return;
    columns_.MakeDefault(DataSet());
    if (!link_.Active()) editorMode_ = false;
    topRow_ = 0;
    leftCol_ = 0;
    LayoutChanged();
}

void TDBGrid::LinkState() {
    if (Dying()) return;
    if (!link_.Editing() && !options_.Contains(dgAlwaysShowEditor)) {
        editorMode_ = false;
        editorModified_ = false;
    }
    Changed(tk::TChange::State);
    Repaint();
}

void TDBGrid::LinkData() {
    if (Dying()) return;
    if (!columns_.Customized() && DataSet() && columns_.Count() == 0) columns_.MakeDefault(DataSet());
    ReloadEditor();
    ScrollToCurrent();
    Repaint();
}

void TDBGrid::LinkRecord(TField* field) {
    if (Dying()) return;
    if (field == nullptr || field == SelectedField()) ReloadEditor();
    Repaint();
}

void TDBGrid::SetBounds(int left, int top, int width, int height) {
    const int oldHeight = Height();
    const int oldWidth = Width();
    tk::TCustomControl::SetBounds(left, top, width, height);
    if ((Height() == oldHeight && Width() == oldWidth) || Dying()) return;
    ScrollToCurrent();
    ScrollToSelectedColumn();
    Repaint();
}

void TDBGrid::SetTopRow(int row) {
    TDataSet* ds = DataSet();
    if (!ds || !link_.Active()) return;
    const int visible = VisibleRowCount();
    // The last full page is as far as it scrolls: 20 rows with 5 visible stop at top row 15. Then
    // the cursor is pulled into view: with top row 4, a current row 2 moves by 2 to row 4, and a
    // current row 12 moves by -4 to row 8.
    topRow_ = std::clamp(row, 0, std::max(0, ds->ViewCount() - visible));
    const int current = ds->ViewIndex();
    if (current >= 0 && current < topRow_) ds->MoveBy(topRow_ - current);
    else if (current >= topRow_ + visible) ds->MoveBy(topRow_ + visible - 1 - current);
    Repaint();
}

void TDBGrid::ScrollToCurrent() {
    const TDataSet* ds = DataSet();
    if (!ds || !link_.Active()) {
        topRow_ = 0;
        return;
    }
    const int current = ds->ViewIndex();
    const int visible = VisibleRowCount();
    // Scrolls as little as needed: with top row 0, 5 visible rows and current row 7, the top
    // becomes 3 and row 7 is the last one shown. The clamp after it closes the gap at the bottom
    // when rows are removed or the grid grows.
    if (current >= 0) {
        if (current < topRow_) topRow_ = current;
        if (current >= topRow_ + visible) topRow_ = current - visible + 1;
    }
    topRow_ = std::clamp(topRow_, 0, std::max(0, ds->ViewCount() - visible));
}

void TDBGrid::SetScrollBarSize(int size) {
    if (size == scrollBarSize_ || size < 0) return;
    scrollBarSize_ = size;
    ScrollToCurrent();
    ScrollToSelectedColumn();
    Repaint();
}

// The width the cells may take: the client less a vertical bar that shows.
int TDBGrid::DataWidth() const {
    const TDataSet* ds = DataSet();
    const bool rowsScroll = ds && link_.Active() && ds->ViewCount() > VisibleRowCount();
    return ClientWidth() - (rowsScroll ? scrollBarSize_ : 0);
}

// Measures against the full client width, not DataWidth. DataWidth calls VisibleRowCount, which
// calls this method, so using it here would recurse without end. With column lines, an 11-pixel
// indicator and two 64-pixel columns make 12 + 65 + 65 = 142; the line after the last column does
// not count, so a client of 141 needs no bar.
bool TDBGrid::NeedsHorizontalScroll() const {
    const int line = options_.Contains(dgColLines) ? 1 : 0;
    int right = IndicatorWidth() + (IndicatorWidth() ? line : 0);
    for (int i = 0; i < columns_.Count(); ++i)
        if (columns_[i].Visible()) right += columns_[i].Width() + line;
    return right - line > ClientWidth();
}

// Adds up columns from the right until the room is used up; the last one that fitted is the
// furthest the grid scrolls. With room for 150 pixels and three 64-pixel columns with lines, the
// sums are 64, 129 and 194, so the result is column 1.
int TDBGrid::MaxLeftCol() const {
    const int line = options_.Contains(dgColLines) ? 1 : 0;
    const int room = DataWidth() - IndicatorWidth() - (IndicatorWidth() ? line : 0);
    int best = NextVisibleColumn(-1, 1);
    int used = 0;
    for (int i = NextVisibleColumn(columns_.Count(), -1); i >= 0; i = NextVisibleColumn(i, -1)) {
        used += columns_[i].Width() + (used ? line : 0);
        if (used > room) break;
        best = i;
    }
    return std::max(0, best);
}

void TDBGrid::SetLeftCol(int column) {
    const int first = std::max(0, NextVisibleColumn(-1, 1));
    // The range is valid because MaxLeftCol starts from the first visible column and returns
    // nothing left of it. A hidden column inside the range gives way to the next visible one on
    // its right.
    int left = std::clamp(column, first, MaxLeftCol());
    if (left < columns_.Count() && !columns_[left].Visible()) left = std::max(first, NextVisibleColumn(left, 1));
    if (left == leftCol_) return;
    leftCol_ = left;
    Changed(tk::TChange::Appearance);
    Repaint();
}

// Scrolls the columns as little as needed for the selected one to show whole
// (or from its left edge when it is wider than the grid).
void TDBGrid::ScrollToSelectedColumn() {
    if (!NeedsHorizontalScroll()) {
        leftCol_ = 0;
        return;
    }
    leftCol_ = std::clamp(leftCol_, 0, MaxLeftCol());
    if (selected_ < 0 || selected_ >= columns_.Count() || !columns_[selected_].Visible()) return;
    if (selected_ < leftCol_) leftCol_ = selected_;
    // TitleRect measures from leftCol_, so each step shifts the selected column left by the width
    // of the column dropped. The loop ends at the latest when the selected column is the leftmost.
    while (leftCol_ < selected_ && TitleRect(selected_).Right > DataWidth()) {
        const int next = NextVisibleColumn(leftCol_, 1);
        if (next < 0) break;
        leftCol_ = next;
    }
}

// ---- user actions ----------------------------------------------------------------

int TDBGrid::NextVisibleColumn(int from, int step) const {
    // The starting index itself is not tested, so -1 with step 1 finds the first visible column
    // and Count() with step -1 the last. A result of -1 means there is none.
    for (int i = from + step; i >= 0 && i < columns_.Count(); i += step)
        if (columns_[i].Visible()) return i;
    return -1;
}

void TDBGrid::MoveToColumn(int index) {
    if (index < 0 || index >= columns_.Count() || index == selected_ || !columns_[index].Visible()) return;
    const int from = selected_;
    // Pending text belongs to the column being left, so this must precede the change of selection.
    // A refused value that throws keeps the cursor where it is, before OnColExit runs.
    WriteEditor();
    if (OnColExit) OnColExit(this);
    if (selected_ != from) return;  // the handler placed the cursor itself
    SetSelectedIndex(index);
    if (OnColEnter) OnColEnter(this);
}

void TDBGrid::CellClick(int row, int column) {
    TDataSet* ds = DataSet();
    if (!ds || !link_.Active() || column < 0 || column >= columns_.Count()) return;
    if (row >= 0 && row < ds->ViewCount() && row != ds->ViewIndex()) {
        // The record under the click, in posted-row numbers.
        int record = row;
        const bool inserting = ds->State() == dsInsert;
        const int insertAt = ds->ViewIndex();
        // The row being inserted has no posted number, so rows below it count one less. Say the
        // insert sits at view row 2 and row 4 is clicked: record is 3. If CheckBrowseMode posts
        // the insert, the record count grows and record goes back to 4; if it cancels, 3 stands.
        // SetRecNo counts from 1, so it gets 5 or 4.
        if (inserting && row > insertAt) --record;
        const int before = ds->RecordCount();
        ds->CheckBrowseMode();
        if (inserting && ds->RecordCount() > before && record >= insertAt) ++record;
        ds->SetRecNo(record + 1);
    }
    MoveToColumn(column);
    if (OnCellClick) OnCellClick(columns_[column]);
}

void TDBGrid::TitleClick(int column) {
    if (!options_.Contains(dgTitles) || column < 0 || column >= columns_.Count()) return;
    if (OnTitleClick) OnTitleClick(columns_[column]);
}

void TDBGrid::EditButtonClick() {
    if (ShowsEditButton() && OnEditButtonClick) OnEditButtonClick(this);
}

bool TDBGrid::WantsKey(int key, tk::TShiftState shift) const {
    switch (key) {
        case tk::VK_UP:
        case tk::VK_DOWN:
        case tk::VK_LEFT:
        case tk::VK_RIGHT:
        case tk::VK_PRIOR:
        case tk::VK_NEXT:
        case tk::VK_HOME:
        case tk::VK_END: return true;
        case tk::VK_TAB: {
            if (!options_.Contains(dgTabs) || shift.Contains(tk::ssCtrl)) return false;
            // Tab past the last cell of the last row (Shift+Tab before the
            // first of the first) leaves the grid for the next control.
            const TDataSet* ds = DataSet();
            if (!ds || !link_.Active() || ds->ViewCount() == 0) return false;
            const bool back = shift.Contains(tk::ssShift);
            if (NextVisibleColumn(selected_, back ? -1 : 1) >= 0) return true;
            return back ? ds->ViewIndex() > 0 : ds->ViewIndex() < ds->ViewCount() - 1;
        }
        case tk::VK_RETURN: return editorMode_ || shift.Contains(tk::ssCtrl);
        case tk::VK_ESCAPE: return editorMode_ || link_.Editing();
        default: return false;
    }
}

void TDBGrid::KeyDown(int& Key, tk::TShiftState Shift) {
    tk::TCustomControl::KeyDown(Key, Shift);
    TDataSet* ds = DataSet();
    if (Key == 0 || !ds || !link_.Active()) return;
    const bool ctrl = Shift.Contains(tk::ssCtrl);
    switch (Key) {
        case tk::VK_UP: ds->Prior(); break;
        case tk::VK_DOWN: ds->Next(); break;
        case tk::VK_PRIOR: ds->MoveBy(-VisibleRowCount()); break;
        case tk::VK_NEXT: ds->MoveBy(VisibleRowCount()); break;
        case tk::VK_HOME:
            if (ctrl) ds->First();
            else if (!editorMode_) MoveToColumn(NextVisibleColumn(-1, 1));
            break;
        case tk::VK_END:
            if (ctrl) ds->Last();
            else if (!editorMode_) MoveToColumn(NextVisibleColumn(columns_.Count(), -1));
            break;
        case tk::VK_LEFT:
            if (!editorMode_) MoveToColumn(NextVisibleColumn(selected_, -1));
            break;
        case tk::VK_RIGHT:
            if (!editorMode_) MoveToColumn(NextVisibleColumn(selected_, 1));
            break;
        case tk::VK_TAB: {
            if (!options_.Contains(dgTabs)) break;
            const bool back = Shift.Contains(tk::ssShift);
            const int next = NextVisibleColumn(selected_, back ? -1 : 1);
            if (next >= 0) {
                MoveToColumn(next);
            } else if (back ? !ds->Bof() : !ds->Eof()) {
                // Past the last column: the first column of the next row.
                const int wrap = back ? NextVisibleColumn(columns_.Count(), -1) : NextVisibleColumn(-1, 1);
                const int from = selected_;
                // The column moves before the row so that pending text is written to the row being
                // left. In a grid of three columns, Tab on column 2 finds no next one, selects
                // column 0 and then calls Next.
                MoveToColumn(wrap);
                if (selected_ != from) back ? ds->Prior() : ds->Next();
            }
            break;
        }
        case tk::VK_F2: SetEditorMode(!editorMode_); break;
        case tk::VK_RETURN:
            if (ctrl) EditButtonClick();
            else if (editorMode_) SetEditorMode(false);
            break;
        case tk::VK_ESCAPE:
            // The flags are cleared directly because SetEditorMode(false) would first write the
            // abandoned text to the field.
            editorMode_ = false;
            editorModified_ = false;
            if (link_.Editing()) ds->Cancel();
            Changed(tk::TChange::State);
            Repaint();
            break;
        case tk::VK_DELETE:
            if (ctrl && options_.Contains(dgEditing) && !readOnly_ && ds->CanModify() && !ds->IsEmpty()) {
                if (!options_.Contains(dgConfirmDelete) ||
                    tk::MessageDlg("Excluir o registro?", tk::mtConfirmation, tk::mbOKCancel, 0) == tk::mrOk)
                    ds->Delete();
            }
            break;
        default: break;
    }
}

void TDBGrid::KeyPress(char& Key) {
    tk::TCustomControl::KeyPress(Key);
    if (Key == 0) return;
    // Control characters other than backspace are dropped, as is DEL. The unsigned cast lets bytes
    // from 128 up count as text where char is signed and they would compare as negative.
    if (Key == '\b') Backspace();
    else if (static_cast<unsigned char>(Key) >= 32 && Key != 127) TypeChars(std::string(1, Key));
}

void TDBGrid::InsertText(const std::string& text) { TypeChars(text); }

void TDBGrid::DoExit() {
    if (TDataSet* ds = DataSet(); ds && link_.Active()) {
        // An insert nobody touched is cancelled rather than left behind. editorModified_ is tested
        // as well because typed text not yet written is unknown to the data set. If WriteEditor
        // throws, the inherited exit is not reached.
        if (options_.Contains(dgCancelOnExit) && ds->State() == dsInsert && !ds->Modified() && !editorModified_)
            ds->Cancel();
        else WriteEditor();
    }
    tk::TCustomControl::DoExit();
}

// ---- geometry and painting ---------------------------------------------------------

int TDBGrid::RowHeight() const { return tk::HeadlessLineHeight(Font()) + 2 * kTextMargin; }
int TDBGrid::TitleHeight() const {
    return options_.Contains(dgTitles) ? tk::HeadlessLineHeight(titleFont_) + 2 * kTextMargin : 0;
}
int TDBGrid::IndicatorWidth() const { return options_.Contains(dgIndicator) ? kIndicatorWidth : 0; }

// Counts whole rows only, and at least one so that paging still moves in a tiny grid. With a
// client height of 120, title and row heights of 20, row lines on and no horizontal bar, (120 - 20
// - 1) / 21 gives 4.
int TDBGrid::VisibleRowCount() const {
    const int line = options_.Contains(dgRowLines) ? 1 : 0;
    const int bar = NeedsHorizontalScroll() ? scrollBarSize_ : 0;
    return std::max(1, (ClientHeight() - TitleHeight() - line - bar) / (RowHeight() + line));
}

// Gives an empty rectangle for a column that is hidden, out of range or scrolled off to the left.
// The right side is not clipped, which is how ScrollToSelectedColumn sees that a column sticks
// out.
tk::TRect TDBGrid::TitleRect(int column) const {
    if (column < leftCol_ || column >= columns_.Count() || !columns_[column].Visible()) return {};
    const int line = options_.Contains(dgColLines) ? 1 : 0;
    int x = IndicatorWidth() + (IndicatorWidth() ? line : 0);
    for (int i = leftCol_; i < column; ++i)
        if (columns_[i].Visible()) x += columns_[i].Width() + line;
    return tk::Bounds(x, 0, columns_[column].Width(), TitleHeight());
}

tk::TRect TDBGrid::CellRect(int column, int row) const {
    const tk::TRect title = TitleRect(column);
    // The width is tested, not the height: without titles the title rectangle has no height, but
    // its left and right still place the cells.
    if (title.Right <= title.Left || row < topRow_ || row >= topRow_ + VisibleRowCount()) return {};
    const int line = options_.Contains(dgRowLines) ? 1 : 0;
    const int top = TitleHeight() + (TitleHeight() ? line : 0) + (row - topRow_) * (RowHeight() + line);
    return {title.Left, top, title.Right, top + RowHeight()};
}

TGridDrawState TDBGrid::StateOf(int row, int column) const {
    TGridDrawState state;
    const TDataSet* ds = DataSet();
    if (!ds || row != ds->ViewIndex()) return state;
    const bool focused = Focused();
    const bool shown = focused || options_.Contains(dgAlwaysShowSelection);
    // With dgRowSelect the whole row is selected, but gdFocused still marks just the one cell.
    if (shown && (options_.Contains(dgRowSelect) || column == selected_)) state.Include(gdSelected);
    if (focused && column == selected_) state.Include(gdFocused);
    return state;
}

void TDBGrid::CellColors(tk::TCanvas& canvas, const TColumn& column, TGridDrawState state) const {
    canvas.Font = column.Font();
    canvas.Brush.Style = tk::bsSolid;
    canvas.Brush.Color = column.Color();
    if (state.Contains(gdFixed)) {
        canvas.Brush.Color = fixedColor_;
    } else if (state.Contains(gdSelected)) {
        canvas.Brush.Color = tk::clHighlight;
        canvas.Font.Color = tk::clHighlightText;
    }
}

void TDBGrid::DefaultDrawColumnCell(const tk::TRect& rect, int dataCol, TColumn& column, TGridDrawState state) {
    tk::TCanvas& canvas = Canvas();
    CellColors(canvas, column, state);
    const TField* f = column.Field();
    std::string text = f ? f->DisplayText() : std::string();
    const TDataSet* ds = DataSet();
    // gdSelected limits the editor's text to the cursor's row; the column test alone would match
    // that column in each row.
    if (editorMode_ && dataCol == selected_ && ds && state.Contains(gdSelected)) text = editorText_;
    // In a 64-pixel cell starting at 0, a text 30 wide begins at 2, at 32 when right-aligned and
    // at 17 when centred.
    int x = rect.Left + kTextMargin;
    if (column.Alignment() == tk::taRightJustify) x = rect.Right - kTextMargin - canvas.TextWidth(text);
    else if (column.Alignment() == tk::taCenter) x = rect.Left + (rect.Width() - canvas.TextWidth(text)) / 2;
    canvas.TextRect(rect, x, rect.Top + kTextMargin, text);
}

void TDBGrid::Paint(tk::TCanvas& canvas) {
    canvas.Brush.Style = tk::bsSolid;
    canvas.Brush.Color = Color();
    canvas.FillRect(ClientRect());
    if (options_.Contains(dgTitles)) {
        for (int c = 0; c < columns_.Count(); ++c) {
            const TColumn& column = columns_[c];
            if (!column.Visible()) continue;
            const tk::TRect r = TitleRect(c);
            canvas.Brush.Color = fixedColor_;
            canvas.Font = column.Title().Font();
            const std::string caption = column.Title().Caption();
            int x = r.Left + kTextMargin;
            if (column.Title().Alignment() == tk::taRightJustify) x = r.Right - kTextMargin - canvas.TextWidth(caption);
            else if (column.Title().Alignment() == tk::taCenter)
                x = r.Left + (r.Width() - canvas.TextWidth(caption)) / 2;
            canvas.TextRect(r, x, r.Top + kTextMargin, caption);
        }
    }
    TDataSet* ds = DataSet();
    if (!ds || !link_.Active()) return;
    const int last = std::min(ds->ViewCount(), topRow_ + VisibleRowCount());
    for (int row = topRow_; row < last; ++row) {
        // Fields give the values of one row at a time, so everything that reads or draws the row
        // runs inside this call.
        ds->WithViewRow(row, [&] {
            if (IndicatorWidth() > 0) {
                // The indicator borrows its top and bottom from the first column in view; with
                // none visible the lookup gives -1 and an empty rectangle.
                const tk::TRect cell = CellRect(NextVisibleColumn(leftCol_ - 1, 1), row);
                const tk::TRect r{0, cell.Top, IndicatorWidth(), cell.Bottom};
                canvas.Brush.Color = fixedColor_;
                canvas.Font = Font();
                std::string mark;
                if (row == ds->ViewIndex())
                    mark = ds->State() == dsInsert ? "*" : (ds->State() == dsEdit ? "I" : "\u25B6");
                canvas.TextRect(r, 1, r.Top + kTextMargin, mark);
            }
            for (int c = 0; c < columns_.Count(); ++c) {
                TColumn& column = columns_[c];
                if (!column.Visible()) continue;
                const tk::TRect r = CellRect(c, row);
                const TGridDrawState state = StateOf(row, c);
                // Without default drawing the canvas still gets the cell's font and colours, so a
                // handler finds them set. The handler runs last and can paint over the default
                // cell.
                if (defaultDrawing_) DefaultDrawColumnCell(r, c, column, state);
                else CellColors(canvas, column, state);
                if (OnDrawColumnCell) OnDrawColumnCell(this, r, c, column, state);
            }
        });
    }
}

}  // namespace data
