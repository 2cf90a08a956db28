// Colours, canvas recording and pixels, bitmaps.
#include <cstdint>
#include <vector>

#include "Fixture.h"

namespace {

using tk::TBitmap;
using tk::THeadlessCanvas;

TEST(Colors, ColourValuesAndSystemColours) {
    // Colours hold blue in the highest byte and red in the lowest, so olive, with red and green at
    // 0x80, is 0x008080 and pure blue is 0xFF0000.
    EXPECT_EQ(tk::clOlive, 0x008080);
    EXPECT_EQ(tk::clBlue, 0xFF0000);
    EXPECT_EQ(tk::RGB(0x80, 0x80, 0), tk::clOlive);
    EXPECT_EQ(tk::ColorToRGB(tk::clInfoBk), tk::RGB(255, 255, 225));
    EXPECT_EQ(tk::ColorToRGB(tk::clWindow), tk::clWhite);
    EXPECT_EQ(tk::ColorToRGB(tk::clOlive), tk::clOlive);
    // A system colour is a symbolic value that has to be resolved before it is compared with a
    // pixel, while ordinary colours pass through ColorToRGB unchanged.
    EXPECT_NE(tk::clBtnFace, tk::ColorToRGB(tk::clBtnFace));
}

TEST(Canvas, TextRectIsClippedToItsRectangle) {
    THeadlessCanvas canvas;
    canvas.Font.Height = -11;  // 6 pixels a character headless
    struct Case {
        tk::TRect rect;
        int x, y;
        const char* visible;
    };
    // Characters start every 6 pixels and count as visible when any part is inside. In 0..20 the
    // fourth starts at 18, giving "abcd". Starting at -6, "a" ends at 0 and drops out. In 10..20,
    // "b" covers 6..12 and is the first to show. Text at y 20 lies below the rectangle, so nothing
    // shows.
    const Case cases[] = {
        {{0, 0, 20, 14}, 0, 0, "abcd"}, {{0, 0, 60, 14}, 0, 0, "abcdef"}, {{0, 0, 20, 14}, -6, 0, "bcde"},
        {{10, 0, 20, 14}, 0, 0, "bcd"}, {{0, 0, 60, 14}, 0, 20, ""},
    };
    for (const Case& c : cases) {
        canvas.ClearOps();
        canvas.TextRect(c.rect, c.x, c.y, "abcdef");
        ASSERT_EQ(canvas.Ops().size(), 1u);
        EXPECT_EQ(canvas.Ops()[0].Visible, c.visible);
        // The full text is recorded even when part or all of it is clipped away.
        EXPECT_EQ(canvas.Ops()[0].Text, "abcdef");
    }
}

TEST(Canvas, RecordsOperationsWithTheStateTheyUsed) {
    THeadlessCanvas canvas;
    canvas.Brush.Color = tk::clInfoBk;
    canvas.FillRect({0, 0, 10, 10});
    canvas.Font.SetBold(true);
    // Changed between the two operations, so the checks below fail if an operation refers to the
    // live brush instead of keeping the colour it was drawn with.
    canvas.Brush.Color = tk::clHighlight;
    canvas.TextRect({0, 0, 100, 14}, 2, 0, "Fornecedor");
    ASSERT_EQ(canvas.Ops().size(), 2u);
    EXPECT_EQ(canvas.Ops()[0].Kind, tk::TCanvasOpKind::FillRect);
    EXPECT_EQ(canvas.Ops()[0].BrushColor, tk::clInfoBk);
    EXPECT_EQ(canvas.Ops()[1].BrushColor, tk::clHighlight);
    EXPECT_TRUE(canvas.Ops()[1].Font.Bold());
    EXPECT_EQ(canvas.Texts(), (std::vector<std::string>{"Fornecedor"}));
}

TEST(Canvas, BrushCopyPaintsTheTransparentColourWithTheBrush) {
    // A 3x3 check image on an olive background, copied into a cell 2 rows high.
    const TBitmap check = TBitmap::FromPattern({"oxo", "xox", "oxo"}, "ox", {tk::clOlive, tk::clBlack});
    TBitmap cell(6, 2, tk::clWhite);
    THeadlessCanvas& canvas = cell.Canvas();
    canvas.Brush.Color = tk::clHighlight;
    canvas.FillRect({0, 0, 6, 2});
    // Three source rows are squeezed into two: target row 0 shows source row 0, and target row 1
    // shows source row 1, since 1 * 3 / 2 rounds down to 1. The olive pixels take the brush
    // colour.
    canvas.BrushCopy(tk::Bounds(1, 0, 3, 2), check, tk::Bounds(0, 0, 3, 3), tk::clOlive);
    // Pixels hold resolved colours, so the system colour must be converted before comparing.
    const tk::TColor hl = tk::ColorToRGB(tk::clHighlight);
    const std::vector<tk::TColor> row0 = {hl, hl, tk::clBlack, hl, hl, hl};
    const std::vector<tk::TColor> row1 = {hl, tk::clBlack, hl, tk::clBlack, hl, hl};
    for (int x = 0; x < 6; ++x) {
        EXPECT_EQ(cell.Pixel(x, 0), row0[x]) << x;
        EXPECT_EQ(cell.Pixel(x, 1), row1[x]) << x;
    }
}

TEST(Canvas, DrawHonoursTheBitmapTransparentColour) {
    TBitmap image = TBitmap::FromPattern({"ob", "bo"}, "ob", {tk::clOlive, tk::clBlue});
    image.SetTransparent(true);
    image.SetTransparentColor(tk::clOlive);
    TBitmap target(2, 2, tk::clWhite);
    target.Canvas().Draw(0, 0, image);
    // The olive pixel was skipped, so the white of the target shows through.
    EXPECT_EQ(target.Pixel(0, 0), tk::clWhite);
    EXPECT_EQ(target.Pixel(1, 0), tk::clBlue);
    EXPECT_EQ(target.Canvas().Ops().back().Transparent, tk::clOlive);
}

// A 4x2, 16-colour BMP: file header, info header, 16 palette entries, two
// rows bottom-up (4 bits a pixel, rows padded to 4 bytes).
std::vector<std::uint8_t> SixteenColourBmp() {
    std::vector<std::uint8_t> v = {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 118, 0, 0, 0,        // file header
                                   40,  0,   0, 0, 4, 0, 0, 0, 2, 0, 0,   0, 1, 0, 4, 0,  // 4x2, 4 bpp
                                   0,   0,   0, 0, 8, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Palette (B, G, R, 0): index 0 black, 1 olive, 2 blue, 3 white, the rest black.
    const std::uint8_t palette[16][4] = {{0, 0, 0, 0}, {0, 0x80, 0x80, 0}, {0xFF, 0, 0, 0}, {0xFF, 0xFF, 0xFF, 0}};
    for (const auto& entry : palette) v.insert(v.end(), entry, entry + 4);
    // Bottom row: 3 3 2 2; top row: 1 2 1 0.
    const std::uint8_t rows[] = {0x33, 0x22, 0, 0, 0x12, 0x10, 0, 0};
    v.insert(v.end(), rows, rows + sizeof rows);
    // Written last, when the length is known: 54 bytes of headers, 64 of palette and 8 of rows
    // make 126. The two low bytes are enough for that, and the others stay zero.
    const auto size = static_cast<std::uint32_t>(v.size());
    v[2] = size & 0xFF;
    v[3] = (size >> 8) & 0xFF;
    return v;
}

TEST(Bitmap, DecodesSixteenColourBmp) {
    const TBitmap bmp = TBitmap::FromBmp(SixteenColourBmp());
    ASSERT_EQ(bmp.Width(), 4);
    ASSERT_EQ(bmp.Height(), 2);
    const std::vector<tk::TColor> top = {tk::clOlive, tk::clBlue, tk::clOlive, tk::clBlack};
    const std::vector<tk::TColor> bottom = {tk::clWhite, tk::clWhite, tk::clBlue, tk::clBlue};
    // Row 0 is the top of the picture although the file stores it last. Of the two pixels in a
    // byte the high half comes first, so 0x12 0x10 gives indexes 1, 2, 1, 0.
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(bmp.Pixel(x, 0), top[x]) << x;
        EXPECT_EQ(bmp.Pixel(x, 1), bottom[x]) << x;
    }
    EXPECT_EQ(bmp.TransparentColor(), tk::clWhite);  // bottom-left pixel by default
    // Writing and reading back must give an equal bitmap, whatever form the written file takes.
    EXPECT_EQ(TBitmap::FromBmp(bmp.ToBmp()), bmp);
}

TEST(Bitmap, MalformedDataIsRefusedWithAMessage) {
    const std::vector<std::uint8_t> good = SixteenColourBmp();
    struct Case {
        const char* name;
        std::vector<std::uint8_t> data;
    };
    // The truncated cases are cut from the good file: one loses the end of its last pixel row, the
    // other stops inside the info header.
    std::vector<Case> cases = {
        {"empty", {}},
        {"not a bmp", {'P', 'K', 3, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"truncated pixels", std::vector<std::uint8_t>(good.begin(), good.end() - 3)},
        {"truncated header", std::vector<std::uint8_t>(good.begin(), good.begin() + 30)},
    };
    Case huge{"huge", good};
    // Offset 18 starts the little-endian width, which becomes 0xFFFFFF, over 16 million pixels.
    // The data cannot hold such a row, so the size has to be checked against it.
    huge.data[18] = 0xFF;
    huge.data[19] = 0xFF;
    huge.data[20] = 0xFF;
    cases.push_back(huge);
    Case compressed{"compressed", good};
    // Offset 30 is the compression field, where 0 means plain pixels. The rest of the file is
    // unchanged, so only this value can cause the refusal.
    compressed.data[30] = 2;
    cases.push_back(compressed);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_THROW(TBitmap::FromBmp(c.data), tk::EInvalidGraphic);
    }
}

class PaintTest : public ToolkitTest {};

TEST_F(PaintTest, ControlsPaintThroughTheCanvasTheyAreGiven) {
    tk::TForm* form = NewForm("frmPaint");
    auto* image = Add<tk::TImage>(form, "imgChecked");
    image->SetPicture(TBitmap::FromPattern({"bb", "bb"}, "b", {tk::clBlue}));
    TBitmap pixels;
    // Gives back the recorded operations and also fills pixels, so the test can check both what
    // was drawn and how it looks.
    auto canvas = platform->Paint(*image, &pixels);
    EXPECT_EQ(canvas->Ops().at(0).Kind, tk::TCanvasOpKind::Draw);
    EXPECT_EQ(pixels.Pixel(1, 1), tk::clBlue);

    auto* label = Add<tk::TLabel>(form, "lblEntrega");
    label->SetCaption("Entrega");
    EXPECT_EQ(platform->Paint(*label)->Texts(), (std::vector<std::string>{"Entrega"}));
    // Drawing outside painting goes to the platform's canvas for the control.
    label->Canvas().TextOut(0, 0, "fora");
    // Stops the test here on a null canvas, which the next line would dereference.
    ASSERT_NE(platform->CanvasOf(*label), nullptr);
    // Only "fora" is there: the caption painted above went to the canvas of that Paint call and
    // not to this one.
    EXPECT_EQ(platform->CanvasOf(*label)->Texts(), (std::vector<std::string>{"fora"}));
}

}  // namespace
