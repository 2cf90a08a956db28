// Fonts, brushes, bitmaps and the canvas. Graphic attribute objects (TFont,
// TBrush, TPen) are plain structs with public fields.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "tk/Types.h"

namespace tk {

enum TFontStyle { fsBold, fsItalic, fsUnderline, fsStrikeOut };
using TFontStyles = TSet<TFontStyle>;

struct TFont {
    std::string Name = "MS Sans Serif";
    int Height = -11;  // negative: character height in pixels
    TColor Color = clWindowText;
    TFontStyles Style;

    bool Bold() const { return Style.Contains(fsBold); }
    void SetBold(bool on) { on ? Style.Include(fsBold) : Style.Exclude(fsBold); }
    // Point size at 96 pixels per inch.
    int Size() const { return (Height < 0 ? -Height : Height) * 72 / 96; }
    void SetSize(int points) { Height = -(points * 96 + 36) / 72; }
    friend bool operator==(const TFont&, const TFont&) = default;
};

enum TBrushStyle { bsSolid, bsClear };
struct TBrush {
    TColor Color = clWhite;
    TBrushStyle Style = bsSolid;
    friend bool operator==(const TBrush&, const TBrush&) = default;
};

struct TPen {
    TColor Color = clBlack;
    int Width = 1;
    friend bool operator==(const TPen&, const TPen&) = default;
};

class THeadlessCanvas;

// A bitmap of RGB pixels (0x00BBGGRR). Copyable.
class TBitmap {
public:
    TBitmap();
    TBitmap(int width, int height, TColor fill = clWhite);
    TBitmap(const TBitmap& other);
    TBitmap& operator=(const TBitmap& other);
    TBitmap(TBitmap&&) noexcept;
    TBitmap& operator=(TBitmap&&) noexcept;
    ~TBitmap();

    int Width() const { return width_; }
    int Height() const { return height_; }
    bool Empty() const { return width_ == 0 || height_ == 0; }
    void SetSize(int width, int height, TColor fill = clWhite);
    TColor Pixel(int x, int y) const;           // clNone outside
    void SetPixel(int x, int y, TColor color);  // ignored outside

    // Drawing onto the bitmap with the one colour made transparent.
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool on) { transparent_ = on; }
    // clDefault means the bottom-left pixel.
    TColor TransparentColor() const;
    void SetTransparentColor(TColor color) { transparentColor_ = color; }

    // The part of the bitmap within rect (clipped).
    TBitmap Section(const TRect& rect) const;

    // Canvas drawing onto this bitmap.
    THeadlessCanvas& Canvas();

    // Uncompressed BMP (1, 4, 8, 24 or 32 bits per pixel). Throws EInvalidGraphic.
    static TBitmap FromBmp(std::span<const std::uint8_t> data);
    void LoadFromBmp(std::span<const std::uint8_t> data) { *this = FromBmp(data); }
    // 24-bit BMP.
    std::vector<std::uint8_t> ToBmp() const;
    // One string per row, one character per pixel, looked up in the palette
    // (palette[i] is the colour of character key[i]).
    static TBitmap FromPattern(const std::vector<std::string>& rows, const std::string& key,
                               const std::vector<TColor>& palette);

    friend bool operator==(const TBitmap& a, const TBitmap& b) {
        return a.width_ == b.width_ && a.height_ == b.height_ && a.pixels_ == b.pixels_;
    }

private:
    int width_ = 0;
    int height_ = 0;
    std::vector<TColor> pixels_;
    bool transparent_ = false;
    TColor transparentColor_ = clDefault;
    std::unique_ptr<THeadlessCanvas> canvas_;
};

// What a control or a bitmap is painted with. The renderer of a platform
// provides its own; THeadlessCanvas records every operation and, given a
// bitmap, also paints pixels.
class TCanvas {
public:
    TBrush Brush;
    TPen Pen;
    TFont Font;

    TCanvas() = default;
    TCanvas(const TCanvas&) = delete;
    TCanvas& operator=(const TCanvas&) = delete;
    virtual ~TCanvas() = default;

    virtual void FillRect(const TRect& rect) = 0;
    virtual void FrameRect(const TRect& rect) = 0;  // brush colour outline
    virtual void Rectangle(const TRect& rect) = 0;  // pen outline, brush inside
    virtual void Ellipse(const TRect& rect) = 0;
    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
    virtual void TextOut(int x, int y, const std::string& text) = 0;
    // Text starting at (x, y), clipped to rect; the rect is filled with the
    // brush first unless the brush is clear.
    virtual void TextRect(const TRect& rect, int x, int y, const std::string& text) = 0;
    // Draws the bitmap unscaled; honours its Transparent / TransparentColor.
    virtual void Draw(int x, int y, const TBitmap& bitmap) = 0;
    virtual void StretchDraw(const TRect& rect, const TBitmap& bitmap) = 0;
    // Copies src of the bitmap to dest, painting pixels of `transparent` colour
    // with the brush colour.
    virtual void BrushCopy(const TRect& dest, const TBitmap& bitmap, const TRect& src, TColor transparent) = 0;
    virtual int TextWidth(const std::string& text) const;
    virtual int TextHeight(const std::string& text) const;

    // Drawing outside the clip rect is dropped (empty rect: no clipping).
    const TRect& ClipRect() const { return clip_; }
    void SetClipRect(const TRect& rect) { clip_ = rect; }

protected:
    TRect clip_;
};

// Text metrics of the headless canvas: fixed estimates from the font height.
int HeadlessCharWidth(const TFont& font);
int HeadlessLineHeight(const TFont& font);

enum class TCanvasOpKind {
    FillRect,
    FrameRect,
    Rectangle,
    Ellipse,
    Line,
    TextOut,
    TextRect,
    Draw,
    StretchDraw,
    BrushCopy
};

// One recorded drawing operation, with the canvas state it used.
struct TCanvasOp {
    TCanvasOpKind Kind{};
    TRect Rect;           // target rectangle (Draw: the bitmap's placement)
    TPoint From, To;      // Line; text start in TextOut/TextRect (From)
    std::string Text;     // text as given
    std::string Visible;  // TextRect: the characters inside the clip rectangle
    TRect Source;         // BrushCopy: source rect in the bitmap
    TColor BrushColor = clNone;
    TColor PenColor = clNone;
    TColor Transparent = clNone;
    TFont Font;
    int BitmapWidth = 0, BitmapHeight = 0;
};

class THeadlessCanvas : public TCanvas {
public:
    // Records only.
    THeadlessCanvas() = default;
    // Records and paints onto target (which must outlive the canvas).
    explicit THeadlessCanvas(TBitmap* target) : target_(target) {}

    void FillRect(const TRect& rect) override;
    void FrameRect(const TRect& rect) override;
    void Rectangle(const TRect& rect) override;
    void Ellipse(const TRect& rect) override;
    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void TextOut(int x, int y, const std::string& text) override;
    void TextRect(const TRect& rect, int x, int y, const std::string& text) override;
    void Draw(int x, int y, const TBitmap& bitmap) override;
    void StretchDraw(const TRect& rect, const TBitmap& bitmap) override;
    void BrushCopy(const TRect& dest, const TBitmap& bitmap, const TRect& src, TColor transparent) override;

    const std::vector<TCanvasOp>& Ops() const { return ops_; }
    void ClearOps() { ops_.clear(); }
    // Recorded texts (TextOut and the visible part of TextRect), in order.
    std::vector<std::string> Texts() const;
    void Retarget(TBitmap* target) { target_ = target; }

private:
    TCanvasOp Op(TCanvasOpKind kind) const;
    void Plot(int x, int y, TColor color);
    void Fill(const TRect& rect, TColor color);
    void Blit(const TRect& dest, const TBitmap& bitmap, const TRect& src, TColor key, TColor replacement, bool useKey);
    TRect Clipped(const TRect& r) const;

    TBitmap* target_ = nullptr;
    TPoint pen_;
    std::vector<TCanvasOp> ops_;
};

}  // namespace tk
