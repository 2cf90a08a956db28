/*
 * Keeps real Qt widgets in step with a tree of model forms and controls, and turns Qt input back
 * into calls on the model. A sync walks the visible forms, makes the windows and widgets that are
 * missing, applies the model's values, and finishes with menus and focus. Input runs the other
 * way: an event filter on the application and a few widget signals find the model object concerned
 * and act on it through Route, which then syncs again. Windows, views and menu actions are found
 * by the address of their model object, with alive tokens guarding late callbacks. The counter
 * syncing_ marks a running sync, so events it causes are not taken for the user's.
 */
#include "desktop/Renderer.h"

#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QGroupBox>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

#include "data/controls/DBCtrls.h"
#include "data/controls/DBGrid.h"
#include "desktop/Convert.h"
#include "desktop/Widgets.h"
#include "tk/Input.h"
#include "tk/MaskEdit.h"

namespace desktop {

namespace {

// Dynamic property with the control's address as a number. ControlAt reads it to get from a widget
// back to its control, and Forget clears it so that late events on a widget awaiting deletion find
// no control.
const char* const kControlProperty = "tkControl";
const QColor kDisabledText(96, 96, 96);
// The same for forms: EnsureWindow sets it on the outer window, the frame and the surface, and
// FormAt reads it.
const char* const kFormProperty = "tkForm";

// Turns an address into a number a QVariant can hold. A form must be converted to tk::TControl*
// first, as EnsureWindow does, because that is the address the maps and FormAt compare with.
quintptr Key(const void* p) { return reinterpret_cast<quintptr>(p); }

// The frame of a form's window: its menu bar (for a form that is not the
// main form) over its client area. Its size hint is the model's size.
class FormFrame : public QWidget {
public:
    using QWidget::QWidget;
    // Called on each sync, so an unchanged size returns early; updateGeometry makes the
    // surrounding layout ask for the hint again.
    void SetPreferred(QSize size) {
        if (preferred_ == size) return;
        preferred_ = size;
        updateGeometry();
    }
    QSize sizeHint() const override { return preferred_; }
    // Leaves the window free to shrink below the model's size; where the form may be resized,
    // AdoptSize then gives the smaller size to the model.
    QSize minimumSizeHint() const override { return QSize(1, 1); }

private:
    QSize preferred_{320, 240};
};

// A modal form has no minimise or maximise button: minimised, it would
// leave the program blocked with nothing to click.
Qt::WindowFlags WindowFlagsFor(const tk::TForm& form) {
    // The order of the tests matters: a borderless form stays frameless even when it is modal, and
    // a modal form gets its own set of buttons whatever other border style it has.
    if (form.BorderStyle() == tk::bsNone) return Qt::Tool | Qt::FramelessWindowHint;
    if (form.Modal())
        return Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
               Qt::WindowCloseButtonHint;
    if (form.BorderStyle() == tk::bsDialog) return Qt::Dialog;
    return Qt::Window;
}

// Where a window opens: centred over `owner`, kept on its screen.
QPoint CentredOver(const QRect& owner, QSize size, const QScreen* screen) {
    // An 800x600 owner at (0,0) has its centre at (399,299), so a 300x200 window opens at
    // (249,199). The inner std::max keeps the upper limit from falling below the lower one, which
    // std::clamp requires: a window 2000 wide on a 1920 screen would give -80, becomes 0, and
    // starts at the left edge.
    QPoint at = owner.center() - QPoint(size.width() / 2, size.height() / 2);
    if (screen) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - size.width() + 1)));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - size.height() + 1)));
    }
    return at;
}

// Whether the user may resize a free-standing window. For other border styles SyncWindow fixes the
// size and AdoptSize ignores the frame's; the main window and child windows are exempt from both.
bool Sizeable(const tk::TForm& form) {
    return form.BorderStyle() == tk::bsSizeable || form.BorderStyle() == tk::bsSizeToolWin;
}

// With allGroups false the Disabled group is left alone, so disabled text keeps the readable grey
// the Renderer constructor puts in the application palette.
void SetPaletteColor(QWidget& widget, QPalette::ColorRole role, const QColor& color, bool allGroups) {
    QPalette palette = widget.palette();
    if (allGroups) {
        palette.setColor(role, color);
    } else {
        palette.setColor(QPalette::Active, role, color);
        palette.setColor(QPalette::Inactive, role, color);
    }
    widget.setPalette(palette);
}

}  // namespace

// Selects the mouse handling in HandleMouse and the caption fitting in SyncChildren. Several rows
// of the table may share one kind. Kinds that HandleMouse does not name get their mouse events in
// the widget itself.
enum class Kind {
    Label,
    Edit,
    Combo,
    Button,
    SpeedButton,
    GroupBox,
    Panel,
    Frame,
    Pages,
    Container,
    Splitter,
    Grid,
    Painted
};

// Ties one control to its widget and remembers what was last applied. An empty optional means "not
// applied yet", so the first sync of a new view writes the value whatever the widget starts with.
struct View {
    tk::TControl* control = nullptr;
    // Expires with the control. ControlAt tests it before handing out the raw pointer above.
    std::weak_ptr<const bool> alive;
    Kind kind = Kind::Container;
    void (*apply)(Renderer&, View&) = nullptr;
    // Turns null when Qt deletes the widget, for instance together with its parent; EnsureView
    // then builds a new view.
    QPointer<QWidget> widget;
    std::optional<tk::TFont> font;
    std::optional<tk::TColor> color;
    std::optional<tk::TColor> textColor;
    std::optional<tk::TBitmap> glyph;
    std::optional<std::string> text;
    std::vector<std::string> items;
};

// The Qt objects of one form, in one of three arrangements. For the main form, top is a
// QMainWindow with the frame as its central widget; for a child window, top is a QMdiSubWindow
// around the frame; otherwise top and frame are the same widget. In each of them the surface lies
// in the frame and carries the controls.
struct FormWindow {
    const tk::TForm* form = nullptr;
    bool main = false;
    QPointer<QWidget> top;  // what is shown and moved
    QPointer<FormFrame> frame;
    QPointer<QMenuBar> menuBar;
    QPointer<FormSurface> surface;
    QPointer<QMdiArea> workArea;
    QPointer<QMdiSubWindow> sub;
    // False until the first SyncWindow has run to the end. The form's designed position is applied
    // just while it is false, so a window the user has moved is not pulled back by the next sync.
    bool placed = false;
    // The flattened items the menu bar was last built from, compared by address in SyncMenu. A
    // null entry stands between the form's own menu and a child window's.
    std::vector<const tk::TMenuItem*> menuShape;
    std::optional<tk::TColor> color;
    // Set when the Renderer itself is being destroyed: deleteLater needs an event loop that still
    // runs, and the widgets must not outlive the renderer they refer to.
    bool destroyNow = false;

    FormWindow() = default;
    FormWindow(const FormWindow&) = delete;
    FormWindow& operator=(const FormWindow&) = delete;
    // Deleting top takes the frame, surface and controls' widgets with it. Normally the deletion
    // is deferred, because a form can be destroyed from within an event of its own window; hiding
    // makes it vanish at once all the same.
    ~FormWindow() {
        if (!top) return;
        top->hide();
        if (destroyNow) delete top.data();
        else top->deleteLater();
    }
};

// ---- the table of control kinds -----------------------------------------------------------
// One row per kind: which model class it shows, how its widget is made and
// how the kind's own properties are applied (the common ones are applied
// for every kind by Renderer::SyncChildren).

struct Kinds {
    // matches tests the control's dynamic type, make runs once when the view is created, and apply
    // runs again on each sync of the control, so it has to be cheap when nothing has changed.
    struct Row {
        Kind kind;
        bool (*matches)(const tk::TControl&);
        QWidget* (*make)(Renderer&, tk::TControl&, QWidget*);
        void (*apply)(Renderer&, View&);
    };

    template <class T>
    static bool Is(const tk::TControl& c) {
        return dynamic_cast<const T*>(&c) != nullptr;
    }

    // Compares with the model colours last applied, not with the palette. The background goes to
    // all palette groups, while the text colour leaves the Disabled group alone. Edits and combos
    // pass Base without a fill because the style paints their field itself.
    static void Colors(View& v, QPalette::ColorRole back, QPalette::ColorRole fore, bool fill) {
        const tk::TColor color = v.control->Color();
        if (!v.color || *v.color != color) {
            v.widget->setAutoFillBackground(fill);
            SetPaletteColor(*v.widget, back, ToQColor(color), true);
            v.color = color;
        }
        const tk::TColor textColor = v.control->Font().Color;
        if (!v.textColor || *v.textColor != textColor) {
            SetPaletteColor(*v.widget, fore, ToQColor(textColor), false);
            v.textColor = textColor;
        }
    }

    // A wrapped text may break inside a long word too (a file path), after
    // its separators: nothing of it is cut off at the label's edge.
    static QString Breakable(const QString& text) {
        // U+200B is a break opportunity without width. In "/home/user/docs/file" the slashes at
        // characters 6 and 11 come too early; the one at 16 is past the minimum of 12 and gets a
        // break after it, and counting restarts at "file". A word without separators is broken
        // after 40 characters, and a space resets the count.
        QString out;
        out.reserve(text.size() + text.size() / 8);
        int run = 0;
        for (const QChar c : text) {
            out += c;
            run = c.isSpace() ? 0 : run + 1;
            if (run >= 12 && (c == '/' || c == '\\' || c == '_' || c == '.' || c == '-' || run >= 40)) {
                out += QChar(0x200B);
                run = 0;
            }
        }
        return out;
    }

    // A caption wider than its button (a real font wider than the design's)
    // is shown in a smaller size of the same font rather than cut off.
    static void FitCaption(QWidget& w, const QString& caption, int room) {
        // Starts from the font the widget has now and shrinks it until the caption fits, stopping
        // at 8 pixels or about 6 points, so a very long caption can still be too wide. The '&' is
        // left out of the measurement because it marks the accelerator and is not drawn.
        QFont font = w.font();
        const QString plain = QString(caption).remove('&');
        // Fonts are sized in pixels (the model's heights) or in points.
        while (QFontMetrics(font).horizontalAdvance(plain) > room) {
            if (font.pixelSize() > 8) font.setPixelSize(font.pixelSize() - 1);
            else if (font.pixelSize() <= 0 && font.pointSizeF() > 6) font.setPointSizeF(font.pointSizeF() - 0.5);
            else break;
        }
        if (font != w.font()) w.setFont(font);
    }

    // For widgets that have no text property to compare with: the last text is kept in the view.
    // The first call reports a change even for an empty text.
    static bool TextChanged(View& v, const std::string& text) {
        if (v.text && *v.text == text) return false;
        v.text = text;
        return true;
    }

    // ---- label (data text too) ----
    static QWidget* MakeLabel(Renderer&, tk::TControl&, QWidget* parent) {
        auto* label = new QLabel(parent);
        // By default QLabel guesses the format, and a data text that looks like HTML would be
        // rendered as markup instead of shown as it is.
        label->setTextFormat(Qt::PlainText);
        return label;
    }
    static void ApplyLabel(Renderer&, View& v) {
        auto& label = static_cast<tk::TLabel&>(*v.control);
        auto* w = static_cast<QLabel*>(v.widget.data());
        // The break marks become part of the widget's text. Breakable gives the same result for
        // the same input, so the comparison below still finds an unchanged text equal.
        const QString text = label.WordWrap() ? Breakable(Q(label.DisplayText())) : Q(label.DisplayText());
        if (w->text() != text) w->setText(text);
        Qt::Alignment align = label.Alignment() == tk::taRightJustify ? Qt::AlignRight
                              : label.Alignment() == tk::taCenter     ? Qt::AlignHCenter
                                                                      : Qt::AlignLeft;
        align |= label.Layout() == tk::tlCenter   ? Qt::AlignVCenter
                 : label.Layout() == tk::tlBottom ? Qt::AlignBottom
                                                  : Qt::AlignTop;
        if (w->alignment() != align) w->setAlignment(align);
        if (w->wordWrap() != label.WordWrap()) w->setWordWrap(label.WordWrap());
        const tk::TWinControl* parent = label.Parent();
        // The label asks for a background of its own only when it would be seen, that is when it
        // is not transparent and its colour differs from its parent's.
        const bool opaque = !label.Transparent() && parent && parent->Color() != label.Color();
        Colors(v, QPalette::Window, QPalette::WindowText, opaque);
    }

    // ---- edit and masked edit ----
    static QWidget* MakeEdit(Renderer&, tk::TControl&, QWidget* parent) {
        auto* edit = new QLineEdit(parent);
        // The context menu, dragging and dropping would change the QLineEdit's text behind the
        // model's back. Text has to enter through the model, by the keys HandleKey routes, and
        // come back here.
        edit->setContextMenuPolicy(Qt::NoContextMenu);
        edit->setDragEnabled(false);
        edit->setAcceptDrops(false);
        return edit;
    }
    static void ApplyEdit(Renderer&, View& v) {
        auto& edit = static_cast<tk::TCustomEdit&>(*v.control);
        auto* w = static_cast<QLineEdit*>(v.widget.data());
        const auto* masked = dynamic_cast<const tk::TMaskEdit*>(&edit);
        const QString text = Q(masked && masked->IsMasked() ? masked->EditText() : edit.Text());
        // setText moves the cursor to the end and drops the selection, so it runs only on a real
        // difference and before the caret is restored below.
        if (w->text() != text) w->setText(text);
        if (w->isReadOnly() != edit.ReadOnly()) w->setReadOnly(edit.ReadOnly());
        if (edit.Focused()) {
            const int start = edit.SelStart();
            const int length = edit.SelLength();
            // With a selection the cursor stands at its far end: setSelection(2, 3) leaves it at
            // 5. The start is therefore read from selectionStart, or the next sync would see 5
            // instead of 2 and set the selection again.
            const int shownStart = w->hasSelectedText() ? w->selectionStart() : w->cursorPosition();
            const int shownLength = static_cast<int>(w->selectedText().size());
            if (shownStart != start || shownLength != length) {
                if (length > 0) w->setSelection(start, length);
                else w->setCursorPosition(start);
            }
        } else if (w->hasSelectedText()) {
            w->deselect();
        }
        Colors(v, QPalette::Base, QPalette::Text, false);
    }

    // ---- combo box ----
    static QWidget* MakeCombo(Renderer& r, tk::TControl& c, QWidget* parent) {
        auto* combo = new QComboBox(parent);
        auto& model = static_cast<tk::TComboBox&>(c);
        // The widget can outlive its control, since Forget deletes it later. The token lets the
        // handler notice this before it touches the captured reference; the button handlers below
        // do the same.
        const auto alive = c.Alive();
        // activated is emitted for a choice by the user and not for setCurrentIndex, so writing
        // the model's index in ApplyCombo does not come back here as input.
        QObject::connect(combo, &QComboBox::activated, combo, [&r, &model, alive](int index) {
            if (alive.expired()) return;
            r.Route([&model, index] { tk::SelectComboItem(model, index); });
        });
        return combo;
    }
    static void ApplyCombo(Renderer&, View& v) {
        auto& combo = static_cast<tk::TComboBox&>(*v.control);
        auto* w = static_cast<QComboBox*>(v.widget.data());
        // Filling the box and setting its index would emit change signals that merely echo the
        // model's own state.
        const QSignalBlocker block(w);
        const bool editable = combo.Style() != tk::csDropDownList;
        if (w->isEditable() != editable) {
            w->setEditable(editable);
            // setEditable(true) creates a new line edit, so its policies are set on each switch.
            // The line is just a display: Qt's focus stays off it, and typed keys reach the model
            // through HandleKey.
            if (QLineEdit* line = w->lineEdit()) {
                line->setFocusPolicy(Qt::NoFocus);
                line->setContextMenuPolicy(Qt::NoContextMenu);
            }
        }
        // Items come before the index, and the index before the text. Refilling changes the
        // current index (a first item added to an empty box can become current even if the model
        // has none selected), and changing the index rewrites the line edit's text.
        if (v.items != combo.Items()) {
            w->clear();
            for (const std::string& item : combo.Items()) w->addItem(Q(item));
            v.items = combo.Items();
        }
        if (w->currentIndex() != combo.ItemIndex()) w->setCurrentIndex(combo.ItemIndex());
        if (editable && w->lineEdit() && w->lineEdit()->text() != Q(combo.Text()))
            w->lineEdit()->setText(Q(combo.Text()));
        Colors(v, QPalette::Base, QPalette::Text, false);
    }

    // ---- push button ----
    static QWidget* MakeButton(Renderer& r, tk::TControl& c, QWidget* parent) {
        auto* button = new QPushButton(parent);
        // ApplyButton alone decides which button is drawn as default; with autoDefault on, Qt
        // could move that mark with the focus.
        button->setAutoDefault(false);
        const auto alive = c.Alive();
        // HandleMouse leaves the mouse events of buttons alone, so this signal is the one way a
        // mouse click on the button reaches the model.
        QObject::connect(button, &QPushButton::clicked, button, [&r, &c, alive] {
            if (alive.expired()) return;
            r.Route([&c] { tk::Click(c); });
        });
        return button;
    }
    static void ApplyButton(Renderer&, View& v) {
        auto& button = static_cast<tk::TButton&>(*v.control);
        auto* w = static_cast<QPushButton*>(v.widget.data());
        const QString caption = Q(button.Caption());
        if (w->text() != caption) w->setText(caption);
        // The button Enter presses is the one drawn as default: the focused
        // button, else the form's default button.
        const tk::TForm* form = button.ParentForm();
        const auto* focused = form ? dynamic_cast<const tk::TButton*>(form->ActiveControl()) : nullptr;
        const bool drawnDefault = focused ? focused == &button : button.Default();
        if (w->isDefault() != drawnDefault) w->setDefault(drawnDefault);
    }

    // ---- speed button (tool bar buttons, search buttons, flat buttons) ----
    static QWidget* MakeSpeedButton(Renderer& r, tk::TControl& c, QWidget* parent) {
        auto* button = new SpeedButtonWidget(parent);
        const auto alive = c.Alive();
        QObject::connect(button, &QToolButton::clicked, button, [&r, &c, alive] {
            if (alive.expired()) return;
            r.Route([&c] { tk::Click(c); });
        });
        return button;
    }
    static void ApplySpeedButton(Renderer&, View& v) {
        auto& button = static_cast<tk::TSpeedButton&>(*v.control);
        auto* w = static_cast<SpeedButtonWidget*>(v.widget.data());
        if (w->autoRaise() != button.Flat()) w->setAutoRaise(button.Flat());
        w->SetFocusMark(button.Focused());
        const tk::TBitmap look = button.CurrentGlyph();
        // Converting a bitmap to a pixmap on each sync would be wasteful, so the model's bitmap is
        // remembered as it was before the transparency was set on the copy.
        if (!v.glyph || !(*v.glyph == look)) {
            tk::TBitmap glyph = look;
            glyph.SetTransparent(true);
            const QPixmap pixmap = QPixmap::fromImage(ToQImage(glyph, true));
            QIcon icon;
            // The model already chose the look for the state; Qt must not grey it again.
            icon.addPixmap(pixmap, QIcon::Normal);
            icon.addPixmap(pixmap, QIcon::Disabled);
            w->setIcon(look.Empty() ? QIcon() : icon);
            w->setIconSize(QSize(look.Width(), look.Height()));
            v.glyph = look;
        }
        const QString caption = Q(button.Caption());
        if (w->text() != caption) w->setText(caption);
        // Without a glyph the button shows text, even an empty one; a glyph with no caption shows
        // alone. SyncChildren reads this style to work out how much room the caption has.
        const Qt::ToolButtonStyle style = look.Empty()        ? Qt::ToolButtonTextOnly
                                          : caption.isEmpty() ? Qt::ToolButtonIconOnly
                                                              : Qt::ToolButtonTextBesideIcon;
        if (w->toolButtonStyle() != style) w->setToolButtonStyle(style);
        // Only a button in a group can stay down. Checkable has to be set first, because
        // setChecked does nothing on a button that is not checkable. setChecked emits no clicked
        // signal, so the model is not clicked in return.
        const bool checkable = button.GroupIndex() != 0;
        if (w->isCheckable() != checkable) w->setCheckable(checkable);
        if (checkable && w->isChecked() != button.Down()) w->setChecked(button.Down());
    }

    // ---- group box ----
    static QWidget* MakeGroupBox(Renderer&, tk::TControl&, QWidget* parent) { return new QGroupBox(parent); }
    static void ApplyGroupBox(Renderer&, View& v) {
        auto* w = static_cast<QGroupBox*>(v.widget.data());
        const QString title = Q(v.control->Caption());
        if (w->title() != title) w->setTitle(title);
        Colors(v, QPalette::Window, QPalette::WindowText, true);
    }

    // ---- panel ----
    static QWidget* MakePanel(Renderer&, tk::TControl& c, QWidget* parent) { return new PanelWidget(c, parent); }
    static void ApplyPanel(Renderer&, View& v) {
        auto& panel = static_cast<tk::TPanel&>(*v.control);
        auto* w = static_cast<QFrame*>(v.widget.data());
        // A single-line border wins over the bevel. The bevel's line is at least one pixel wide,
        // so a BevelWidth of 0 still gives a line width of 1.
        int shape = QFrame::NoFrame;
        if (panel.BorderStyle() == tk::bsSingle) shape = QFrame::Box | QFrame::Plain;
        else if (panel.BevelOuter() == tk::bvRaised) shape = QFrame::Panel | QFrame::Raised;
        else if (panel.BevelOuter() == tk::bvLowered) shape = QFrame::Panel | QFrame::Sunken;
        if (w->frameStyle() != shape) w->setFrameStyle(shape);
        const int line = std::max(1, panel.BevelWidth());
        if (w->lineWidth() != line) w->setLineWidth(line);
        // A QFrame has no caption property, so the view remembers the text and a change asks for a
        // repaint.
        if (TextChanged(v, panel.Caption())) w->update();
        Colors(v, QPalette::Window, QPalette::WindowText, true);
    }

    // ---- scroll box ----
    static QWidget* MakeFrame(Renderer&, tk::TControl&, QWidget* parent) { return new QFrame(parent); }
    static void ApplyFrame(Renderer&, View& v) {
        auto& box = static_cast<tk::TScrollBox&>(*v.control);
        auto* w = static_cast<QFrame*>(v.widget.data());
        const int shape = box.BorderStyle() == tk::bsSingle ? (QFrame::StyledPanel | QFrame::Sunken) : QFrame::NoFrame;
        if (w->frameStyle() != shape) w->setFrameStyle(shape);
        Colors(v, QPalette::Window, QPalette::WindowText, true);
    }

    // ---- page control ----
    static QWidget* MakePages(Renderer& r, tk::TControl& c, QWidget* parent) {
        return new PagesWidget(r, static_cast<tk::TPageControl&>(c), parent);
    }
    static void ApplyPages(Renderer&, View& v) {
        static_cast<PagesWidget*>(v.widget.data())->SyncTabs();
        Colors(v, QPalette::Window, QPalette::WindowText, false);
    }

    // ---- plain containers: tab sheets, navigators, other window controls ----
    static QWidget* MakeContainer(Renderer&, tk::TControl&, QWidget* parent) { return new QWidget(parent); }
    static void ApplyContainer(Renderer&, View& v) { Colors(v, QPalette::Window, QPalette::WindowText, true); }

    // ---- splitter ----
    static QWidget* MakeSplitter(Renderer& r, tk::TControl& c, QWidget* parent) {
        return new SplitterWidget(r, static_cast<tk::TSplitter&>(c), parent);
    }

    // ---- controls the model paints: the grid, shapes, bevels, images, others ----
    static QWidget* MakeGrid(Renderer& r, tk::TControl& c, QWidget* parent) {
        return new GridWidget(r, static_cast<data::TDBGrid&>(c), parent);
    }
    static QWidget* MakePainted(Renderer& r, tk::TControl& c, QWidget* parent) {
        return new PaintedWidget(r, c, parent);
    }
    // The model paints these controls and no copy of their state is kept to compare, so each sync
    // asks for a repaint. Qt merges several update calls into one paint event.
    static void ApplyPainted(Renderer&, View& v) { v.widget->update(); }
    static void ApplyGrid(Renderer&, View& v) {
        static_cast<GridWidget*>(v.widget.data())->SyncScrollBar();
        v.widget->update();
    }

    // The order is part of the logic: RowFor takes the first match, and Is also accepts derived
    // classes. A row for a class derived from a listed one must stand above it or it is never
    // reached. The last row accepts every control, so RowFor always finds one.
    static const std::vector<Row>& Table() {
        static const std::vector<Row> rows = {
            {Kind::Grid, Is<data::TDBGrid>, MakeGrid, ApplyGrid},
            {Kind::Edit, Is<tk::TCustomEdit>, MakeEdit, ApplyEdit},
            {Kind::Combo, Is<tk::TComboBox>, MakeCombo, ApplyCombo},
            {Kind::Button, Is<tk::TButton>, MakeButton, ApplyButton},
            {Kind::SpeedButton, Is<tk::TSpeedButton>, MakeSpeedButton, ApplySpeedButton},
            {Kind::Label, Is<tk::TLabel>, MakeLabel, ApplyLabel},
            {Kind::GroupBox, Is<tk::TGroupBox>, MakeGroupBox, ApplyGroupBox},
            {Kind::Panel, Is<tk::TPanel>, MakePanel, ApplyPanel},
            {Kind::Frame, Is<tk::TScrollBox>, MakeFrame, ApplyFrame},
            {Kind::Pages, Is<tk::TPageControl>, MakePages, ApplyPages},
            {Kind::Splitter, Is<tk::TSplitter>, MakeSplitter, ApplyPainted},
            {Kind::Container, Is<tk::TTabSheet>, MakeContainer, ApplyContainer},
            {Kind::Container, Is<data::TDBNavigator>, MakeContainer, ApplyContainer},
            {Kind::Painted, Is<tk::TCustomControl>, MakePainted, ApplyPainted},
            {Kind::Container, Is<tk::TWinControl>, MakeContainer, ApplyContainer},
            {Kind::Painted, [](const tk::TControl&) { return true; }, MakePainted, ApplyPainted},
        };
        return rows;
    }

    static const Row& RowFor(const tk::TControl& control) {
        for (const Row& row : Table())
            if (row.matches(control)) return row;
        return Table().back();
    }
};

// ---- Renderer ---------------------------------------------------------------------------

Renderer::Renderer() {
    // A filter on the application object sees an event before the widget it is meant for, which
    // lets the model decide before Qt's own handling.
    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
    // Palettes belong to the widget application; under a plain QCoreApplication this part is
    // skipped.
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // Disabled text stays readable (contrast above 4.5:1 on the light
        // backgrounds of the screens); the style's own grey is far paler.
        QPalette palette = QApplication::palette();
        for (const QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
            palette.setColor(QPalette::Disabled, role, kDisabledText);
        QApplication::setPalette(palette);
    }
}

// The filter goes first, so that the events caused by closing windows no longer reach a renderer
// that is being taken apart. destroyNow then makes each FormWindow delete its widgets here and
// now.
Renderer::~Renderer() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
    for (auto& [form, window] : windows_) window->destroyNow = true;
    // Child windows first: they live inside the main window.
    std::erase_if(windows_, [](const auto& entry) { return entry.second->sub != nullptr; });
    windows_.clear();
}

// Null before the first sync that meets the control, and again once Qt has deleted the widget.
QWidget* Renderer::WidgetOf(const tk::TControl& control) const {
    const auto it = views_.find(&control);
    return it == views_.end() ? nullptr : it->second->widget.data();
}

QWidget* Renderer::WindowOf(const tk::TForm& form) const {
    const auto it = windows_.find(&form);
    return it == windows_.end() ? nullptr : it->second->top.data();
}

QMainWindow* Renderer::MainWindow() const {
    // The cast holds because EnsureWindow sets the main flag just for the window it creates as a
    // QMainWindow.
    for (const auto& [form, window] : windows_)
        if (window->main) return static_cast<QMainWindow*>(window->top.data());
    return nullptr;
}

void Renderer::ShowStatus(const QString& text) {
    // The text disappears after 10000 milliseconds, ten seconds. QMainWindow creates its status
    // bar on the first call, so a program that shows no status has no bar from here.
    if (QMainWindow* main = MainWindow()) main->statusBar()->showMessage(text, 10000);
}

// The common way from Qt into the model: run the input, bring the widgets up to date, then tell
// AfterInput, also when the input has thrown. The input may destroy the control or form it started
// from, so nothing belonging to the input's target is touched after it returns.
void Renderer::Route(const std::function<void()>& input) {
    // Nothing thrown by the model may reach Qt; the dispatch point already
    // shows every user error, so what arrives here is a failure of a script.
    try {
        input();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "host-shell: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "host-shell: falha inesperada ao tratar a entrada\n");
    }
    Sync();
    if (AfterInput) AfterInput();
}

void Renderer::Repaint(const tk::TControl& control) {
    if (QWidget* w = WidgetOf(control)) w->update();
}

// Drops everything known by this address, because a new object may later be created at the same
// place and be taken for the old one. The widget is hidden at once but deleted later, since the
// call can come from inside one of its own events. For a control that is not a form the last erase
// finds nothing.
void Renderer::Forget(const tk::TControl& control) {
    if (syncedFocus_ == &control) syncedFocus_ = nullptr;
    if (syncedActive_ == &control) syncedActive_ = nullptr;
    suspended_.erase(&control);
    if (const auto it = views_.find(&control); it != views_.end()) {
        if (QWidget* w = it->second->widget) {
            w->hide();
            w->setProperty(kControlProperty, QVariant());
            w->deleteLater();
        }
        views_.erase(it);
    }
    windows_.erase(&control);
}

// Menus are compared by the addresses of their items, so a new item at a freed address would look
// unchanged. The dirty flag forces the rebuild.
void Renderer::ForgetMenuItem(const tk::TMenuItem& item) {
    actions_.erase(&item);
    menusDirty_ = true;
}

// ---- sync --------------------------------------------------------------------------------

void Renderer::Sync() {
    // Setting sizes, flags or focus makes Qt deliver events at once, and these can lead back here.
    // The inner call returns and leaves the work to the one already running.
    if (syncing_ > 0) return;
    ++syncing_;
    // Lowers the counter however the function is left. If it stayed raised, later syncs would do
    // nothing and window events would be taken for echoes of a sync.
    struct Done {
        int& depth;
        ~Done() { --depth; }
    } done{syncing_};
    // Sync runs from Qt's timers and event handlers: nothing may escape.
    try {
        SyncAll();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "host-shell: falha ao atualizar a tela: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "host-shell: falha ao atualizar a tela\n");
    }
}

// Counted, so calls may nest: after two calls it takes two calls of Resume before the form is
// shown again. Until then SyncAll treats the form as hidden.
void Renderer::Suspend(const tk::TForm& form) { ++suspended_[static_cast<const tk::TControl*>(&form)]; }

// A call without a matching Suspend is ignored. The entry is erased at zero because SyncAll tests
// whether it exists, not its value.
void Renderer::Resume(const tk::TForm& form) {
    const auto it = suspended_.find(static_cast<const tk::TControl*>(&form));
    if (it != suspended_.end() && --it->second <= 0) suspended_.erase(it);
}

// The order matters: menusDirty_ is cleared after the windows have had the chance to rebuild their
// menus, SyncActions then updates the actions just built, and focus comes last because it needs
// widgets that exist and are shown.
void Renderer::SyncAll() {
    for (tk::TForm* form : tk::Screen().Forms()) {
        // The window of a hidden or suspended form is kept with its widgets and just hidden. A
        // form that has not been shown yet gets no window here.
        if (!form->Visible() || suspended_.count(static_cast<const tk::TControl*>(form)) > 0) {
            if (const auto it = windows_.find(form);
                it != windows_.end() && it->second->top && !it->second->top->isHidden())
                it->second->top->hide();
            continue;
        }
        FormWindow& window = EnsureWindow(*form);
        SyncWindow(window, *form);
    }
    menusDirty_ = false;
    SyncActions();
    SyncFocus();
}

FormWindow& Renderer::EnsureWindow(const tk::TForm& form) {
    // An entry whose window Qt has deleted, such as a child window that went with the main window,
    // does not count and is replaced at the end.
    if (const auto it = windows_.find(&form); it != windows_.end() && it->second->top) return *it->second;
    auto window = std::make_unique<FormWindow>();
    window->form = &form;
    const tk::TForm* mainForm = tk::Application().MainForm();
    const quintptr key = Key(static_cast<const tk::TControl*>(&form));
    if (&form == mainForm) {
        auto* main = new QMainWindow();
        window->main = true;
        window->top = main;
        window->frame = new FormFrame(main);
        main->setCentralWidget(window->frame);
        window->surface = new FormSurface(form, window->frame);
        window->workArea = new QMdiArea(window->surface);
        window->workArea->setBackground(QColor(171, 171, 171));
        QObject::connect(window->workArea.data(), &QMdiArea::subWindowActivated, window->workArea.data(),
                         [this](QMdiSubWindow* sub) {
                             // SyncFocus also activates child windows and so raises this signal;
                             // with syncing_ set it is the model's own change. sub is null when no
                             // child window is active any more.
                             if (syncing_ > 0 || !sub) return;
                             if (tk::TForm* f = FormAt(sub)) ActivateByUser(*f);
                         });
    } else {
        QMdiArea* workArea = nullptr;
        // A child form goes into the work area only while the main form is visible; otherwise it
        // opens as a window of its own. The nested call creates the main window if needed and goes
        // no deeper, as the main form takes the branch above.
        if (form.FormStyle() == tk::fsMDIChild && mainForm && mainForm->Visible())
            workArea = EnsureWindow(*mainForm).workArea;
        window->frame = new FormFrame();
        window->surface = new FormSurface(form, window->frame);
        if (workArea) {
            auto* sub = new QMdiSubWindow();
            sub->setWidget(window->frame);
            // The model decides when a form ends; a closed child window must survive so that it
            // can be shown again.
            sub->setAttribute(Qt::WA_DeleteOnClose, false);
            workArea->addSubWindow(sub);
            window->sub = sub;
            window->top = sub;
        } else {
            window->top = window->frame;
            window->frame->setWindowFlags(WindowFlagsFor(form));
        }
    }
    // FormAt climbs from a widget to the nearest one with this property. A widget in a child
    // window thus finds the child's form before the climb reaches the main form's surface, which
    // lies further up.
    for (QWidget* w : {window->top.data(), static_cast<QWidget*>(window->frame.data()),
                       static_cast<QWidget*>(window->surface.data())})
        w->setProperty(kFormProperty, key);
    // Keeps clicks and the Tab key from moving Qt's focus here. SyncFocus can still give the
    // surface the focus by an explicit setFocus.
    window->surface->setFocusPolicy(Qt::NoFocus);
    // Taken before the pointer is moved into the map. The object is on the heap, so the reference
    // stays good when the map changes, until this entry is erased or replaced.
    FormWindow& ref = *window;
    windows_[&form] = std::move(window);
    return ref;
}

void Renderer::PlaceWorkArea(FormWindow& window, const tk::TForm& form) {
    if (!window.workArea) return;
    // The work area is what the aligned, visible controls leave over. In a client area 600 high,
    // with a bar at Top 0 of Height 40 and another at Top 580, it reaches from 40 down to 580. An
    // invisible bar takes no room.
    tk::TRect client = form.ClientRect();
    for (const tk::TControl* c : form.ControlList()) {
        if (!c->Visible()) continue;
        switch (c->Align()) {
            case tk::alTop: client.Top = std::max(client.Top, c->Top() + c->Height()); break;
            case tk::alBottom: client.Bottom = std::min(client.Bottom, c->Top()); break;
            case tk::alLeft: client.Left = std::max(client.Left, c->Left() + c->Width()); break;
            case tk::alRight: client.Right = std::min(client.Right, c->Left()); break;
            default: break;
        }
    }
    const QRect area = ToQRect(client);
    if (window.workArea->geometry() != area) window.workArea->setGeometry(area);
    // Controls that overlap the work area must stay in front of it.
    window.workArea->lower();
}

void Renderer::SyncWindow(FormWindow& window, const tk::TForm& form) {
    QWidget& top = *window.top;
    const QString title = Q(form.Caption());
    if (top.windowTitle() != title) top.setWindowTitle(title);

    SyncMenu(window, form);
    // isHidden is the bar's own flag; isVisible would also be false while the window has not been
    // shown yet, and the first size would lack the menu. The main form gives 0 here because its
    // menu bar belongs to the QMainWindow, outside the frame.
    const int menuHeight = window.menuBar && !window.menuBar->isHidden() ? window.menuBar->sizeHint().height() : 0;
    const QSize client(form.Width(), form.Height());
    // The model's size does not include the menu. A 400x300 form with a menu bar 24 high needs a
    // frame of 400x324, and its surface starts at y 24 with the full 400x300.
    const QSize wanted = client + QSize(0, menuHeight);
    window.frame->SetPreferred(wanted);
    if (window.menuBar) window.menuBar->setGeometry(0, 0, client.width(), menuHeight);
    const QRect surfaceRect(0, menuHeight, client.width(), client.height());
    if (window.surface->geometry() != surfaceRect) window.surface->setGeometry(surfaceRect);

    if (!window.placed) {
        if (window.main) {
            auto& main = static_cast<QMainWindow&>(top);
            // The main window's menu bar lies outside the central widget, so its height is added
            // to the outer size.
            main.resize(wanted + QSize(0, main.menuBar()->sizeHint().height()));
            // A designed position of 0,0 is taken as none given, and the placing is left to the
            // window system.
            if (form.Left() != 0 || form.Top() != 0) main.move(form.Left(), form.Top());
        } else if (window.sub) {
            window.frame->resize(wanted);
            // The child window's size hint builds on the frame's hint, so SetPreferred above has
            // to run before this.
            window.sub->resize(window.sub->sizeHint());
            window.sub->move(form.Left(), form.Top());
        } else {
            window.frame->resize(wanted);
            if (!Centred(form)) top.move(form.Left(), form.Top());
        }
    } else if (window.frame->size() != wanted) {
        // Changes the outer window by the difference in the frame, so that title bar and borders
        // keep their share: with the frame at 400x300, 450x300 wanted and the outer window at
        // 410x330, it becomes 460x330.
        top.resize(top.size() + wanted - window.frame->size());
    }
    if (!window.sub && !window.main && !Sizeable(form)) top.setFixedSize(wanted);

    if (!window.color || *window.color != form.Color()) {
        SetPaletteColor(*window.surface, QPalette::Window, ToQColor(form.Color()), true);
        window.color = form.Color();
    }

    // The children are built before the window is shown, so it does not appear empty first. The
    // work area is placed afterwards, and lowering it then puts it behind the widgets just made.
    SyncChildren(window.surface, form);
    PlaceWorkArea(window, form);

    if (top.isHidden()) {
        // A form may have become modal, or ceased to be, since it was last shown, and that changes
        // its flags. Qt hides a window whose flags are set, so this is done while it is hidden
        // anyway.
        if (!window.sub && !window.main && top.windowFlags() != WindowFlagsFor(form)) {
            top.setWindowFlags(WindowFlagsFor(form));
            if (!Sizeable(form)) top.setFixedSize(wanted);
        }
        // Qt applies a change of modality when the window is next shown, so it has to be set
        // before show.
        if (form.Modal()) top.setWindowModality(Qt::ApplicationModal);
        else if (!window.sub) top.setWindowModality(Qt::NonModal);
        if (!window.sub && !window.main && Centred(form)) top.move(PlaceOver(form, wanted));
        // A modal window stays with its owner: the window manager neither
        // minimises it alone nor loses it behind the owner.
        if (!window.sub && !window.main && form.Modal())
            if (QWidget* owner = OwnerWindow(form); owner && owner->windowHandle()) {
                // winId forces the native window into being; before that windowHandle is null and
                // there would be nothing to attach to the owner.
                top.winId();
                if (top.windowHandle()) top.windowHandle()->setTransientParent(owner->windowHandle());
            }
        top.show();
    }
    window.placed = true;
    // The state is compared first, so the window is not shown anew on each sync. The state changes
    // made here come back as events, which HandleWindow ignores while syncing_ is set.
    const Qt::WindowStates state = top.windowState();
    switch (form.WindowState()) {
        case tk::wsMaximized:
            if (!(state & Qt::WindowMaximized)) top.showMaximized();
            break;
        case tk::wsMinimized:
            if (!(state & Qt::WindowMinimized)) top.showMinimized();
            break;
        case tk::wsNormal:
            if (state & (Qt::WindowMaximized | Qt::WindowMinimized)) top.showNormal();
            break;
    }
}

// Forms placed by the program rather than by their design. They skip the designed position and are
// centred again each time their hidden window is shown.
bool Renderer::Centred(const tk::TForm& form) {
    return form.Position() != tk::poDesigned || form.BorderStyle() == tk::bsNone || form.Modal();
}

QWidget* Renderer::OwnerWindow(const tk::TForm& form) const {
    // The form it belongs to: the one active before it (a child window counts
    // as the main window), else the main window.
    if (syncedActive_ && syncedActive_ != &form) {
        const auto it = windows_.find(syncedActive_);
        if (it != windows_.end() && it->second->top && !it->second->sub && it->second->top->isVisible())
            return it->second->top;
    }
    if (QMainWindow* main = MainWindow(); main && main->isVisible()) return main;
    return nullptr;
}

QPoint Renderer::PlaceOver(const tk::TForm& form, QSize size) const {
    // Centred over its owner, else on the screen.
    QWidget* owner = OwnerWindow(form);
    QScreen* screen = owner ? owner->screen() : QGuiApplication::primaryScreen();
    const QRect around = owner ? owner->frameGeometry() : (screen ? screen->availableGeometry() : QRect());
    return CentredOver(around, size, screen);
}

View& Renderer::EnsureView(tk::TControl& control, QWidget* parent) {
    // The reference to the map entry serves both cases: an existing view is returned through it,
    // and a missing one is filled in below.
    auto& slot = views_[&control];
    if (slot && slot->widget) {
        if (slot->widget->parentWidget() != parent) {
            // setParent hides a widget, so its own visibility is saved and put back after the
            // move.
            const bool visible = !slot->widget->isHidden();
            slot->widget->setParent(parent);
            slot->widget->setVisible(visible);
        }
        return *slot;
    }
    const Kinds::Row& row = Kinds::RowFor(control);
    // A view whose widget is gone is replaced as a whole: the new one remembers no values, so
    // everything is applied again to the new widget.
    slot = std::make_unique<View>();
    slot->control = &control;
    slot->alive = control.Alive();
    slot->kind = row.kind;
    slot->apply = row.apply;
    QWidget* widget = row.make(*this, control, parent);
    widget->setProperty(kControlProperty, Key(&control));
    // Focus follows the model: clicks and Tab do not move it in Qt, and SyncFocus sets it where
    // the model says.
    widget->setFocusPolicy(Qt::NoFocus);
    widget->setMouseTracking(false);
    slot->widget = widget;
    // A widget added to a parent that is already on screen stays hidden until show is called.
    // SyncChildren hides it again if the control is not visible.
    widget->show();
    return *slot;
}

// Walks the tree from parent to child, as a child's widget needs its parent's and its position is
// relative to it. Within one control the caption is fitted after text, size and font are applied,
// since it depends on these three.
void Renderer::SyncChildren(QWidget* parent, const tk::TWinControl& container) {
    for (tk::TControl* control : container.ControlList()) {
        // A speed button's place in the tab order has no widget: the button's shows its focus.
        if (dynamic_cast<const tk::TFocusStop*>(control)) continue;
        View& v = EnsureView(*control, parent);
        QWidget& w = *v.widget;
        v.apply(*this, v);

        QRect geometry(control->Left(), control->Top(), control->Width(), control->Height());
        if (const auto* label = dynamic_cast<const tk::TLabel*>(control); label && label->AutoSize()) {
            // The model sizes labels with estimated metrics; the real text may be wider.
            const QSize hint = w.sizeHint();
            // A label 80 wide whose text needs 92 grows by 12. If it is right-justified and starts
            // at 100, it moves to 88, so its right edge stays where it was.
            if (hint.width() > geometry.width()) {
                const int extra = hint.width() - geometry.width();
                if (label->Alignment() == tk::taRightJustify) geometry.moveLeft(geometry.left() - extra);
                geometry.setWidth(hint.width());
            }
        }
        if (w.geometry() != geometry) w.setGeometry(geometry);
        // Equal values mean a difference here, since one side says hidden and the other visible.
        // isHidden is the widget's own flag; isVisible would also be false whenever a parent is
        // hidden, and the widget would be written again on each sync.
        if (w.isHidden() == control->Visible()) w.setVisible(control->Visible());
        if (w.testAttribute(Qt::WA_Disabled) == control->Enabled()) w.setEnabled(control->Enabled());
        // Compared with the model's font last applied, not with w.font(), because FitCaption may
        // have shrunk the widget's font and the comparison would then fail each time.
        if (!v.font || !(*v.font == control->Font())) {
            w.setFont(ToQFont(control->Font()));
            v.font = control->Font();
        }
        if (v.kind == Kind::Button) {
            Kinds::FitCaption(w, static_cast<QPushButton&>(w).text(), w.width() - 8);
        } else if (v.kind == Kind::SpeedButton) {
            // The icon takes its share of the room first: a button 100 wide with a 16 pixel icon
            // leaves 74 for the caption, against 94 without an icon.
            auto& tool = static_cast<QToolButton&>(w);
            if (tool.toolButtonStyle() == Qt::ToolButtonTextOnly) Kinds::FitCaption(w, tool.text(), w.width() - 6);
            else if (tool.toolButtonStyle() == Qt::ToolButtonTextBesideIcon)
                Kinds::FitCaption(w, tool.text(), w.width() - tool.iconSize().width() - 10);
        }
        const QString hint = Q(control->DisplayHint());
        if (w.toolTip() != hint) w.setToolTip(hint);

        if (auto* win = dynamic_cast<tk::TWinControl*>(control)) SyncChildren(&w, *win);
    }
}

// ---- menus -------------------------------------------------------------------------------

namespace {

// Lists the items depth first, a parent before its children: File with Open and Save, followed by
// Help, gives File, Open, Save, Help. SyncMenu compares this list to see whether entries were
// added, removed or reordered.
void Shape(const tk::TMenuItem& item, std::vector<const tk::TMenuItem*>& out) {
    for (std::size_t i = 0; i < item.Count(); ++i) {
        out.push_back(item.Items(i));
        Shape(*item.Items(i), out);
    }
}

QString ActionText(const tk::TMenuItem& item, bool inMenu) {
    QString text = Q(item.Caption());
    // QMenu draws what follows the tab as the shortcut column. It is text only: no shortcut is
    // registered with Qt, and the key itself goes to the model through HandleKey.
    if (inMenu && item.ShortCut() != 0) text += "\t" + Q(tk::ShortCutToText(item.ShortCut()));
    return text;
}

}  // namespace

const tk::TForm* Renderer::MergedChild() {
    // The active child window's menu joins the main window's menu bar; while a
    // dialog is up the last child's menu stays.
    const tk::TForm* active = tk::Screen().ActiveForm();
    if (active && active->FormStyle() == tk::fsMDIChild && active->Visible()) {
        mergedChild_ = active;
        mergedAlive_ = active->Alive();
    }
    // The token is tested before Visible, so a form that has been destroyed is not touched.
    if (mergedChild_ && (mergedAlive_.expired() || !mergedChild_->Visible())) mergedChild_ = nullptr;
    return mergedChild_;
}

void Renderer::SyncMenu(FormWindow& window, const tk::TForm& form) {
    // A child window shows its menu in the main window's menu bar, so one
    // menu bar and its accelerators serve both.
    const bool merged = window.sub != nullptr;
    tk::TMainMenu* menu = merged ? nullptr : form.Menu();
    const tk::TForm* child = window.main ? MergedChild() : nullptr;
    tk::TMainMenu* childMenu = child ? child->Menu() : nullptr;
    QMenuBar* bar = nullptr;
    if (window.main) {
        bar = static_cast<QMainWindow*>(window.top.data())->menuBar();
    } else if (menu) {
        if (!window.menuBar) window.menuBar = new QMenuBar(window.frame);
        bar = window.menuBar;
    } else if (window.menuBar) {
        window.menuBar->hide();
    }
    // Taken even when it turns out that there is no bar. Captions and states are not part of it;
    // SyncActions updates those without a rebuild.
    std::vector<const tk::TMenuItem*> shape;
    if (menu) Shape(menu->Items(), shape);
    if (childMenu) {
        // Marks where the child's menu starts. Without it an entry that moved from the end of one
        // menu to the start of the other would leave the list the same.
        shape.push_back(nullptr);
        Shape(childMenu->Items(), shape);
    }
    if (!bar) return;
    if (!menusDirty_ && shape == window.menuShape) return;
    // Menus are rebuilt later than the action that changed them may still be
    // running (a triggered entry): the old ones go when the event loop is idle.
    for (QAction* action : bar->actions()) {
        // actions() returns a copy of the list, so removing entries inside the loop is fine. The
        // action of a submenu belongs to its QMenu and goes with it; a separator or plain entry
        // has the bar as parent and is deleted on its own.
        bar->removeAction(action);
        if (QMenu* sub = action->menu()) sub->deleteLater();
        if (action->parent() == bar) action->deleteLater();
    }
    window.menuShape = shape;
    if (!menu && !childMenu) {
        if (!window.main) bar->hide();
        return;
    }
    if (menu) BuildMenu(*bar, window.frame, menu->Items());
    if (childMenu) BuildMenu(*bar, window.frame, childMenu->Items());
    bar->show();
}

void Renderer::BuildMenu(QMenuBar& bar, QWidget* owner, const tk::TMenuItem& root) {
    // Held in a std::function so that the lambda can call itself for submenus. It captures by
    // reference, which is enough because it is used only during this call.
    std::function<void(QWidget&, const tk::TMenuItem&, bool)> add = [&](QWidget& into, const tk::TMenuItem& parent,
                                                                        bool inMenu) {
        for (std::size_t i = 0; i < parent.Count(); ++i) {
            tk::TMenuItem& item = *parent.Items(i);
            QAction* action = nullptr;
            if (item.IsLine()) {
                action = new QAction(&into);
                action->setSeparator(true);
            } else if (item.Count() > 0) {
                auto* menu = new QMenu(ActionText(item, false), owner);
                // The submenu is filled before its action is added to the parent. An entry with
                // children gets no click handler; opening the submenu is left to Qt.
                add(*menu, item, true);
                action = menu->menuAction();
            } else {
                action = new QAction(ActionText(item, inMenu), &into);
                const auto alive = item.Alive();
                tk::TMenuItem* target = &item;
                // The entry may be triggered after its item has died, because old menus are
                // deleted later, so the token is tested first.
                QObject::connect(action, &QAction::triggered, action, [this, target, alive] {
                    if (alive.expired()) return;
                    Route([target] { tk::ClickMenuItem(*target); });
                });
            }
            into.addAction(action);
            // After a rebuild this replaces the item's old action, so SyncActions no longer
            // touches the one waiting to be deleted.
            actions_[&item] = MenuAction{action, item.Alive()};
        }
    };
    add(bar, root, false);
}

void Renderer::SyncActions() {
    for (auto it = actions_.begin(); it != actions_.end();) {
        const auto& [item, entry] = *it;
        // Tested before the item is used, since its address may no longer be valid. Entries whose
        // action is gone are dropped here too.
        if (entry.alive.expired() || !entry.action) {
            it = actions_.erase(it);
            continue;
        }
        QAction& action = *entry.action;
        if (!item->IsLine()) {
            // Relies on the root item of a menu having no parent: an entry of the bar then has a
            // parent but no grandparent, and an entry inside a menu has both.
            const bool inMenu = item->Parent() && item->Parent()->Parent();
            const QString text = ActionText(*item, inMenu);
            if (action.text() != text) action.setText(text);
        }
        if (action.isEnabled() != item->Enabled()) action.setEnabled(item->Enabled());
        if (action.isVisible() != item->Visible()) action.setVisible(item->Visible());
        // An action is checkable only while its item is checked, so unchecked entries show no
        // empty box. Qt removes the tick when a checked action is triggered; the next line puts it
        // back if the model still wants it.
        if (action.isCheckable() != item->Checked()) action.setCheckable(item->Checked());
        if (item->Checked() && !action.isChecked()) action.setChecked(true);
        ++it;
    }
}

// ---- focus and activation -----------------------------------------------------------------

void Renderer::SyncFocus() {
    const tk::TForm* active = tk::Screen().ActiveForm();
    const auto it = active ? windows_.find(static_cast<const tk::TControl*>(active)) : windows_.end();
    // Nothing is recorded in this case, so the next sync tries again once the active form has a
    // window.
    if (it == windows_.end() || !it->second->top) return;
    FormWindow& window = *it->second;
    // The window is raised only when the active form changes; doing it on each sync would keep
    // pulling it in front. Clearing syncedFocus_ makes the code below set the focus anew inside
    // the newly active window.
    if (active != syncedActive_) {
        if (window.sub) {
            if (window.sub->mdiArea() && window.sub->mdiArea()->activeSubWindow() != window.sub)
                window.sub->mdiArea()->setActiveSubWindow(window.sub);
            if (QWidget* main = window.sub->window(); main && !main->isActiveWindow()) main->activateWindow();
        } else {
            window.top->raise();
            window.top->activateWindow();
        }
        syncedActive_ = active;
        syncedFocus_ = nullptr;
    }
    const tk::TWinControl* focused = active->ActiveControl();
    // With no active control in the form it does not return, so Qt's focus is checked on each sync
    // and kept on the surface.
    if (focused == syncedFocus_ && focused) return;
    const auto* stop = dynamic_cast<const tk::TFocusStop*>(focused);
    QWidget* target = stop ? WidgetOf(stop->Button()) : focused ? WidgetOf(*focused) : nullptr;
    // Some widget of the form must hold the focus, or keys would arrive where HandleKey finds no
    // form.
    if (!target || target->isHidden()) target = window.surface;
    // As a keyboard move: the style then draws the focus on every kind of control.
    if (target && QApplication::focusWidget() != target) {
        target->window()->setAttribute(Qt::WA_KeyboardFocusChange);
        target->setFocus(Qt::TabFocusReason);
    }
    syncedFocus_ = focused;
}

void Renderer::ActivateByUser(tk::TForm& form) {
    // Ignored while a modal form is up, and for the form already active: SyncFocus activates
    // windows itself, and the resulting event must not show the form once more.
    if (tk::Screen().ActiveModal() || tk::Screen().ActiveForm() == &form || !form.Visible()) return;
    Route([&form] { tk::Application().Dispatch([&form] { form.Show(); }); });
}

// ---- input ------------------------------------------------------------------------------

tk::TControl* Renderer::ControlAt(QObject* object) const {
    // Climbs from an inner widget, such as the line edit inside a combo box, to the one that
    // carries the property. The climb ends at the first top-level window, so a popup does not lead
    // to the control behind it.
    for (auto* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget()) {
        const QVariant value = w->property(kControlProperty);
        if (value.isValid()) {
            // The pointer is only a key here: it is dereferenced once the view
            // proves the control alive.
            const auto it = views_.find(reinterpret_cast<const tk::TControl*>(value.value<quintptr>()));
            if (it == views_.end() || it->second->widget != w || it->second->alive.expired()) return nullptr;
            return it->second->control;
        }
        if (w->isWindow()) break;
    }
    return nullptr;
}

tk::TForm* Renderer::FormAt(QObject* object) const {
    for (auto* w = qobject_cast<QWidget*>(object); w; w = w->parentWidget()) {
        const QVariant value = w->property(kFormProperty);
        if (value.isValid()) {
            // The number is compared with the known forms instead of being turned back into a
            // pointer, so an address no longer in the map gives null.
            for (const auto& [key, window] : windows_)
                if (Key(key) == value.value<quintptr>()) return const_cast<tk::TForm*>(window->form);
            return nullptr;
        }
        if (w->isWindow()) break;
    }
    return nullptr;
}

bool Renderer::eventFilter(QObject* watched, QEvent* event) {
    // The filter also sees the QWindow beneath a widget window, which gets keys and mouse events
    // first. Skipping it keeps one key press from being handled twice. From here on, true means
    // the widget does not receive the event.
    if (!watched->isWidgetType()) return false;
    switch (event->type()) {
        case QEvent::KeyPress:
        case QEvent::InputMethod: return HandleKey(watched, event);
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: return HandleMouse(watched, event);
        case QEvent::Close:
        case QEvent::WindowActivate:
        case QEvent::WindowStateChange:
        case QEvent::Resize: return HandleWindow(watched, event);
        default: return false;
    }
}

bool Renderer::HandleKey(QObject* watched, QEvent* event) {
    // A menu bar or menu being used from the keyboard keeps its keys
    // (letters choose entries, Escape leaves it).
    // A key it does not use would go on to the window and the screen: it
    // is delivered to the menu alone.
    for (auto* w = qobject_cast<QWidget*>(watched); w; w = w->parentWidget())
        if (qobject_cast<QMenuBar*>(w) || qobject_cast<QMenu*>(w)) {
            watched->event(event);
            event->accept();
            return true;
        }
    if (!FormAt(watched)) return false;
    // Text composed by an input method arrives as a commit string. While the composition is still
    // going on that string is empty: nothing is typed, but the event is consumed all the same.
    if (event->type() == QEvent::InputMethod) {
        const std::string text = S(static_cast<QInputMethodEvent*>(event)->commitString());
        if (!text.empty()) Route([text] { tk::TypeText(text); });
        return true;
    }
    const auto& key = static_cast<const QKeyEvent&>(*event);
    // The keypad's decimal key types the decimal comma whatever the layout.
    if ((key.modifiers() & Qt::KeypadModifier) && (key.key() == Qt::Key_Period || key.key() == Qt::Key_Comma)) {
        // Decided before the printable text below, which would otherwise type the layout's own
        // character, such as a full stop.
        Route([] { tk::PressKey(tk::VK_DECIMAL); });
        return true;
    }
    const QString text = key.text();
    // With Ctrl or Alt held a key is a command even if it carries text: Alt+F can yield "f", which
    // must not be typed into a field.
    const bool command = key.modifiers() & (Qt::ControlModifier | Qt::AltModifier);
    // Keys such as Enter, Tab and Backspace carry control characters as text. These are not
    // printable, so such keys fall through to ToModelKey.
    const bool printable =
        !text.isEmpty() && !command && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
    if (printable) {
        const std::string typed = S(text);
        Route([typed] { tk::TypeText(typed); });
        return true;
    }
    if (const auto model = ToModelKey(key)) {
        const ModelKey k = *model;
        Route([k] { tk::PressKey(k.key, k.shift); });
        return true;
    }
    // A key the model has no equivalent for is left to Qt.
    return false;
}

bool Renderer::HandleMouse(QObject* watched, QEvent* event) {
    tk::TControl* control = ControlAt(watched);
    if (!control) return false;
    const auto& mouse = static_cast<const QMouseEvent&>(*event);
    // ControlAt has just found this view, so at() does not throw.
    const View& view = *views_.at(control);
    const QEvent::Type type = event->type();
    const bool left = mouse.button() == Qt::LeftButton;
    switch (view.kind) {
        case Kind::Edit: {
            auto& edit = static_cast<tk::TCustomEdit&>(*control);
            auto* line = static_cast<QLineEdit*>(view.widget.data());
            if (type == QEvent::MouseButtonPress && left) {
                // The caret position comes from the widget's layout and is worked out before
                // Route, whose input may change the text. For a click at the start of the field it
                // is 0.
                const int caret =
                    line->cursorPositionAt(line->mapFrom(static_cast<QWidget*>(watched), mouse.position().toPoint()));
                Route([&edit, caret] {
                    tk::Click(edit);
                    // Leaving the previous field can be refused, so the caret is set only if the
                    // click really brought the focus here.
                    if (edit.Focused()) tk::Application().Dispatch([&edit, caret] { edit.SetSelStart(caret); });
                });
            } else if (type == QEvent::MouseButtonDblClick && left) {
                Route([&edit] {
                    if (edit.Focused()) tk::Application().Dispatch([&edit] { edit.DblClick(); });
                });
            }
            // All mouse events of an edit end here, moves and other buttons included; otherwise
            // QLineEdit would place its own caret and selection apart from the model's.
            return true;
        }
        case Kind::Combo: {
            if (type != QEvent::MouseButtonPress || !left) return false;
            auto& combo = static_cast<tk::TComboBox&>(*control);
            Route([&combo] { tk::Focus(combo); });
            // The list opens only when the focus could move there.
            return !combo.Focused();
        }
        case Kind::Label:
        case Kind::Panel:
        case Kind::GroupBox:
        case Kind::Frame:
        case Kind::Container:
        case Kind::Painted: {
            // Only the control's own widget: a click on a child is the child's.
            if (watched != view.widget.data() || !left) return false;
            // Qt sends the release to the widget that was pressed, wherever the pointer is.
            // Letting go outside its rectangle therefore cancels the click.
            if (type == QEvent::MouseButtonRelease && view.widget->rect().contains(mouse.position().toPoint())) {
                Route([control] { tk::Click(*control); });
            } else if (type == QEvent::MouseButtonDblClick) {
                Route([control] {
                    // DblClick is called on the control directly, so the test that it is showing
                    // and enabled is made here.
                    if (control->Showing() && control->EnabledInChain())
                        tk::Application().Dispatch([control] { control->DblClick(); });
                });
            }
            return false;
        }
        default: return false;
    }
}

bool Renderer::HandleWindow(QObject* watched, QEvent* event) {
    tk::TForm* form = FormAt(watched);
    if (!form) return false;
    const auto it = windows_.find(form);
    if (it == windows_.end()) return false;
    FormWindow& window = *it->second;
    switch (event->type()) {
        case QEvent::Close:
            // Inner widgets of the window can receive Close events as well; only the outer
            // window's means that the user closes the form.
            if (watched != window.top.data()) return false;
            // Qt must not close the window itself. The model decides in CloseForm, and if the form
            // ends up invisible the following sync hides the window.
            event->ignore();
            Route([form] { tk::CloseForm(*form); });
            return true;
        case QEvent::WindowActivate:
            // Child windows are reported by the work area's subWindowActivated signal instead.
            if (syncing_ > 0 || watched != window.top.data() || window.sub) return false;
            // When the user returns to the main window with a child window open in it, the child
            // is the form being returned to.
            if (window.main && window.workArea && window.workArea->activeSubWindow()) {
                if (tk::TForm* child = FormAt(window.workArea->activeSubWindow())) {
                    ActivateByUser(*child);
                    return false;
                }
            }
            ActivateByUser(*form);
            return false;
        case QEvent::WindowStateChange: {
            // The window's own buttons (minimise, maximise) change the form's state.
            if (syncing_ > 0 || watched != window.top.data()) return false;
            const Qt::WindowStates state = window.top->windowState();
            // Minimised is tested first because a window minimised while maximised carries both
            // flags.
            const tk::TWindowState wanted = state & Qt::WindowMinimized   ? tk::wsMinimized
                                            : state & Qt::WindowMaximized ? tk::wsMaximized
                                                                          : tk::wsNormal;
            if (wanted != form->WindowState())
                Route([form, wanted] { tk::Application().Dispatch([form, wanted] { form->SetWindowState(wanted); }); });
            return false;
        }
        case QEvent::Resize: {
            // The frame is what the model's size is measured on; the outer window also includes
            // title bar and borders.
            if (watched != window.frame.data()) return false;
            if (syncing_ > 0 || !window.placed) {
                // Sized by the window system during a sync (a maximised window):
                // the model takes the size once the sync is over.
                const auto alive = form->Alive();
                // With the frame as context the timer is cancelled if the frame is deleted first.
                // The window is looked up again when it fires, since the form may have got another
                // one or none by then.
                QTimer::singleShot(0, window.frame.data(), [this, form, alive] {
                    if (alive.expired()) return;
                    if (const auto w = windows_.find(form);
                        w != windows_.end() && w->second->frame && w->second->placed)
                        AdoptSize(*w->second, *form);
                });
                return false;
            }
            AdoptSize(window, *form);
            return false;
        }
        default: return false;
    }
}

// The reverse of the sizing in SyncWindow: a frame of 400x324 with a menu 24 high gives the model
// 400x300. Forms of fixed size keep the model's.
void Renderer::AdoptSize(FormWindow& window, tk::TForm& form) {
    if (!window.main && !window.sub && !Sizeable(form)) return;
    const int menuHeight = window.menuBar && !window.menuBar->isHidden() ? window.menuBar->sizeHint().height() : 0;
    const QSize size = window.frame->size() - QSize(0, menuHeight);
    // Ends the round trip: the resize that follows from the model's own new size arrives here with
    // equal numbers and goes no further.
    if (size.width() == form.Width() && size.height() == form.Height()) return;
    tk::TForm* target = &form;
    Route([target, size] {
        tk::Application().Dispatch(
            [target, size] { target->SetBounds(target->Left(), target->Top(), size.width(), size.height()); });
    });
}

QImage Renderer::Grab(const tk::TForm& form) {
    // The first sync creates and shows the window, processEvents lets Qt deliver the pending
    // layout and resize events, and the second sync applies what these changed in the model. A
    // form without a window gives a null image.
    Sync();
    QWidget* window = WindowOf(form);
    if (!window) return {};
    QCoreApplication::processEvents();
    Sync();
    return window->grab().toImage();
}

QImage Renderer::GrabScreen() {
    Sync();
    // A maximised window and the child window in it take their sizes in turn.
    for (int round = 0; round < 4; ++round) {
        QCoreApplication::processEvents();
        Sync();
    }
    // The picture is based on the main window; without a visible one the active form's window
    // takes its place, and with neither the image is null.
    QWidget* base = MainWindow();
    if (!base || base->isHidden()) {
        const tk::TForm* active = tk::Screen().ActiveForm();
        base = active ? WindowOf(*active) : nullptr;
    }
    if (!base) return {};
    QImage image = base->grab().toImage();
    QPainter painter(&image);
    for (const tk::TForm* form : tk::Screen().Forms()) {
        const auto it = windows_.find(form);
        if (it == windows_.end() || !form->Visible()) continue;
        const FormWindow& window = *it->second;
        // Child windows are already part of the main window's picture, and the base must not be
        // drawn onto itself.
        if (window.sub || window.main || !window.top || window.top == base || window.top->isHidden()) continue;
        // Positions are relative to the base: with the base at (100,100) and a dialog at
        // (300,250), the dialog is drawn at (200,150). What reaches beyond the base image is cut
        // off.
        const QPoint at = window.top->geometry().topLeft() - base->geometry().topLeft();
        const QImage part = window.top->grab().toImage();
        painter.drawImage(at, part);
        QRect outline(at, part.size());
        // Off screen there is no window manager: draw the title bar it would.
        if (form->BorderStyle() != tk::bsNone) {
            const QRect bar(at.x(), at.y() - 22, part.width(), 22);
            painter.fillRect(bar, QColor(0, 84, 166));
            painter.setPen(Qt::white);
            painter.drawText(bar.adjusted(8, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft, window.top->windowTitle());
            // The outline then runs round title bar and window together.
            outline = outline.united(bar);
        }
        painter.setPen(QColor(90, 90, 90));
        // drawRect with a one pixel pen covers one pixel more than the rectangle's width and
        // height, so it is reduced by one to keep the line on the window's edge.
        painter.drawRect(outline.adjusted(0, 0, -1, -1));
    }
    return image;
}

}  // namespace desktop
