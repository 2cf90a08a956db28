#pragma once
// Conversions between the component model's values and Qt's: colours,
// fonts, bitmaps, keys and cursors.
#include <QColor>
#include <QFont>
#include <QImage>
#include <QKeyEvent>
#include <QRect>
#include <QString>
#include <optional>
#include <string>

#include "tk/Graphics.h"
#include "tk/Types.h"

namespace desktop {

QColor ToQColor(tk::TColor color);
// The font a control asks for; families a Linux desktop lacks are mapped to
// close ones, sizes are pixels as in the model (a negative height is the
// character height).
QFont ToQFont(const tk::TFont& font);
// Text for a symbol font ("Marlett" letters are glyphs): the Unicode
// character that looks the same; other fonts keep the text.
QString DisplayText(const tk::TFont& font, const std::string& text);
// An ARGB image; with `transparent` the bitmap's transparent colour becomes clear.
QImage ToQImage(const tk::TBitmap& bitmap, bool transparent);
QRect ToQRect(const tk::TRect& rect);
QString Q(const std::string& utf8);
std::string S(const QString& text);

// A key press as the model sees it: a virtual key and the shift state.
struct ModelKey {
    int key = 0;
    tk::TShiftState shift;
};
tk::TShiftState ToShiftState(Qt::KeyboardModifiers modifiers);
// The virtual key of a key press, or nothing for keys the model has no code for.
std::optional<ModelKey> ToModelKey(const QKeyEvent& event);
Qt::CursorShape ToCursorShape(tk::TCursor cursor);

}  // namespace desktop
