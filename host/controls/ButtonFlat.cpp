/*
 * Turns one or two bitmaps into the glyph of a flat 25 x 25 button. SetLooks joins an enabled and
 * a disabled picture into one strip of double width that counts as two glyphs; SetLook hands on a
 * single picture that counts as one.
 */
#include "host/controls/ButtonFlat.h"

#include "tk/Exceptions.h"

namespace host {

TButtonFlat::TButtonFlat() {
    SetFlat(true);
    SetShowHint(true);
    SetWidth(25);
    SetHeight(25);
}

void TButtonFlat::SetLooks(const tk::TBitmap& enabled, const tk::TBitmap& disabled) {
    if (enabled.Width() != disabled.Width() || enabled.Height() != disabled.Height())
        throw tk::EInvalidGraphic("As imagens do botão '" + Name() + "' têm tamanhos diferentes.");
    const int w = enabled.Width();
    tk::TBitmap both(w * 2, enabled.Height());
    for (int y = 0; y < enabled.Height(); ++y) {
        for (int x = 0; x < w; ++x) {
            both.SetPixel(x, y, enabled.Pixel(x, y));
            // With looks 16 pixels wide, disabled column 3 lands in column 19.
            both.SetPixel(w + x, y, disabled.Pixel(x, y));
        }
    }
    both.SetTransparent(true);
    SetGlyph(both);
    SetNumGlyphs(2);
}

void TButtonFlat::SetLook(const tk::TBitmap& enabled) {
    tk::TBitmap look = enabled;
    look.SetTransparent(true);
    SetGlyph(look);
    SetNumGlyphs(1);
}

}  // namespace host
