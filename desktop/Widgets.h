#pragma once
// The Qt widgets that have no ready-made counterpart: the form's client
// area, controls painted by the model through a QtCanvas (the data grid,
// shapes, bevels, images), the page control's tab bar and the splitter.
#include <QFrame>
#include <QPoint>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <vector>

#include "tk/Controls.h"
#include "tk/ExtCtrls.h"
#include "tk/Forms.h"

class QScrollBar;
class QTabBar;

namespace data {
class TDBGrid;
}

namespace desktop {

class Renderer;

// Paints tk::TControl::PaintTo through a QtCanvas.
class PaintedWidget : public QWidget {
public:
    PaintedWidget(Renderer& renderer, tk::TControl& control, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    // Drawn after the model painted (look only: lines, buttons).
    virtual void PaintOver(QPainter&) {}
    Renderer& renderer_;
    tk::TControl& control_;
    std::weak_ptr<const bool> alive_;
};

// The data grid: cells painted by the model (owner-drawn cells included),
// grid lines and the edit button on top; clicks go to the cell, title or
// button under the mouse.
class GridWidget : public PaintedWidget {
public:
    GridWidget(Renderer& renderer, data::TDBGrid& grid, QWidget* parent);
    // The edit button's place, empty when the selected cell shows none.
    QRect EditButtonRect() const;
    // The vertical scroll bar follows the rows: shown when there are more
    // than the grid shows, its thumb where the shown rows are; the
    // horizontal one likewise follows the columns.
    void SyncScrollBar();
    QScrollBar* VerticalBar() const { return vbar_; }
    QScrollBar* HorizontalBar() const { return hbar_; }

protected:
    void PaintOver(QPainter& painter) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    data::TDBGrid& grid_;
    QScrollBar* vbar_;
    QScrollBar* hbar_;
    bool syncingBar_ = false;
};

// A speed button; one that holds the model's focus (a flat button in the
// tab order) shows it with a dotted frame inside its edge.
class SpeedButtonWidget : public QToolButton {
public:
    using QToolButton::QToolButton;
    void SetFocusMark(bool on) {
        if (on == mark_) return;
        mark_ = on;
        update();
    }
    bool FocusMark() const { return mark_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool mark_ = false;
};

// A panel: its bevels as a frame, its caption in the middle.
class PanelWidget : public QFrame {
public:
    PanelWidget(tk::TControl& control, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    tk::TControl& control_;
    std::weak_ptr<const bool> alive_;
};

// The client area of a form; a message dialog shows the icon of its type.
class FormSurface : public QWidget {
public:
    FormSurface(const tk::TForm& form, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const tk::TForm& form_;
    std::weak_ptr<const bool> alive_;
};

// A page control: the tab bar on top, the sheets below are child widgets.
class PagesWidget : public QWidget {
public:
    PagesWidget(Renderer& renderer, tk::TPageControl& pages, QWidget* parent);
    void SyncTabs();

private:
    Renderer& renderer_;
    tk::TPageControl& pages_;
    std::weak_ptr<const bool> alive_;
    QTabBar* bar_;
    std::vector<tk::TTabSheet*> tabs_;
    bool syncing_ = false;
};

// A splitter: dragging it moves the border through the model.
class SplitterWidget : public QWidget {
public:
    SplitterWidget(Renderer& renderer, tk::TSplitter& splitter, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    bool Vertical() const;
    Renderer& renderer_;
    tk::TSplitter& splitter_;
    std::weak_ptr<const bool> alive_;
    bool dragging_ = false;
    QPoint last_;
};

}  // namespace desktop
