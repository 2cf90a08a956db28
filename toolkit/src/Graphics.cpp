/*
 * Provides colour resolution, rectangle clipping, an in-memory bitmap with BMP reading and
 * writing, and a canvas that works without a window. Bitmap pixels are stored as plain RGB, since
 * SetSize and SetPixel resolve system colours on the way in. Each drawing call on THeadlessCanvas
 * first records a TCanvasOp and then, if a target bitmap is set, changes its pixels through Fill
 * or Plot, which apply the clip. Text is only recorded, not drawn as glyphs. Pixel returns clNone
 * outside the bitmap, and the copying code relies on that.
 */
#include "tk/Graphics.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "tk/Exceptions.h"
#include "tk/Utf8.h"

namespace tk {

TColor ColorToRGB(TColor color) {
    static constexpr std::array<TColor, 25> kSystem = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
        RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(0, 120, 215),   RGB(255, 255, 255),
        RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225)};
    // Without the system flag, only the low 24 bits are kept. With it, the low byte indexes the
    // table: index 13 gives RGB(0, 120, 215), and 25 or more gives black.
    if ((color & clSystemColor) == 0) return color & 0x00FFFFFF;
    const int index = color & 0xFF;
    return index < static_cast<int>(kSystem.size()) ? kSystem[index] : clBlack;
}

TRect TRect::Intersect(const TRect& o) const {
    TRect r{std::max(Left, o.Left), std::max(Top, o.Top), std::min(Right, o.Right), std::min(Bottom, o.Bottom)};
    // Rectangles that do not meet give crossed edges, for example Left 20 and Right 10. Returning
    // the default rectangle spares callers negative sizes.
    if (r.IsEmpty()) return {};
    return r;
}

// ---- TBitmap -------------------------------------------------------------------

TBitmap::TBitmap() = default;
TBitmap::TBitmap(int width, int height, TColor fill) { SetSize(width, height, fill); }
// canvas_ is not copied, because a canvas points at the bitmap that made it. The copy creates its
// own on the first call of Canvas().
TBitmap::TBitmap(const TBitmap& other)
    : width_(other.width_),
      height_(other.height_),
      pixels_(other.pixels_),
      transparent_(other.transparent_),
      transparentColor_(other.transparentColor_) {}
TBitmap& TBitmap::operator=(const TBitmap& other) {
    // canvas_ is left as it is: an existing canvas still points at this object and goes on drawing
    // into the new pixels.
    if (this != &other) {
        width_ = other.width_;
        height_ = other.height_;
        pixels_ = other.pixels_;
        transparent_ = other.transparent_;
        transparentColor_ = other.transparentColor_;
    }
    return *this;
}
TBitmap::TBitmap(TBitmap&& other) noexcept
    : width_(other.width_),
      height_(other.height_),
      pixels_(std::move(other.pixels_)),
      transparent_(other.transparent_),
      transparentColor_(other.transparentColor_) {
    // The pixels have moved away, so the size must drop to zero too; the range checks in Pixel and
    // SetPixel then reject every coordinate.
    other.width_ = other.height_ = 0;
}
TBitmap& TBitmap::operator=(TBitmap&& other) noexcept {
    if (this != &other) {
        width_ = other.width_;
        height_ = other.height_;
        pixels_ = std::move(other.pixels_);
        transparent_ = other.transparent_;
        transparentColor_ = other.transparentColor_;
        other.width_ = other.height_ = 0;
        // A moved-from vector is valid but its content is unspecified, so it is emptied to match
        // the zero size.
        other.pixels_.clear();
    }
    return *this;
}
TBitmap::~TBitmap() = default;

void TBitmap::SetSize(int width, int height, TColor fill) {
    if (width < 0 || height < 0) throw EInvalidGraphic("Tamanho de bitmap inválido.");
    width_ = width;
    height_ = height;
    // Both factors are widened before multiplying, as the product of two large int values could
    // overflow. The whole content is replaced, so nothing of the old picture remains.
    pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), ColorToRGB(fill));
}

TColor TBitmap::Pixel(int x, int y) const {
    // Coordinates outside are an ordinary case here, answered with clNone instead of an exception.
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return clNone;
    return pixels_[static_cast<std::size_t>(y) * width_ + x];
}

void TBitmap::SetPixel(int x, int y, TColor color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    // Rows lie one after another from the top: with width 10, the point (3, 2) is element 23.
    pixels_[static_cast<std::size_t>(y) * width_ + x] = ColorToRGB(color);
}

TColor TBitmap::TransparentColor() const {
    // An explicitly set colour wins; otherwise the bottom left pixel serves as the transparent
    // colour.
    if (transparentColor_ != clDefault) return ColorToRGB(transparentColor_);
    return Empty() ? clNone : Pixel(0, height_ - 1);
}

TBitmap TBitmap::Section(const TRect& rect) const {
    // The result can be smaller than requested: {8, 0, 20, 5} on a 10 by 10 bitmap gives a section
    // of 2 by 5.
    const TRect r = rect.Intersect({0, 0, width_, height_});
    TBitmap out(r.Width(), r.Height());
    for (int y = 0; y < r.Height(); ++y)
        for (int x = 0; x < r.Width(); ++x) out.SetPixel(x, y, Pixel(r.Left + x, r.Top + y));
    out.transparent_ = transparent_;
    // The setting is copied, not the colour it leads to. If it is clDefault, the section takes its
    // transparent colour from its own bottom left pixel.
    out.transparentColor_ = transparentColor_;
    return out;
}

THeadlessCanvas& TBitmap::Canvas() {
    // Created once and kept, so pen, brush and recorded operations last between calls.
    if (!canvas_) canvas_ = std::make_unique<THeadlessCanvas>(this);
    return *canvas_;
}

namespace {

// Reads little-endian numbers from a byte range it does not own, so the data must outlive it. U
// checks the range and throws; At does not, so its callers have to establish the range beforehand.
class Reader {
public:
    explicit Reader(std::span<const std::uint8_t> d) : d_(d) {}
    std::uint32_t U(std::size_t at, int bytes) const {
        if (at + bytes > d_.size()) throw EInvalidGraphic("Bitmap inválido: dados truncados.");
        std::uint32_t v = 0;
        // Starts at the last byte, which is the most significant one: the bytes 0x28 0x01 give 1,
        // then 0x0128.
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | d_[at + i];
        return v;
    }
    std::int32_t I32(std::size_t at) const { return static_cast<std::int32_t>(U(at, 4)); }
    std::size_t Size() const { return d_.size(); }
    std::uint8_t At(std::size_t i) const { return d_[i]; }

private:
    std::span<const std::uint8_t> d_;
};

// Low byte first, the order that Reader::U expects.
void Put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(x & 0xFF);
    v.push_back((x >> 8) & 0xFF);
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}

}  // namespace

// Accepts uncompressed pictures with 1, 4, 8, 24 or 32 bits per pixel and throws EInvalidGraphic
// for anything else. The header is checked completely before pixels are allocated, and the data
// size before pixels are read.
TBitmap TBitmap::FromBmp(std::span<const std::uint8_t> data) {
    const Reader r(data);
    if (data.size() < 26 || data[0] != 'B' || data[1] != 'M')
        throw EInvalidGraphic("Bitmap inválido: assinatura BMP ausente.");
    const std::uint32_t offBits = r.U(10, 4);
    const std::uint32_t headerSize = r.U(14, 4);
    std::int64_t width = 0, height = 0;
    int bpp = 0;
    std::uint32_t compression = 0, colorsUsed = 0;
    // The palette follows the 14-byte file header and the info header, whose length varies.
    std::size_t paletteAt = 14 + headerSize;
    int paletteEntry = 4;
    // The old short header has unsigned 16-bit sizes and palette entries of three bytes instead of
    // four.
    if (headerSize == 12) {
        width = r.U(18, 2);
        height = r.U(20, 2);
        bpp = static_cast<int>(r.U(24, 2));
        paletteEntry = 3;
    } else if (headerSize >= 40) {
        width = r.I32(18);
        height = r.I32(22);
        bpp = static_cast<int>(r.U(28, 2));
        compression = r.U(30, 4);
        colorsUsed = r.U(46, 4);
    } else {
        throw EInvalidGraphic("Bitmap inválido: cabeçalho desconhecido.");
    }
    const bool topDown = height < 0;
    // A negative height marks rows stored from the top down. In 64 bits, even the smallest 32-bit
    // value can be negated without overflow.
    if (topDown) height = -height;
    // Bounds the memory needed: 16384 by 1024 is exactly 1 << 24 pixels and passes, while one more
    // row is refused.
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384 || width * height > (1 << 24))
        throw EInvalidGraphic("Bitmap inválido: dimensões fora do limite.");
    if (compression != 0) throw EInvalidGraphic("Bitmap inválido: compressão não suportada.");
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32)
        throw EInvalidGraphic("Bitmap inválido: profundidade de cor não suportada.");

    std::vector<TColor> palette;
    if (bpp <= 8) {
        // A count of zero means the full palette, for example 16 colours at 4 bits.
        std::uint32_t count = colorsUsed ? colorsUsed : (1u << bpp);
        if (count > (1u << bpp)) throw EInvalidGraphic("Bitmap inválido: paleta grande demais.");
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t at = paletteAt + static_cast<std::size_t>(i) * paletteEntry;
            const std::uint32_t bgr = r.U(at, 3);
            // Entries are stored as blue, green, red, so after the little-endian read red sits in
            // the highest of the three bytes.
            palette.push_back(RGB((bgr >> 16) & 0xFF, (bgr >> 8) & 0xFF, bgr & 0xFF));
        }
    }
    // Rows are padded to a multiple of four bytes. Five pixels at 24 bits are 120 bits; (120 + 31)
    // / 32 is 4, so the row takes 16 bytes.
    const std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
    // Testing offBits first keeps the subtraction from wrapping. This check is also what allows
    // the unchecked At calls in the loop below.
    if (offBits > data.size() || stride * static_cast<std::size_t>(height) > data.size() - offBits)
        throw EInvalidGraphic("Bitmap inválido: dados de pixel truncados.");

    TBitmap out(static_cast<int>(width), static_cast<int>(height));
    for (int row = 0; row < height; ++row) {
        const std::size_t base = offBits + stride * static_cast<std::size_t>(row);
        // Files normally store the bottom row first: with height 3, row 0 of the file becomes y =
        // 2.
        const int y = topDown ? row : static_cast<int>(height) - 1 - row;
        for (int x = 0; x < width; ++x) {
            TColor c = clBlack;
            if (bpp <= 8) {
                const std::size_t bit = static_cast<std::size_t>(x) * bpp;
                const std::uint8_t byte = r.At(base + bit / 8);
                // The leftmost pixel sits in the highest bits. At 4 bits, x = 0 shifts by 4 and
                // takes the upper half of the byte, and x = 1 shifts by 0 and takes the lower
                // half.
                const unsigned index = (byte >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
                // The file may declare fewer colours than the depth can address, so an index can
                // lie past the palette.
                if (index >= palette.size()) throw EInvalidGraphic("Bitmap inválido: índice fora da paleta.");
                c = palette[index];
            } else {
                const std::size_t at = base + static_cast<std::size_t>(x) * (bpp / 8);
                // The bytes are blue, green, red; at 32 bits the fourth byte is skipped and
                // ignored.
                c = RGB(r.At(at + 2), r.At(at + 1), r.At(at));
            }
            out.SetPixel(x, y, c);
        }
    }
    return out;
}

// Writes 24-bit pixels without a palette, whatever the source was, and does not store the
// transparency settings.
std::vector<std::uint8_t> TBitmap::ToBmp() const {
    const std::size_t stride = ((static_cast<std::size_t>(width_) * 24 + 31) / 32) * 4;
    const std::uint32_t imageSize = static_cast<std::uint32_t>(stride * height_);
    std::vector<std::uint8_t> v;
    v.push_back('B');
    v.push_back('M');
    // The 54 bytes are the file header of 14 and the info header of 40. For a 2 by 2 bitmap each
    // row takes 6 bytes padded to 8, so the image size is 16 and the file size 70.
    Put32(v, 54 + imageSize);
    Put32(v, 0);
    Put32(v, 54);
    Put32(v, 40);
    Put32(v, static_cast<std::uint32_t>(width_));
    Put32(v, static_cast<std::uint32_t>(height_));
    Put16(v, 1);
    Put16(v, 24);
    Put32(v, 0);
    Put32(v, imageSize);
    Put32(v, 2835);
    Put32(v, 2835);
    Put32(v, 0);
    Put32(v, 0);
    // The height is written as a positive number, which means that the bottom row must come first.
    for (int y = height_ - 1; y >= 0; --y) {
        std::size_t written = 0;
        for (int x = 0; x < width_; ++x) {
            const TColor c = Pixel(x, y);
            v.push_back(static_cast<std::uint8_t>(GetBValue(c)));
            v.push_back(static_cast<std::uint8_t>(GetGValue(c)));
            v.push_back(static_cast<std::uint8_t>(GetRValue(c)));
            written += 3;
        }
        // Fills the row up to the stride, which FromBmp expects when it steps from row to row.
        for (; written < stride; ++written) v.push_back(0);
    }
    return v;
}

// Turns text rows into pixels: the position of a character in the key selects the palette colour.
// With the key ".#", the row "#." gives palette[1], then palette[0]. If a character occurs twice
// in the key, the first position counts.
TBitmap TBitmap::FromPattern(const std::vector<std::string>& rows, const std::string& key,
                             const std::vector<TColor>& palette) {
    if (key.size() != palette.size())
        throw EInvalidGraphic("Padrão de bitmap inválido: chave e paleta de tamanhos diferentes.");
    std::size_t width = 0;
    // The longest row sets the width; shorter rows leave their remaining pixels at the initial
    // fill.
    for (const auto& row : rows) width = std::max(width, row.size());
    TBitmap out(static_cast<int>(width), static_cast<int>(rows.size()));
    for (std::size_t y = 0; y < rows.size(); ++y) {
        for (std::size_t x = 0; x < rows[y].size(); ++x) {
            const auto pos = key.find(rows[y][x]);
            if (pos == std::string::npos)
                throw EInvalidGraphic(std::string("Padrão de bitmap inválido: caractere '") + rows[y][x] +
                                      "' fora da chave.");
            out.SetPixel(static_cast<int>(x), static_cast<int>(y), palette[pos]);
        }
    }
    return out;
}

// ---- canvases ------------------------------------------------------------------------

int HeadlessCharWidth(const TFont& font) {
    // Font heights can be negative, so only the size counts. A height of -11 gives a character
    // width of 6 and a line height of 14; a height of 0 still gives a width of 1.
    const int h = std::abs(font.Height);
    return std::max(1, (h + 1) / 2);
}

int HeadlessLineHeight(const TFont& font) { return std::abs(font.Height) + 3; }

int TCanvas::TextWidth(const std::string& text) const {
    // All characters are equally wide, and TextRect relies on the same width to place them.
    return static_cast<int>(utf8::Length(text)) * HeadlessCharWidth(Font);
}

int TCanvas::TextHeight(const std::string&) const { return HeadlessLineHeight(Font); }

// Takes a snapshot of the drawing state, so later changes to brush, pen or font do not alter what
// was recorded. A clear brush is recorded as clNone.
TCanvasOp THeadlessCanvas::Op(TCanvasOpKind kind) const {
    TCanvasOp op;
    op.Kind = kind;
    op.BrushColor = Brush.Style == bsClear ? clNone : Brush.Color;
    op.PenColor = Pen.Color;
    op.Font = Font;
    return op;
}

TRect THeadlessCanvas::Clipped(const TRect& r) const {
    TRect out = r;
    // An empty clip rectangle means no clipping at all, not that nothing is visible.
    if (!clip_.IsEmpty()) out = out.Intersect(clip_);
    // Limits the loop in Fill to the bitmap, even for a very large rectangle.
    if (target_) out = out.Intersect({0, 0, target_->Width(), target_->Height()});
    return out;
}

void THeadlessCanvas::Plot(int x, int y, TColor color) {
    if (!target_) return;
    // Follows the same clip rule as Clipped; points outside the bitmap are dropped by SetPixel.
    if (!clip_.IsEmpty() && !clip_.Contains({x, y})) return;
    target_->SetPixel(x, y, color);
}

void THeadlessCanvas::Fill(const TRect& rect, TColor color) {
    if (!target_) return;
    const TRect r = Clipped(rect);
    for (int y = r.Top; y < r.Bottom; ++y)
        for (int x = r.Left; x < r.Right; ++x) target_->SetPixel(x, y, color);
}

void THeadlessCanvas::FillRect(const TRect& rect) {
    TCanvasOp op = Op(TCanvasOpKind::FillRect);
    // The record keeps the rectangle as requested, before clipping, and is made even without a
    // target bitmap.
    op.Rect = rect;
    ops_.push_back(op);
    if (Brush.Style != bsClear) Fill(rect, Brush.Color);
}

void THeadlessCanvas::FrameRect(const TRect& rect) {
    TCanvasOp op = Op(TCanvasOpKind::FrameRect);
    op.Rect = rect;
    ops_.push_back(op);
    if (rect.IsEmpty()) return;
    Fill({rect.Left, rect.Top, rect.Right, rect.Top + 1}, Brush.Color);
    // Right and Bottom are exclusive, so the last row and column lie one before them. The frame
    // uses the brush colour, whereas Rectangle draws its border with the pen.
    Fill({rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom}, Brush.Color);
    Fill({rect.Left, rect.Top, rect.Left + 1, rect.Bottom}, Brush.Color);
    Fill({rect.Right - 1, rect.Top, rect.Right, rect.Bottom}, Brush.Color);
}

void THeadlessCanvas::Rectangle(const TRect& rect) {
    TCanvasOp op = Op(TCanvasOpKind::Rectangle);
    op.Rect = rect;
    ops_.push_back(op);
    if (rect.IsEmpty()) return;
    if (Brush.Style != bsClear) Fill(rect, Brush.Color);
    // A pen width below 1 counts as 1. The border lies inside the rectangle: width 2 on columns 0
    // to 9 covers 0, 1, 8 and 9.
    const int w = std::max(1, Pen.Width);
    Fill({rect.Left, rect.Top, rect.Right, rect.Top + w}, Pen.Color);
    Fill({rect.Left, rect.Bottom - w, rect.Right, rect.Bottom}, Pen.Color);
    Fill({rect.Left, rect.Top, rect.Left + w, rect.Bottom}, Pen.Color);
    Fill({rect.Right - w, rect.Top, rect.Right, rect.Bottom}, Pen.Color);
}

void THeadlessCanvas::Ellipse(const TRect& rect) {
    TCanvasOp op = Op(TCanvasOpKind::Ellipse);
    op.Rect = rect;
    ops_.push_back(op);
    // Leaving on an empty rectangle also keeps the radii below from being zero divisors.
    if (rect.IsEmpty() || !target_) return;
    // The centre is measured between the first and last pixel. For a 4 by 4 rectangle it is 1.5
    // with radius 2, so the corner (0, 0) gives 0.5625 twice, 1.125 in all, and is left out, while
    // (0, 1) gives 0.625 and is painted.
    const double cx = (rect.Left + rect.Right - 1) / 2.0, cy = (rect.Top + rect.Bottom - 1) / 2.0;
    const double rx = rect.Width() / 2.0, ry = rect.Height() / 2.0;
    for (int y = rect.Top; y < rect.Bottom; ++y)
        for (int x = rect.Left; x < rect.Right; ++x) {
            const double dx = (x - cx) / rx, dy = (y - cy) / ry;
            if (dx * dx + dy * dy <= 1.0) Plot(x, y, Brush.Style == bsClear ? Pen.Color : Brush.Color);
        }
}

void THeadlessCanvas::MoveTo(int x, int y) { pen_ = {x, y}; }

void THeadlessCanvas::LineTo(int x, int y) {
    TCanvasOp op = Op(TCanvasOpKind::Line);
    op.From = pen_;
    op.To = {x, y};
    ops_.push_back(op);
    // Bresenham, end point excluded as usual for line drawing.
    int x0 = pen_.X, y0 = pen_.Y;
    const int dx = std::abs(x - x0), sx = x0 < x ? 1 : -1;
    const int dy = -std::abs(y - y0), sy = y0 < y ? 1 : -1;
    // dy is kept negative, so one error value serves both axes. From (0, 0) to (3, 1) it starts at
    // 2, and the loop plots (0, 0), (1, 0) and (2, 1).
    int err = dx + dy;
    while (x0 != x || y0 != y) {
        Plot(x0, y0, Pen.Color);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
    // The next LineTo starts at the point left out here, so joined lines plot each joint only
    // once.
    pen_ = {x, y};
}

void THeadlessCanvas::TextOut(int x, int y, const std::string& text) {
    TCanvasOp op = Op(TCanvasOpKind::TextOut);
    op.From = {x, y};
    op.Text = text;
    // No clipping applies to this call's record, so the whole text counts as visible; no pixels
    // change.
    op.Visible = text;
    op.Rect = Bounds(x, y, TextWidth(text), TextHeight(text));
    ops_.push_back(op);
}

// Works out which characters would show inside the rectangle and records them as Visible, next to
// the full text. Only the background is painted.
void THeadlessCanvas::TextRect(const TRect& rect, int x, int y, const std::string& text) {
    TCanvasOp op = Op(TCanvasOpKind::TextRect);
    op.Rect = rect;
    op.From = {x, y};
    op.Text = text;
    TRect box = rect;
    // The size of the target is left out of this, so the recorded text does not depend on the
    // bitmap.
    if (!clip_.IsEmpty()) box = box.Intersect(clip_);
    const int cw = HeadlessCharWidth(Font);
    const int lh = HeadlessLineHeight(Font);
    if (!box.IsEmpty() && y < box.Bottom && y + lh > box.Top) {
        // Decoded first, so that a character of several bytes takes one column and is not cut in
        // half.
        const std::u32string chars = utf8::Decode(text);
        std::u32string visible;
        for (std::size_t i = 0; i < chars.size(); ++i) {
            const int left = x + static_cast<int>(i) * cw;
            // A character that shows only partly still counts. With width 6, x = 0 and a box from
            // 0 to 15, the characters at 0, 6 and 12 are kept and the one at 18 is not.
            if (left < box.Right && left + cw > box.Left) visible.push_back(chars[i]);
        }
        op.Visible = utf8::Encode(visible);
    }
    ops_.push_back(op);
    if (Brush.Style != bsClear) Fill(rect, Brush.Color);
}

// Copies without scaling, limited to the smaller of the two sizes. With useKey, pixels of the key
// colour get the replacement, or leave the destination untouched when the replacement is clNone.
void THeadlessCanvas::Blit(const TRect& dest, const TBitmap& bitmap, const TRect& src, TColor key, TColor replacement,
                           bool useKey) {
    if (!target_) return;
    const int w = std::min(dest.Width(), src.Width());
    const int h = std::min(dest.Height(), src.Height());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const TColor c = bitmap.Pixel(src.Left + x, src.Top + y);
            // Pixel reports clNone for places outside the bitmap, so a source rectangle that
            // reaches beyond it copies only the real part.
            if (c == clNone) continue;
            if (useKey && c == key) {
                if (replacement != clNone) Plot(dest.Left + x, dest.Top + y, replacement);
                continue;
            }
            Plot(dest.Left + x, dest.Top + y, c);
        }
}

void THeadlessCanvas::Draw(int x, int y, const TBitmap& bitmap) {
    TCanvasOp op = Op(TCanvasOpKind::Draw);
    op.Rect = Bounds(x, y, bitmap.Width(), bitmap.Height());
    op.BitmapWidth = bitmap.Width();
    op.BitmapHeight = bitmap.Height();
    op.Transparent = bitmap.Transparent() ? bitmap.TransparentColor() : clNone;
    ops_.push_back(op);
    Blit(op.Rect, bitmap, {0, 0, bitmap.Width(), bitmap.Height()}, bitmap.TransparentColor(), clNone,
         bitmap.Transparent());
}

void THeadlessCanvas::StretchDraw(const TRect& rect, const TBitmap& bitmap) {
    TCanvasOp op = Op(TCanvasOpKind::StretchDraw);
    op.Rect = rect;
    op.BitmapWidth = bitmap.Width();
    op.BitmapHeight = bitmap.Height();
    ops_.push_back(op);
    // An empty rectangle must stop here, since its width and height are divisors below.
    if (!target_ || bitmap.Empty() || rect.IsEmpty()) return;
    for (int y = rect.Top; y < rect.Bottom; ++y)
        for (int x = rect.Left; x < rect.Right; ++x) {
            // Takes the nearest source pixel to the left: a bitmap 2 wide stretched to 4 uses
            // columns 0, 0, 1, 1.
            const int sx = (x - rect.Left) * bitmap.Width() / rect.Width();
            const int sy = (y - rect.Top) * bitmap.Height() / rect.Height();
            const TColor c = bitmap.Pixel(sx, sy);
            if (bitmap.Transparent() && c == bitmap.TransparentColor()) continue;
            Plot(x, y, c);
        }
}

void THeadlessCanvas::BrushCopy(const TRect& dest, const TBitmap& bitmap, const TRect& src, TColor transparent) {
    TCanvasOp op = Op(TCanvasOpKind::BrushCopy);
    op.Rect = dest;
    op.Source = src;
    op.Transparent = transparent;
    op.BitmapWidth = bitmap.Width();
    op.BitmapHeight = bitmap.Height();
    ops_.push_back(op);
    // The key is resolved first because the stored pixels are plain RGB and would not match a
    // system colour. Matching pixels get the brush colour, or are skipped when the brush is clear.
    Blit(dest, bitmap, src, ColorToRGB(transparent), Brush.Style == bsClear ? clNone : ColorToRGB(Brush.Color), true);
}

std::vector<std::string> THeadlessCanvas::Texts() const {
    std::vector<std::string> out;
    // Gives one entry per text call, in call order, holding the visible part; text that was
    // clipped away completely appears as an empty string.
    for (const auto& op : ops_)
        if (op.Kind == TCanvasOpKind::TextOut || op.Kind == TCanvasOpKind::TextRect) out.push_back(op.Visible);
    return out;
}

}  // namespace tk
