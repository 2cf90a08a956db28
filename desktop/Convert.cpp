/*
 * Translates model values into Qt ones for painting and Qt key events into model keys for input.
 * The functions keep no state beyond constant lookup tables, so they can be called in any order.
 * Fonts and text belong together: ToQFont may replace the requested family, and DisplayText then
 * has to turn symbol letters into characters the replacement can show. Strings cross the border as
 * UTF-8 through Q and S.
 */
#include "desktop/Convert.h"

#include <QFontDatabase>
#include <array>
#include <cstdlib>
#include <utility>

namespace desktop {

QColor ToQColor(tk::TColor color) {
    // Tested before ColorToRGB because no colour has to come out as full transparency, not as some
    // opaque RGB value.
    if (color == tk::clNone) return Qt::transparent;
    const tk::TColor rgb = tk::ColorToRGB(color);
    return QColor(tk::GetRValue(rgb), tk::GetGValue(rgb), tk::GetBValue(rgb));
}

namespace {

// Families of the classic desktop and what stands in for them here, first
// match installed wins.
QString FamilyFor(const std::string& name) {
    static const std::array<std::pair<const char*, QStringList>, 5> kMap{{
        {"MS Sans Serif",
         {"Microsoft Sans Serif", "Liberation Sans", "Nimbus Sans", "DejaVu Sans Condensed", "DejaVu Sans"}},
        {"Arial", {"Arial", "Liberation Sans", "Nimbus Sans", "DejaVu Sans Condensed", "DejaVu Sans"}},
        {"Tahoma", {"Tahoma", "Liberation Sans", "Nimbus Sans", "DejaVu Sans Condensed", "DejaVu Sans"}},
        {"Courier New", {"Courier New", "Liberation Mono", "DejaVu Sans Mono"}},
        {"Marlett", {"DejaVu Sans", "Liberation Sans"}},
    }};
    // Names are compared without regard to case, and the installed families are queried only after
    // a name has matched the table.
    const QString wanted = Q(name);
    for (const auto& [from, to] : kMap) {
        if (wanted.compare(QLatin1String(from), Qt::CaseInsensitive) != 0) continue;
        const QStringList installed = QFontDatabase::families();
        for (const QString& family : to)
            if (installed.contains(family, Qt::CaseInsensitive)) return family;
        // With no candidate installed the last one is returned anyway, which leaves the
        // substitution to Qt's own font matching.
        return to.back();
    }
    // A family outside the table passes through unchanged.
    return wanted;
}

}  // namespace

QFont ToQFont(const tk::TFont& font) {
    QFont f(FamilyFor(font.Name));
    f.setStyleHint(QFont::SansSerif);
    // A negative height is the character height; a positive one includes the
    // internal leading, about a fifth of it.
    const int height = font.Height < 0 ? -font.Height : font.Height * 4 / 5;
    // Qt needs a pixel size above zero. A height of -13 gives 13 and 20 gives 16, while 0, and
    // also 1 (1 * 4 / 5 is 0 in integers), fall back to 11.
    f.setPixelSize(height > 0 ? height : 11);
    f.setBold(font.Style.Contains(tk::fsBold));
    f.setItalic(font.Style.Contains(tk::fsItalic));
    f.setUnderline(font.Style.Contains(tk::fsUnderline));
    f.setStrikeOut(font.Style.Contains(tk::fsStrikeOut));
    return f;
}

QString DisplayText(const tk::TFont& font, const std::string& text) {
    if (QString::fromStdString(font.Name).compare("Marlett", Qt::CaseInsensitive) != 0) return Q(text);
    QString out;
    for (const char c : text) {
        switch (c) {
            case 'a': out += QChar(0x2713); break;  // check mark
            case 'b': out += QChar(0x2714); break;  // bold check mark
            case 'r': out += QChar(0x2715); break;  // cross
            case '3': out += QChar(0x25C0); break;  // triangles: left, right, up, down
            case '4': out += QChar(0x25B6); break;
            case '5': out += QChar(0x25B2); break;
            case '6': out += QChar(0x25BC); break;
            case 'h': out += QChar(0x25CF); break;  // bullet
            // Letters without an entry stay as they are, one character per byte.
            default: out += QChar::fromLatin1(c); break;
        }
    }
    return out;
}

QImage ToQImage(const tk::TBitmap& bitmap, bool transparent) {
    QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
    const tk::TColor key = bitmap.TransparentColor();
    for (int y = 0; y < bitmap.Height(); ++y) {
        // ARGB32 stores each pixel as one 32-bit QRgb, which is what allows writing the scan line
        // as an array.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < bitmap.Width(); ++x) {
            const tk::TColor c = bitmap.Pixel(x, y);
            // qRgb sets alpha to 255, so every pixel other than a matching key is opaque. With
            // transparent false the key colour is drawn like the rest.
            line[x] = transparent && c == key ? qRgba(0, 0, 0, 0)
                                              : qRgb(tk::GetRValue(c), tk::GetGValue(c), tk::GetBValue(c));
        }
    }
    return image;
}

QRect ToQRect(const tk::TRect& rect) { return QRect(rect.Left, rect.Top, rect.Width(), rect.Height()); }

// The size is passed along, so text with embedded zero bytes is not cut short.
QString Q(const std::string& utf8) { return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())); }

std::string S(const QString& text) { return text.toUtf8().toStdString(); }

tk::TShiftState ToShiftState(Qt::KeyboardModifiers modifiers) {
    tk::TShiftState shift;
    if (modifiers & Qt::ShiftModifier) shift.Include(tk::ssShift);
    if (modifiers & Qt::ControlModifier) shift.Include(tk::ssCtrl);
    if (modifiers & Qt::AltModifier) shift.Include(tk::ssAlt);
    return shift;
}

std::optional<ModelKey> ToModelKey(const QKeyEvent& event) {
    const int qtKey = event.key();
    ModelKey out{0, ToShiftState(event.modifiers())};
    // Letters and digits map to their upper-case ASCII codes whatever the shift state: Key_C is
    // two past Key_A and gives 'C'. Shift travels separately in out.shift.
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) out.key = 'A' + (qtKey - Qt::Key_A);
    else if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9) out.key = '0' + (qtKey - Qt::Key_0);
    else if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F12) out.key = tk::VK_F1 + (qtKey - Qt::Key_F1);
    else {
        static const std::array<std::pair<int, int>, 17> kKeys{{
            {Qt::Key_Tab, tk::VK_TAB},
            {Qt::Key_Backtab, tk::VK_TAB},
            {Qt::Key_Return, tk::VK_RETURN},
            {Qt::Key_Enter, tk::VK_RETURN},
            {Qt::Key_Escape, tk::VK_ESCAPE},
            {Qt::Key_Space, tk::VK_SPACE},
            {Qt::Key_Backspace, tk::VK_BACK},
            {Qt::Key_Delete, tk::VK_DELETE},
            {Qt::Key_Insert, tk::VK_INSERT},
            {Qt::Key_Home, tk::VK_HOME},
            {Qt::Key_End, tk::VK_END},
            {Qt::Key_PageUp, tk::VK_PRIOR},
            {Qt::Key_PageDown, tk::VK_NEXT},
            {Qt::Key_Left, tk::VK_LEFT},
            {Qt::Key_Up, tk::VK_UP},
            {Qt::Key_Right, tk::VK_RIGHT},
            {Qt::Key_Down, tk::VK_DOWN},
        }};
        for (const auto& [from, to] : kKeys)
            if (qtKey == from) out.key = to;
        // Qt reports Shift+Tab as a key of its own. The model gets Tab with Shift, so Shift is
        // added even if the event's modifiers lack it.
        if (qtKey == Qt::Key_Backtab) out.shift.Include(tk::ssShift);
    }
    // Key still 0 means that no range and no table entry matched.
    if (out.key == 0) return std::nullopt;
    return out;
}

Qt::CursorShape ToCursorShape(tk::TCursor cursor) {
    switch (cursor) {
        case tk::crHourGlass: return Qt::WaitCursor;
        case tk::crIBeam: return Qt::IBeamCursor;
        case tk::crHSplit: return Qt::SplitHCursor;
        case tk::crVSplit: return Qt::SplitVCursor;
        case tk::crHandPoint: return Qt::PointingHandCursor;
        default: return Qt::ArrowCursor;
    }
}

}  // namespace desktop
