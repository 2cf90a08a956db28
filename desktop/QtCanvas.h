#pragma once
// The model's canvas on a QPainter: controls that paint themselves (the
// data grid with its owner-drawn cells, shapes, bevels, images) draw through
// it inside a widget's paint event or onto an image.
#include <QPainter>

#include "tk/Graphics.h"

namespace desktop {

class QtCanvas : public tk::TCanvas {
public:
    explicit QtCanvas(QPainter& painter) : painter_(painter) {}

    void FillRect(const tk::TRect& rect) override;
    void FrameRect(const tk::TRect& rect) override;
    void Rectangle(const tk::TRect& rect) override;
    void Ellipse(const tk::TRect& rect) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void TextOut(int x, int y, const std::string& text) override;
    void TextRect(const tk::TRect& rect, int x, int y, const std::string& text) override;
    void Draw(int x, int y, const tk::TBitmap& bitmap) override;
    void StretchDraw(const tk::TRect& rect, const tk::TBitmap& bitmap) override;
    void BrushCopy(const tk::TRect& dest, const tk::TBitmap& bitmap, const tk::TRect& src,
                   tk::TColor transparent) override;
    int TextWidth(const std::string& text) const override;
    int TextHeight(const std::string& text) const override;

private:
    // Saves the painter and applies the canvas's clip rectangle for one operation.
    class Scope {
    public:
        explicit Scope(const QtCanvas& canvas);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        QPainter& painter_;
    };
    void DrawText(int x, int y, const std::string& text);

    QPainter& painter_;
    tk::TPoint pen_;
};

}  // namespace desktop
