/*
 * Draws the button pictures from text, one character per pixel and 16 rows of 16 to a picture.
 * Each public function passes its rows to Make, which turns characters into colours and marks the
 * bitmap transparent. The pictures share only Make's key and palette, and each call builds a new
 * bitmap.
 */
#include "host/controls/Glyphs.h"

#include <string>
#include <vector>

namespace host::glyphs {
namespace {

tk::TBitmap Make(const std::vector<std::string>& rows) {
    // A character's position in the key picks the colour at the same position in the palette: '.'
    // is first and gives olive, 's' is eighth and gives gray. A new colour must be added to both
    // at the same place.
    static const std::string key = ".kgrbywsn";
    static const std::vector<tk::TColor> palette = {tk::clOlive,  tk::clBlack, tk::clGreen, tk::clRed, tk::clBlue,
                                                    tk::clYellow, tk::clWhite, tk::clGray,  tk::clNavy};
    tk::TBitmap bitmap = tk::TBitmap::FromPattern(rows, key, palette);
    // This relies on the last row of each drawing starting with '.'; ink in that corner would make
    // its own colour the transparent one throughout the picture.
    bitmap.SetTransparent(true);
    return bitmap;
}

}  // namespace

// A green plus sign with a black outline.
tk::TBitmap Incluir() {
    return Make({"................", "......kkkk......", "......kggk......", "......kggk......", "......kggk......",
                 "......kggk......", ".kkkkkkggkkkkkk.", ".kggggggggggggk.", ".kggggggggggggk.", ".kkkkkkggkkkkkk.",
                 "......kggk......", "......kggk......", "......kggk......", "......kggk......", "......kkkk......",
                 "................"});
}

// A slanted pencil, red at the upper end, with its black point at the lower left.
tk::TBitmap Alterar() {
    return Make({"................", "...........kk...", "..........krrk..", ".........kyykk..", "........kyyyk...",
                 ".......kyyyk....", "......kyyyk.....", ".....kyyyk......", "....kyyyk.......", "...kyyyk........",
                 "..kwyyk.........", "..kwwk..........", "..kkk...........", "..k.............", "................",
                 "................"});
}

// A red X whose two strokes merge in the middle rows.
tk::TBitmap Excluir() {
    return Make({"................", ".rr..........rr.", ".rrr........rrr.", "..rrr......rrr..", "...rrr....rrr...",
                 "....rrr..rrr....", ".....rrrrrr.....", "......rrrr......", "......rrrr......", ".....rrrrrr.....",
                 "....rrr..rrr....", "...rrr....rrr...", "..rrr......rrr..", ".rrr........rrr.", ".rr..........rr.",
                 "................"});
}

// A magnifying glass with its handle to the lower right. The lens is drawn in 'w', not '.', so it
// stays white instead of showing the button's face.
tk::TBitmap Procurar() {
    return Make({"................", "....kkkkk.......", "...kwwwwwk......", "..kwwbbbwwk.....", "..kwbwwwbwk.....",
                 "..kwbwwwbwk.....", "..kwbwwwbwk.....", "..kwwbbbwwk.....", "...kwwwwwk......", "....kkkkkkk.....",
                 "..........kk....", "...........kk...", "............kk..", ".............kk.", "................",
                 "................"});
}

// Two blue arrows chasing each other round a circle; the middle is '.', so the button shows
// through.
tk::TBitmap Verificar() {
    return Make({"................", ".....bbbbbb.....", "...bb......bb...", "..b..........b..", ".b............b.",
                 ".b.........bbbbb", "b...........bbb.", "b............b..", "..b............b", ".bbb...........b",
                 "bbbbb.........b.", ".b............b.", "..b..........b..", "...bb......bb...", ".....bbbbbb.....",
                 "................"});
}

// A red disc with a white cross, which is opaque and looks the same on a button of another colour.
tk::TBitmap Cancelar() {
    return Make({"................", ".....rrrrrr.....", "...rrrrrrrrrr...", "..rrrwrrrrwrrr..", ".rrrwwwrrwwwrrr.",
                 ".rrrrwwwwwwrrrr.", "rrrrrrwwwwrrrrrr", "rrrrrrwwwwrrrrrr", "rrrrrwwwwwwrrrrr", ".rrrwwwrrwwwrrr.",
                 ".rrrwwrrrrwwrrr.", "..rrrrrrrrrrrr..", "...rrrrrrrrrr...", ".....rrrrrr.....", "................",
                 "................"});
}

// A green tick, without an outline.
tk::TBitmap Confirmar() {
    return Make({"................", "................", ".............gg.", "............ggg.", "...........ggg..",
                 "..........ggg...", ".gg......ggg....", ".ggg....ggg.....", "..ggg..ggg......", "...ggggggg......",
                 "....ggggg.......", ".....ggg........", "......g.........", "................", "................",
                 "................"});
}

// A gray printer with a sheet above and one below. The single 'g' in the body is its green lamp.
tk::TBitmap Imprimir() {
    return Make({"................", "....kkkkkkkk....", "....kwwwwwwk....", "....kwkkkkwk....", "....kwwwwwwk....",
                 ".kkkkkkkkkkkkkk.", ".kssssssssssssk.", ".kssssssssssgsk.", ".kssssssssssssk.", ".kkkkkkkkkkkkkk.",
                 "...kwwwwwwwwk...", "...kwkkkkkkwk...", "...kwwwwwwwwk...", "...kkkkkkkkkk...", "................",
                 "................"});
}

// A navy question mark with a white core; the empty row separates the hook from its dot.
tk::TBitmap Ajuda() {
    return Make({"................", ".....nnnnnn.....", "....nnwwwwnn....", "...nnwnnnnwnn...", "...nnnnnnnwnn...",
                 "........nnwn....", ".......nnwn.....", "......nnwn......", "......nwwn......", "......nnnn......",
                 "................", "......nnnn......", "......nwwn......", "......nnnn......", "................",
                 "................"});
}

// A navy door in a gray frame with a red arrow pointing left. In the middle row the arrow's shaft
// replaces the frame's right edge, so it seems to pass through.
tk::TBitmap Fechar() {
    return Make({"................", "..kkkkkkkkkk....", "..kssssssssk....", "..ksnnnnnnsk....", "..ksnnnnnnsk....",
                 "..ksnnnnnnsk..r.", "..ksnnnnnnsk.rr.", "..ksnnnnyyrrrrrr", "..ksnnnnnnsk.rr.", "..ksnnnnnnsk..r.",
                 "..ksnnnnnnsk....", "..ksnnnnnnsk....", "..kssssssssk....", "..kkkkkkkkkk....", "................",
                 "................"});
}

// A white page with a folded upper right corner and black lines for text.
tk::TBitmap Relatorio() {
    return Make({"................", "..kkkkkkkkk.....", "..kwwwwwwwkk....", "..kwkkkkwwkwk...", "..kwwwwwwwkkkk..",
                 "..kwkkkkkkkwwk..", "..kwwwwwwwwwwk..", "..kwkkkkkkkkwk..", "..kwwwwwwwwwwk..", "..kwkkkkkkkkwk..",
                 "..kwwwwwwwwwwk..", "..kwkkkkkkkkwk..", "..kwwwwwwwwwwk..", "..kkkkkkkkkkkk..", "................",
                 "................"});
}

}  // namespace host::glyphs
