/*
 * These widgets draw the controls of the model and turn mouse and scroll bar input into calls on
 * it. Painting reads the model each time, while input goes out through Renderer::Route, which
 * syncs afterwards. Data flows the other way in SyncScrollBar and SyncTabs, which copy model state
 * into Qt's scroll bars and tab bar under a flag, so that the signals this raises are not taken
 * for user input. A widget that refers to a control also keeps a token from Alive() and tests it
 * before using the reference, because the widget can outlive the control.
 */
#include "desktop/Widgets.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QWheelEvent>
#include <cstdio>
#include <exception>

#include "data/controls/DBGrid.h"
#include "data/controls/GridInput.h"
#include "desktop/Convert.h"
#include "desktop/QtCanvas.h"
#include "desktop/Renderer.h"
#include "tk/Dialogs.h"
#include "tk/Input.h"
#include "tk/StdCtrls.h"

namespace desktop {

namespace {

// Width in pixels of the button at the right end of the selected cell. Drawing and hit testing
// both get it through EditButtonRect.
constexpr int kEditButtonWidth = 16;
const QColor kGridLine(192, 192, 192);

}  // namespace

// ---- PaintedWidget ---------------------------------------------------------------------

PaintedWidget::PaintedWidget(Renderer& renderer, tk::TControl& control, QWidget* parent)
    : QWidget(parent), renderer_(renderer), control_(control), alive_(control.Alive()) {}

void PaintedWidget::paintEvent(QPaintEvent*) {
    // Once the token has expired, control_ is a dangling reference, so nothing below may run.
    if (alive_.expired()) return;
    QPainter painter(this);
    QtCanvas canvas(painter);
    // Paint handlers are the screen's code (owner-drawn cells): a failure there
    // must not reach Qt; the next paint tries again.
    try {
        control_.PaintTo(canvas);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "host-shell: falha ao desenhar '%s': %s\n", control_.Name().c_str(), e.what());
    } catch (...) {
        std::fprintf(stderr, "host-shell: falha ao desenhar '%s'\n", control_.Name().c_str());
    }
    // Runs after a failed PaintTo as well, so the overlay is drawn on top of whatever the control
    // managed to paint.
    PaintOver(painter);
}

// ---- GridWidget -------------------------------------------------------------------------

GridWidget::GridWidget(Renderer& renderer, data::TDBGrid& grid, QWidget* parent)
    : PaintedWidget(renderer, grid, parent),
      grid_(grid),
      vbar_(new QScrollBar(Qt::Vertical, this)),
      hbar_(new QScrollBar(Qt::Horizontal, this)) {
    // Neither bar takes keyboard focus, so a click on one leaves the focus where it was.
    vbar_->setFocusPolicy(Qt::NoFocus);
    vbar_->hide();
    hbar_->setFocusPolicy(Qt::NoFocus);
    hbar_->hide();
    // The model gets the bar's thickness from the current Qt style. SyncScrollBar places both bars
    // with the same measure, so the two layouts agree.
    grid.SetScrollBarSize(vbar_->sizeHint().width());
    // Dragging or clicking the bar scrolls the rows; the current row follows
    // only as far as it must to stay in view.
    QObject::connect(vbar_, &QScrollBar::valueChanged, this, [this](int value) {
        // SyncScrollBar changes range and value itself, and either can emit valueChanged. Without
        // the flag, a sync would come back as a user scroll and start another Route.
        if (syncingBar_ || alive_.expired()) return;
        data::TDBGrid& grid = grid_;
        const int delta = value - grid.TopRow();
        if (delta == 0) return;
        renderer_.Route([&grid, value] { tk::Application().Dispatch([&grid, value] { grid.SetTopRow(value); }); });
    });
    // The horizontal bar scrolls the columns; the selected column stays.
    QObject::connect(hbar_, &QScrollBar::valueChanged, this, [this](int value) {
        if (syncingBar_ || alive_.expired() || value == grid_.LeftCol()) return;
        data::TDBGrid& grid = grid_;
        renderer_.Route([&grid, value] { tk::Application().Dispatch([&grid, value] { grid.SetLeftCol(value); }); });
    });
}

// Brings both bars in line with the grid: title widths are measured first, then the grid is asked
// what fits, and range is set before value. A missing or inactive dataset counts as zero rows,
// which hides the vertical bar.
void GridWidget::SyncScrollBar() {
    if (alive_.expired()) return;
    // Titles are measured in the font they are drawn in, so none is clipped.
    for (int c = 0; c < grid_.Columns().Count(); ++c) {
        data::TColumn& column = grid_.Columns()[c];
        const QFontMetrics metrics(ToQFont(column.Title().Font()));
        column.SetTitleTextWidth(metrics.horizontalAdvance(Q(column.Title().Caption())));
    }
    const data::TDataSet* ds = grid_.DataSet();
    const int count = ds && ds->Active() ? ds->ViewCount() : 0;
    const int visible = grid_.VisibleRowCount();
    const bool needed = count > visible;
    const bool across = grid_.NeedsHorizontalScroll();
    const int size = vbar_->sizeHint().width();
    syncingBar_ = true;
    if (needed) {
        const int top = grid_.TitleHeight();
        // The bar starts below the titles and stops above the horizontal bar when there is one.
        // With height 200, titles 18 and bar size 16 it is 200 - 18 - 16 = 166 high; the max keeps
        // a very small grid from giving a negative height.
        vbar_->setGeometry(width() - size, top, size, std::max(0, height() - top - (across ? size : 0)));
        // The value is the index of the top row, so the largest one puts the last row at the
        // bottom: 100 rows with 20 visible give 0 to 80. The range must come before setValue,
        // which clamps to the range in force.
        vbar_->setRange(0, count - visible);
        vbar_->setPageStep(visible);
        vbar_->setValue(grid_.TopRow());
    }
    if (vbar_->isVisible() != needed) vbar_->setVisible(needed);
    if (across) {
        // Leaves the bottom right corner free when both bars show, so they don't overlap.
        hbar_->setGeometry(0, height() - size, std::max(0, width() - (needed ? size : 0)), size);
        hbar_->setRange(0, grid_.MaxLeftCol());
        hbar_->setPageStep(1);
        hbar_->setValue(grid_.LeftCol());
    }
    if (hbar_->isVisible() != across) hbar_->setVisible(across);
    syncingBar_ = false;
}

void GridWidget::resizeEvent(QResizeEvent* event) {
    PaintedWidget::resizeEvent(event);
    SyncScrollBar();
}

// Gives the button's place in widget coordinates, or an empty rectangle when there is none to
// show. PaintOver and mousePressEvent both use it, so the drawn button and the clickable area stay
// the same. A cell with Right at 180 has its button starting at 164.
QRect GridWidget::EditButtonRect() const {
    if (alive_.expired() || !grid_.ShowsEditButton() || !grid_.DataSet()) return {};
    const tk::TRect cell = grid_.CellRect(grid_.SelectedIndex(), grid_.DataSet()->ViewIndex());
    if (cell.IsEmpty()) return {};
    return QRect(cell.Right - kEditButtonWidth, cell.Top, kEditButtonWidth, cell.Height());
}

void GridWidget::PaintOver(QPainter& painter) {
    if (alive_.expired()) return;
    const data::TDBGridOptions options = grid_.Options();
    const data::TDataSet* ds = grid_.DataSet();
    // Rows actually on screen, which can be fewer than fit: 50 rows from top row 45 with room for
    // 10 gives 5.
    const int rows = ds && ds->Active() ? std::min(ds->ViewCount() - grid_.TopRow(), grid_.VisibleRowCount()) : 0;
    int bottom = grid_.TitleHeight();
    for (int c = 0; c < grid_.Columns().Count(); ++c) {
        // Looks for the bottom edge of the last row shown, so column lines end there and not at
        // the widget's edge. Every column is tried because some may have an empty rectangle. With
        // no rows, max(rows, 1) keeps the row index at TopRow and the lines end at the title
        // height.
        const tk::TRect cell = grid_.CellRect(c, grid_.TopRow() + std::max(rows, 1) - 1);
        if (!cell.IsEmpty()) bottom = std::max(bottom, rows > 0 ? cell.Bottom : grid_.TitleHeight());
    }
    painter.setPen(kGridLine);
    if (options.Contains(data::dgColLines)) {
        if (grid_.IndicatorWidth() > 0) painter.drawLine(grid_.IndicatorWidth(), 0, grid_.IndicatorWidth(), bottom);
        for (int c = 0; c < grid_.Columns().Count(); ++c) {
            const tk::TRect title = grid_.TitleRect(c);
            if (title.IsEmpty()) continue;
            painter.drawLine(title.Right, 0, title.Right, bottom);
        }
    }
    if (options.Contains(data::dgRowLines)) {
        int first = -1;
        // Row lines span the whole width, so one visible column is enough to find where each row
        // ends.
        for (int c = grid_.LeftCol(); c < grid_.Columns().Count() && first < 0; ++c)
            if (grid_.Columns()[c].Visible()) first = c;
        if (first >= 0) {
            if (grid_.TitleHeight() > 0) painter.drawLine(0, grid_.TitleHeight(), width(), grid_.TitleHeight());
            for (int r = 0; r < rows; ++r) {
                const tk::TRect cell = grid_.CellRect(first, grid_.TopRow() + r);
                painter.drawLine(0, cell.Bottom, width(), cell.Bottom);
            }
        }
    }
    // The cell being edited shows a caret after the editor's text.
    // A cell that cannot be edited (read-only, or showing a looked-up name) has no caret.
    if (grid_.EditorMode() && grid_.Focused() && ds && grid_.SelectedColumn() &&
        grid_.CanEditColumn(*grid_.SelectedColumn())) {
        const tk::TRect cell = grid_.CellRect(grid_.SelectedIndex(), ds->ViewIndex());
        if (!cell.IsEmpty()) {
            const data::TColumn& column = *grid_.SelectedColumn();
            const QFontMetrics metrics(ToQFont(column.Font()));
            const int textWidth = metrics.horizontalAdvance(Q(grid_.EditorText()));
            // Right-justified text ends at the cell's right edge, so the caret stays put there.
            // Otherwise it follows the text but stays inside the cell: in a cell from 100 to 180,
            // a text 40 wide puts it at 142, and one 90 wide would give 192 and is held at 178.
            const int x = column.Alignment() == tk::taRightJustify
                              ? cell.Right - 3
                              : std::min(cell.Left + 2 + textWidth, cell.Right - 2);
            painter.setPen(ToQColor(tk::clHighlightText));
            painter.drawLine(x, cell.Top + 2, x, cell.Bottom - 3);
        }
    }
    if (const QRect button = EditButtonRect(); !button.isEmpty()) {
        QStyleOptionButton option;
        option.initFrom(this);
        // initFrom sets the option's rectangle to the whole widget, so the button's own must be
        // assigned after it.
        option.rect = button;
        option.text = QString::fromUtf8("\u2026");
        option.state |= QStyle::State_Raised;
        style()->drawControl(QStyle::CE_PushButton, &option, &painter, this);
    }
}

// Finds what lies under the pointer and routes exactly one action for it, returning at the first
// hit.
void GridWidget::mousePressEvent(QMouseEvent* event) {
    if (alive_.expired() || event->button() != Qt::LeftButton) return;
    const QPoint p = event->position().toPoint();
    const tk::TPoint at{p.x(), p.y()};
    data::TDBGrid& grid = grid_;
    // Tested before the cells because the button lies inside the selected cell; otherwise the cell
    // would take the click.
    if (EditButtonRect().contains(p)) {
        renderer_.Route([&grid] { data::ClickEditButton(grid); });
        return;
    }
    for (int c = 0; c < grid.Columns().Count(); ++c) {
        if (grid.TitleRect(c).Contains(at)) {
            renderer_.Route([&grid, c] { data::ClickTitle(grid, c); });
            return;
        }
    }
    const data::TDataSet* ds = grid.DataSet();
    const int count = ds && ds->Active() ? ds->ViewCount() : 0;
    for (int row = grid.TopRow(); row < count && row < grid.TopRow() + grid.VisibleRowCount(); ++row) {
        for (int c = 0; c < grid.Columns().Count(); ++c) {
            if (grid.CellRect(c, row).Contains(at)) {
                renderer_.Route([&grid, row, c] { data::ClickCell(grid, row, c); });
                return;
            }
        }
    }
    // Below the rows: the click still focuses the grid.
    renderer_.Route([&grid] { tk::Focus(grid); });
}

// Qt sends the second press of a double click here and not to mousePressEvent, so the first press
// has already been routed as a normal click.
void GridWidget::mouseDoubleClickEvent(QMouseEvent* event) {
    if (alive_.expired() || event->button() != Qt::LeftButton) return;
    data::TDBGrid& grid = grid_;
    renderer_.Route([&grid] {
        // Checked inside the routed action, so the test sees the grid's state at the moment of
        // delivery.
        if (grid.Showing() && grid.EnabledInChain()) tk::Application().Dispatch([&grid] { grid.DblClick(); });
    });
}

void GridWidget::wheelEvent(QWheelEvent* event) {
    if (alive_.expired() || !grid_.Focused()) return;
    // One wheel event is one arrow key press, however large its angle. PressKey is given no target
    // control, which is why the grid must have the focus first.
    const int key = event->angleDelta().y() > 0 ? tk::VK_UP : tk::VK_DOWN;
    renderer_.Route([key] { tk::PressKey(key); });
}

// ---- PanelWidget ------------------------------------------------------------------------

PanelWidget::PanelWidget(tk::TControl& control, QWidget* parent)
    : QFrame(parent), control_(control), alive_(control.Alive()) {}

// The base class draws the frame first and the caption goes over it. Controls that are not a
// TPanel, or have no caption, get the frame alone.
void PanelWidget::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    if (alive_.expired()) return;
    const auto* panel = dynamic_cast<const tk::TPanel*>(&control_);
    if (!panel || panel->Caption().empty()) return;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(ToQColor(panel->Font().Color));
    int flags = Qt::AlignVCenter;
    flags |= panel->Alignment() == tk::taLeftJustify    ? Qt::AlignLeft
             : panel->Alignment() == tk::taRightJustify ? Qt::AlignRight
                                                        : Qt::AlignHCenter;
    painter.drawText(contentsRect().adjusted(2, 0, -2, 0), flags, Q(tk::StripHotkey(panel->Caption())));
}

// ---- FormSurface ------------------------------------------------------------------------

FormSurface::FormSurface(const tk::TForm& form, QWidget* parent) : QWidget(parent), form_(form), alive_(form.Alive()) {
    // Qt fills the background before paintEvent runs, so paintEvent only has to add the icon.
    setAutoFillBackground(true);
}

// Draws the icon of a message dialog at a fixed place; other forms, and dialogs of type mtCustom,
// get none.
void FormSurface::paintEvent(QPaintEvent*) {
    if (alive_.expired()) return;
    const auto* dialog = dynamic_cast<const tk::TMessageForm*>(&form_);
    if (!dialog) return;
    QStyle::StandardPixmap icon = QStyle::SP_MessageBoxInformation;
    switch (dialog->DlgType()) {
        case tk::mtError: icon = QStyle::SP_MessageBoxCritical; break;
        case tk::mtWarning: icon = QStyle::SP_MessageBoxWarning; break;
        case tk::mtConfirmation: icon = QStyle::SP_MessageBoxQuestion; break;
        case tk::mtInformation: icon = QStyle::SP_MessageBoxInformation; break;
        case tk::mtCustom: return;
    }
    QPainter painter(this);
    painter.drawPixmap(16, 14, style()->standardIcon(icon, nullptr, this).pixmap(32, 32));
}

// ---- PagesWidget ------------------------------------------------------------------------

PagesWidget::PagesWidget(Renderer& renderer, tk::TPageControl& pages, QWidget* parent)
    : QWidget(parent), renderer_(renderer), pages_(pages), alive_(pages.Alive()), bar_(new QTabBar(this)) {
    bar_->setFocusPolicy(Qt::NoFocus);
    bar_->setDrawBase(true);
    bar_->setExpanding(false);
    QObject::connect(bar_, &QTabBar::currentChanged, this, [this](int index) {
        // Qt reports index -1 when the bar has no current tab. Other indexes count visible tabs,
        // not pages: with the second of three pages hidden, tab 1 is the third page, so the sheet
        // is looked up in tabs_.
        if (syncing_ || alive_.expired() || index < 0 || index >= static_cast<int>(tabs_.size())) return;
        tk::TTabSheet* sheet = tabs_[static_cast<std::size_t>(index)];
        tk::TPageControl& pages = pages_;
        renderer_.Route([&pages, sheet] { tk::SelectPage(pages, *sheet); });
    });
}

// Rebuilds the bar only when the list of visible sheets changes, then updates captions and the
// current tab in place.
void PagesWidget::SyncTabs() {
    if (alive_.expired()) return;
    // Removing and adding tabs moves the current index and emits currentChanged. Without the flag,
    // a rebuild would select pages in the model.
    syncing_ = true;
    std::vector<tk::TTabSheet*> tabs;
    for (std::size_t i = 0; i < pages_.PageCount(); ++i)
        if (pages_.Pages(i)->TabVisible()) tabs.push_back(pages_.Pages(i));
    if (tabs != tabs_) {
        while (bar_->count() > 0) bar_->removeTab(0);
        for (tk::TTabSheet* sheet : tabs) bar_->addTab(Q(sheet->Caption()));
        tabs_ = tabs;
    }
    for (std::size_t i = 0; i < tabs_.size(); ++i) {
        const QString caption = Q(tabs_[i]->Caption());
        if (bar_->tabText(static_cast<int>(i)) != caption) bar_->setTabText(static_cast<int>(i), caption);
    }
    // Stays -1 when the active page is not among the visible tabs.
    int current = -1;
    for (std::size_t i = 0; i < tabs_.size(); ++i)
        if (tabs_[i] == pages_.ActivePage()) current = static_cast<int>(i);
    if (bar_->currentIndex() != current) bar_->setCurrentIndex(current);
    bar_->setGeometry(0, 0, width(), 24);
    bar_->setVisible(!tabs_.empty());
    bar_->raise();
    syncing_ = false;
}

// ---- SplitterWidget ---------------------------------------------------------------------

SplitterWidget::SplitterWidget(Renderer& renderer, tk::TSplitter& splitter, QWidget* parent)
    : QWidget(parent), renderer_(renderer), splitter_(splitter), alive_(splitter.Alive()) {
    setCursor(Vertical() ? Qt::SplitVCursor : Qt::SplitHCursor);
}

// True when the splitter is dragged up and down, as for top and bottom alignment. Also false once
// the control is gone.
bool SplitterWidget::Vertical() const {
    return !alive_.expired() && (splitter_.Align() == tk::alTop || splitter_.Align() == tk::alBottom);
}

void SplitterWidget::paintEvent(QPaintEvent*) {
    if (alive_.expired()) return;
    QPainter painter(this);
    painter.fillRect(rect(), ToQColor(splitter_.Color()));
}

void SplitterWidget::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    dragging_ = true;
    // Global coordinates are used because the splitter can itself move during the drag, which
    // would shift positions measured relative to it.
    last_ = event->globalPosition().toPoint();
    // Set again on each press, as the alignment may have changed since construction.
    setCursor(Vertical() ? Qt::SplitVCursor : Qt::SplitHCursor);
}

void SplitterWidget::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_ || alive_.expired()) return;
    const QPoint now = event->globalPosition().toPoint();
    const int delta = Vertical() ? now.y() - last_.y() : now.x() - last_.x();
    if (delta == 0) return;
    // Each move sends only the distance since the previous one: a press at x 300 followed by moves
    // to 310 and 315 sends 10, then 5. The position is stored before Route, so an event handled
    // during that call doesn't count the same distance twice.
    last_ = now;
    tk::TSplitter& splitter = splitter_;
    renderer_.Route([&splitter, delta] { tk::DragSplitter(splitter, delta); });
}

void SplitterWidget::mouseReleaseEvent(QMouseEvent*) { dragging_ = false; }

// Adds a dotted frame over the normal button while mark_ is set.
void SpeedButtonWidget::paintEvent(QPaintEvent* event) {
    QToolButton::paintEvent(event);
    if (!mark_) return;
    QPainter painter(this);
    QPen pen(palette().color(QPalette::WindowText), 1, Qt::DotLine);
    painter.setPen(pen);
    // An outline one pixel wide reaches one pixel past the rectangle's width and height, so -3
    // against 2 leaves equal margins: on a button 24 wide it covers columns 2 to 21, two pixels
    // from either edge.
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
}

}  // namespace desktop
