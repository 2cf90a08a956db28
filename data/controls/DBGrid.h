#pragma once
// A grid showing a data set through a data source: columns bound to fields,
// an in-place editor, owner-drawn cells.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "data/DataSource.h"
#include "tk/Controls.h"

namespace data {

class TDBGrid;

enum TColumnButtonStyle { cbsAuto, cbsEllipsis, cbsNone };

enum TDBGridOption {
    dgEditing,
    dgAlwaysShowEditor,
    dgTitles,
    dgIndicator,
    dgColumnResize,
    dgColLines,
    dgRowLines,
    dgTabs,
    dgRowSelect,
    dgAlwaysShowSelection,
    dgConfirmDelete,
    dgCancelOnExit
};
using TDBGridOptions = tk::TSet<TDBGridOption>;

enum TGridDrawStateItem { gdSelected, gdFocused, gdFixed };
using TGridDrawState = tk::TSet<TGridDrawStateItem>;

class TColumnTitle {
public:
    explicit TColumnTitle(class TColumn& column) : column_(column) {}
    // The field's display label until a caption is set.
    std::string Caption() const;
    void SetCaption(std::string caption);
    tk::TAlignment Alignment() const { return alignment_; }
    void SetAlignment(tk::TAlignment a);
    tk::TFont& Font() { return font_; }
    const tk::TFont& Font() const { return font_; }
    void SetFont(const tk::TFont& font);

private:
    TColumn& column_;
    std::optional<std::string> caption_;
    tk::TAlignment alignment_ = tk::taLeftJustify;
    tk::TFont font_;
};

class TColumn {
public:
    TColumn(TDBGrid& grid, int index);
    TColumn(const TColumn&) = delete;
    TColumn& operator=(const TColumn&) = delete;

    TDBGrid& Grid() const { return grid_; }
    int Index() const { return index_; }
    const std::string& FieldName() const { return fieldName_; }
    void SetFieldName(std::string name);
    // The field of the grid's data set with that name, or nullptr.
    TField* Field() const;
    TColumnTitle& Title() { return title_; }
    const TColumnTitle& Title() const { return title_; }
    // Pixels; by default from the field's display width.
    int Width() const;
    void SetWidth(int width);
    // The title's text width in the view's real font: the column is never
    // narrower than its title with its margins.
    void SetTitleTextWidth(int width);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }
    bool Visible() const { return visible_; }
    void SetVisible(bool on);
    TColumnButtonStyle ButtonStyle() const { return buttonStyle_; }
    void SetButtonStyle(TColumnButtonStyle style);
    // The field's alignment until set.
    tk::TAlignment Alignment() const;
    void SetAlignment(tk::TAlignment a);
    tk::TColor Color() const { return color_; }
    void SetColor(tk::TColor c);
    tk::TFont& Font() { return font_; }
    const tk::TFont& Font() const { return font_; }
    void SetFont(const tk::TFont& font);

private:
    friend class TDBGrid;
    friend class TDBGridColumns;
    TDBGrid& grid_;
    int index_;
    std::string fieldName_;
    TColumnTitle title_{*this};
    int width_ = 0;
    int titleTextWidth_ = 0;
    bool readOnly_ = false;
    bool visible_ = true;
    TColumnButtonStyle buttonStyle_ = cbsAuto;
    std::optional<tk::TAlignment> alignment_;
    tk::TColor color_ = tk::clWindow;
    tk::TFont font_;
};

// The grid's columns. Until one is added the grid shows one column per
// visible field of its data set ("default" columns).
class TDBGridColumns {
public:
    explicit TDBGridColumns(TDBGrid& grid) : grid_(grid) {}
    TColumn& Add();
    int Count() const { return static_cast<int>(items_.size()); }
    TColumn& Items(int index) const;
    TColumn& operator[](int index) const { return Items(index); }
    void Clear();
    bool Customized() const { return customized_; }

private:
    friend class TDBGrid;
    void MakeDefault(const TDataSet* ds);
    TDBGrid& grid_;
    std::vector<std::unique_ptr<TColumn>> items_;
    bool customized_ = false;
};

class TDBGrid : public tk::TCustomControl {
public:
    using TDBGridClickEvent = std::function<void(TColumn& Column)>;
    using TDrawColumnCellEvent = std::function<void(tk::TObject* Sender, const tk::TRect& Rect, int DataCol,
                                                    TColumn& Column, TGridDrawState State)>;

    TDBGrid();
    ~TDBGrid() override;
    std::string_view ClassName() const override { return "TDBGrid"; }

    TDataSource* DataSource() const { return link_.DataSource(); }
    void SetDataSource(TDataSource* source) { link_.SetDataSource(source); }
    TDataSet* DataSet() const { return link_.DataSet(); }
    TDBGridColumns& Columns() { return columns_; }
    const TDBGridColumns& Columns() const { return columns_; }

    TDBGridOptions Options() const { return options_; }
    void SetOptions(TDBGridOptions options);
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool on) { readOnly_ = on; }
    bool DefaultDrawing() const { return defaultDrawing_; }
    void SetDefaultDrawing(bool on) { defaultDrawing_ = on; }
    tk::TFont& TitleFont() { return titleFont_; }
    void SetTitleFont(const tk::TFont& font);
    tk::TColor FixedColor() const { return fixedColor_; }
    void SetFixedColor(tk::TColor c);
    tk::TBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(tk::TBorderStyle style);

    // The selected column (an index into Columns) and its field. Setting
    // them from code fires no event.
    int SelectedIndex() const { return selected_; }
    void SetSelectedIndex(int index);
    TField* SelectedField() const;
    void SetSelectedField(const TField* field);
    TColumn* SelectedColumn() const;

    // The in-place editor: shown while a cell is edited; its text goes into
    // the field when the cell is left, the row moves or the row is posted.
    bool EditorMode() const { return editorMode_; }
    void SetEditorMode(bool on);
    const std::string& EditorText() const { return editorText_; }
    // As if the user replaced the editor's text: puts the set in edit.
    void SetEditorText(const std::string& text);
    bool CanEditColumn(const TColumn& column) const;
    // The selected cell shows its button (ellipsis style on an editable cell).
    bool ShowsEditButton() const;

    // ---- user actions (the toolkit's input entry points call these) ----
    // Leaving the selected cell for another column: the editor's text is
    // written into the field, then OnColExit fires; a throw from either keeps
    // the column (or the one the handler chose). Then OnColEnter.
    void MoveToColumn(int index);
    // Moves the current row to view row `row` and the column as above, then
    // fires OnCellClick.
    void CellClick(int row, int column);
    void TitleClick(int column);
    void EditButtonClick();
    void DefaultDrawColumnCell(const tk::TRect& rect, int dataCol, TColumn& column, TGridDrawState state);

    // ---- geometry (view rows: posted rows plus a row being inserted) ----
    int RowHeight() const;
    int TitleHeight() const;
    int IndicatorWidth() const;
    int TopRow() const { return topRow_; }
    // Scrolls the rows (a scroll bar): `row` becomes the first shown, the
    // current row moves only as far as needed to stay in view.
    void SetTopRow(int row);
    int VisibleRowCount() const;
    // The first column shown after the indicator; columns before it are
    // scrolled out to the left.
    int LeftCol() const { return leftCol_; }
    // Scrolls the columns (a scroll bar); the selected column stays.
    void SetLeftCol(int column);
    // The largest first column that still leaves no empty room at the right.
    int MaxLeftCol() const;
    // The columns are wider than the grid: the view shows a horizontal bar.
    bool NeedsHorizontalScroll() const;
    // Pixels the view's scroll bars take from the cells when they show.
    int ScrollBarSize() const { return scrollBarSize_; }
    void SetScrollBarSize(int size);
    tk::TRect CellRect(int column, int row) const;  // empty when not on screen
    tk::TRect TitleRect(int column) const;

    tk::TNotifyEvent OnColEnter;
    tk::TNotifyEvent OnColExit;
    tk::TNotifyEvent OnEditButtonClick;
    TDBGridClickEvent OnCellClick;
    TDBGridClickEvent OnTitleClick;
    TDrawColumnCellEvent OnDrawColumnCell;

    void KeyDown(int& Key, tk::TShiftState Shift) override;
    void KeyPress(char& Key) override;
    void InsertText(const std::string& text) override;
    bool WantsKey(int key, tk::TShiftState shift) const override;
    bool FocusOnClick() const override { return true; }
    // A taller grid fills with rows again, the current one kept in view.
    void SetBounds(int left, int top, int width, int height) override;
    void DoExit() override;

protected:
    void Paint(tk::TCanvas& canvas) override;

private:
    friend class TColumn;
    friend class TColumnTitle;
    friend class TDBGridColumns;
    class Link : public TDataLink {
    public:
        explicit Link(TDBGrid& grid) : grid_(grid) {}

    protected:
        void ActiveChanged() override { grid_.LinkActive(); }
        void StateChanged() override { grid_.LinkState(); }
        void DataSetChanged() override { grid_.LinkData(); }
        void DataSetScrolled() override { grid_.LinkData(); }
        void RecordChanged(TField* field) override { grid_.LinkRecord(field); }
        void UpdateData() override { grid_.WriteEditor(); }
        bool FocusControl(TField& field) override { return grid_.FocusField(field); }

    private:
        TDBGrid& grid_;
    };

    void LinkActive();
    void LinkState();
    void LinkData();
    void LinkRecord(TField* field);
    void WriteEditor();
    bool FocusField(TField& field);
    void ReloadEditor();
    void TypeChars(const std::string& text);
    void Backspace();
    void ScrollToCurrent();
    void ScrollToSelectedColumn();
    int DataWidth() const;
    void LayoutChanged();
    int NextVisibleColumn(int from, int step) const;
    void CellColors(tk::TCanvas& canvas, const TColumn& column, TGridDrawState state) const;
    TGridDrawState StateOf(int row, int column) const;
    bool Dying() const { return dying_ || Destroying(); }

    Link link_{*this};
    TDBGridColumns columns_{*this};
    TDBGridOptions options_{dgEditing,  dgTitles, dgIndicator,     dgColumnResize, dgColLines,
                            dgRowLines, dgTabs,   dgConfirmDelete, dgCancelOnExit};
    bool readOnly_ = false;
    bool defaultDrawing_ = true;
    tk::TFont titleFont_;
    tk::TColor fixedColor_ = tk::clBtnFace;
    tk::TBorderStyle borderStyle_ = tk::bsSingle;
    int selected_ = 0;
    int topRow_ = 0;
    int leftCol_ = 0;
    int scrollBarSize_ = 0;
    bool editorMode_ = false;
    bool editorModified_ = false;
    std::string editorText_;
    bool dying_ = false;
};

}  // namespace data
