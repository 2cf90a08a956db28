/*
 * Carries out the model's drawing calls on a borrowed QPainter, which must outlive the canvas.
 * Each drawing operation opens a Scope, so pens, brushes and clips set for it are undone when it
 * ends. Colours, fonts and bitmaps are converted anew on each call, so changes to Pen, Brush or
 * Font take effect with the next operation. The current line position lives in the canvas, not in
 * the painter.
 */
#include "desktop/QtCanvas.h"

#include <QFontMetrics>
#include <algorithm>

#include "desktop/Convert.h"

namespace desktop {

QtCanvas::Scope::Scope(const QtCanvas& canvas) : painter_(canvas.painter_) {
    painter_.save();
    // An empty clip rectangle means no clipping. Otherwise it is intersected with the clip the
    // painter already has, so drawing cannot spread past the area set by the caller.
    if (!canvas.ClipRect().IsEmpty()) painter_.setClipRect(ToQRect(canvas.ClipRect()), Qt::IntersectClip);
}

QtCanvas::Scope::~Scope() { painter_.restore(); }

void QtCanvas::FillRect(const tk::TRect& rect) {
    // A clear brush leaves the background as it is.
    if (Brush.Style == tk::bsClear) return;
    Scope scope(*this);
    painter_.fillRect(ToQRect(rect), ToQColor(Brush.Color));
}

void QtCanvas::FrameRect(const tk::TRect& rect) {
    if (rect.IsEmpty()) return;
    Scope scope(*this);
    painter_.setPen(QPen(ToQColor(Brush.Color), 1));
    painter_.setBrush(Qt::NoBrush);
    // A one-pixel outline covers one pixel more than the size given to drawRect, so a rectangle 10
    // wide is passed as 9 to stay inside its bounds. The frame takes the brush's colour, not the
    // pen's.
    painter_.drawRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1);
}

void QtCanvas::Rectangle(const tk::TRect& rect) {
    if (rect.IsEmpty()) return;
    Scope scope(*this);
    painter_.setPen(QPen(ToQColor(Pen.Color), Pen.Width));
    painter_.setBrush(Brush.Style == tk::bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(Brush.Color)));
    painter_.drawRect(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1);
}

void QtCanvas::Ellipse(const tk::TRect& rect) {
    if (rect.IsEmpty()) return;
    Scope scope(*this);
    painter_.setRenderHint(QPainter::Antialiasing);
    painter_.setPen(QPen(ToQColor(Pen.Color), Pen.Width));
    painter_.setBrush(Brush.Style == tk::bsClear ? QBrush(Qt::NoBrush) : QBrush(ToQColor(Brush.Color)));
    painter_.drawEllipse(rect.Left, rect.Top, rect.Width() - 1, rect.Height() - 1);
}

void QtCanvas::MoveTo(int x, int y) { pen_ = {x, y}; }

void QtCanvas::LineTo(int x, int y) {
    {
        Scope scope(*this);
        painter_.setPen(QPen(ToQColor(Pen.Color), Pen.Width));
        painter_.drawLine(pen_.X, pen_.Y, x, y);
    }
    // Lines chain: the next LineTo starts where this one ended.
    pen_ = {x, y};
}

// Sets the painter's font and pen without restoring them, so callers must hold a Scope.
void QtCanvas::DrawText(int x, int y, const std::string& text) {
    const QFont font = ToQFont(Font);
    painter_.setFont(font);
    painter_.setPen(ToQColor(Font.Color));
    // Qt places text by its baseline while y is the top of the text, hence the added ascent.
    painter_.drawText(x, y + QFontMetrics(font).ascent(), DisplayText(Font, text));
}

void QtCanvas::TextOut(int x, int y, const std::string& text) {
    Scope scope(*this);
    if (Brush.Style != tk::bsClear)
        painter_.fillRect(QRect(x, y, TextWidth(text), TextHeight(text)), ToQColor(Brush.Color));
    DrawText(x, y, text);
}

void QtCanvas::TextRect(const tk::TRect& rect, int x, int y, const std::string& text) {
    Scope scope(*this);
    if (Brush.Style != tk::bsClear) painter_.fillRect(ToQRect(rect), ToQColor(Brush.Color));
    // Text starting at x, y may be larger than the rectangle; the clip cuts it off at the edges.
    painter_.setClipRect(ToQRect(rect), Qt::IntersectClip);
    DrawText(x, y, text);
}

void QtCanvas::Draw(int x, int y, const tk::TBitmap& bitmap) {
    if (bitmap.Empty()) return;
    Scope scope(*this);
    painter_.drawImage(x, y, ToQImage(bitmap, bitmap.Transparent()));
}

void QtCanvas::StretchDraw(const tk::TRect& rect, const tk::TBitmap& bitmap) {
    if (bitmap.Empty() || rect.IsEmpty()) return;
    Scope scope(*this);
    painter_.drawImage(ToQRect(rect), ToQImage(bitmap, bitmap.Transparent()));
}

void QtCanvas::BrushCopy(const tk::TRect& dest, const tk::TBitmap& bitmap, const tk::TRect& src,
                         tk::TColor transparent) {
    // Nothing is stretched: the smaller of both sizes is copied, so a 16 by 16 source into a 20 by
    // 12 target draws 16 by 12.
    const int width = std::min(dest.Width(), src.Width());
    const int height = std::min(dest.Height(), src.Height());
    if (width <= 0 || height <= 0) return;
    tk::TBitmap part = bitmap.Section(tk::Bounds(src.Left, src.Top, width, height));
    // Resolved to plain RGB so that it can be compared with pixel values.
    const tk::TColor key = tk::ColorToRGB(transparent);
    for (int py = 0; py < part.Height(); ++py)
        for (int px = 0; px < part.Width(); ++px)
            if (part.Pixel(px, py) == key) part.SetPixel(px, py, Brush.Color);
    Scope scope(*this);
    // Key pixels now hold the brush colour, so the image is drawn opaque.
    painter_.drawImage(dest.Left, dest.Top, ToQImage(part, false));
}

int QtCanvas::TextWidth(const std::string& text) const {
    // Measures the converted text in the substituted font, the same pair DrawText uses, so widths
    // agree with what is drawn.
    return QFontMetrics(ToQFont(Font)).horizontalAdvance(DisplayText(Font, text));
}

int QtCanvas::TextHeight(const std::string&) const { return QFontMetrics(ToQFont(Font)).height(); }

}  // namespace desktop
