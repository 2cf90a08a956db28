// Basic value types of the toolkit: colours, geometry, keys, shift state,
// enumerations and the event signatures every component uses.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace tk {

// Only pointers to TObject appear in the event signatures below, so a forward declaration is
// enough and this header need not pull in the component classes.
class TObject;

// ---- colours: 0x00BBGGRR, system colours have the top bit set ----------
using TColor = std::int32_t;

// Each channel keeps only its low 8 bits, so out-of-range values wrap instead of clamping:
// RGB(256, 0, 0) is black. RGB(255, 128, 0) gives 0x0080FF, with red in the lowest byte. The top
// byte stays zero, so a result can't be mistaken for a system colour.
constexpr TColor RGB(int r, int g, int b) {
    return static_cast<TColor>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
// The channel getters read raw bits and don't resolve system colours. Pass such a colour through
// ColorToRGB first; otherwise clBtnFace, 0x8000000F, reports its index 15 as the red value.
constexpr int GetRValue(TColor c) { return c & 0xFF; }
constexpr int GetGValue(TColor c) { return (c >> 8) & 0xFF; }
// Right-shifting a negative colour copies the sign bit downwards; the mask drops those copies, so
// the result stays within 0 to 255.
constexpr int GetBValue(TColor c) { return (c >> 16) & 0xFF; }

constexpr TColor clBlack = 0x000000;
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
// clNone and clDefault use bits above the 24 colour bits but leave the top bit clear, so they
// equal neither an RGB result nor a system colour. Test for them before splitting a colour into
// channels: clNone would read as white and clDefault as black.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// The literal doesn't fit a signed 32-bit int, hence the unsigned suffix and the cast. The result
// is negative, and so is each system colour built from it.
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
// The index is ORed into the low bits and must not be negative, or it would overwrite the marker.
// SystemColor(15) gives 0x8000000F.
constexpr TColor SystemColor(int index) { return clSystemColor | index; }
constexpr TColor clScrollBar = SystemColor(0);
constexpr TColor clBackground = SystemColor(1);
constexpr TColor clActiveCaption = SystemColor(2);
constexpr TColor clInactiveCaption = SystemColor(3);
constexpr TColor clMenu = SystemColor(4);
constexpr TColor clWindow = SystemColor(5);
constexpr TColor clWindowFrame = SystemColor(6);
constexpr TColor clMenuText = SystemColor(7);
constexpr TColor clWindowText = SystemColor(8);
constexpr TColor clCaptionText = SystemColor(9);
constexpr TColor clActiveBorder = SystemColor(10);
constexpr TColor clInactiveBorder = SystemColor(11);
constexpr TColor clAppWorkSpace = SystemColor(12);
constexpr TColor clHighlight = SystemColor(13);
constexpr TColor clHighlightText = SystemColor(14);
constexpr TColor clBtnFace = SystemColor(15);
constexpr TColor clBtnShadow = SystemColor(16);
constexpr TColor clGrayText = SystemColor(17);
constexpr TColor clBtnText = SystemColor(18);
constexpr TColor clInactiveCaptionText = SystemColor(19);
constexpr TColor clBtnHighlight = SystemColor(20);
constexpr TColor cl3DDkShadow = SystemColor(21);
constexpr TColor cl3DLight = SystemColor(22);
constexpr TColor clInfoText = SystemColor(23);
constexpr TColor clInfoBk = SystemColor(24);

// Resolves a system colour to the RGB value the toolkit paints with; plain
// colours come back unchanged.
TColor ColorToRGB(TColor color);

// ---- geometry ------------------------------------------------------------
struct TPoint {
    int X = 0;
    int Y = 0;
    friend bool operator==(const TPoint&, const TPoint&) = default;
};

// A half-open rectangle: Left and Top belong to it, Right and Bottom lie just outside. That makes
// the width a plain difference and lets adjacent rectangles share an edge without sharing a point.
struct TRect {
    int Left = 0;
    int Top = 0;
    int Right = 0;
    int Bottom = 0;

    // Negative when the edges are inverted; nothing here normalises them, so check IsEmpty before
    // using the size.
    int Width() const { return Right - Left; }
    int Height() const { return Bottom - Top; }
    // Inverted rectangles count as empty too, matching Contains, which then accepts no point.
    bool IsEmpty() const { return Right <= Left || Bottom <= Top; }
    bool Contains(TPoint p) const { return p.X >= Left && p.X < Right && p.Y >= Top && p.Y < Bottom; }
    TRect Intersect(const TRect& o) const;
    // Negative amounts shrink the rectangle, and shrinking too far inverts it: {0, 0, 10, 10}
    // inflated by (-6, 0) becomes {6, 0, 4, 10}, which IsEmpty reports as empty.
    TRect Inflated(int dx, int dy) const { return {Left - dx, Top - dy, Right + dx, Bottom + dy}; }
    TRect Offset(int dx, int dy) const { return {Left + dx, Top + dy, Right + dx, Bottom + dy}; }
    // Compares the four edges, so two empty rectangles at different positions are not equal.
    friend bool operator==(const TRect&, const TRect&) = default;
};

// Converts position and size to edges: Bounds(10, 20, 30, 40) is {10, 20, 40, 60}, whose last
// contained point is (39, 59).
inline TRect Bounds(int left, int top, int width, int height) { return {left, top, left + width, top + height}; }

// ---- small bit sets --------------------------------------------------------
template <class E>
class TSet {
public:
    constexpr TSet() = default;
    // Items are ORed together, so order and duplicates make no difference.
    constexpr TSet(std::initializer_list<E> items) {
        for (E e : items) bits_ |= Bit(e);
    }
    constexpr bool Contains(E e) const { return (bits_ & Bit(e)) != 0; }
    // Changes this set in place and returns it, so calls can be chained; adding a member twice has
    // no effect.
    constexpr TSet& Include(E e) {
        bits_ |= Bit(e);
        return *this;
    }
    // Clears just the one bit, so removing an absent member leaves the set unchanged.
    constexpr TSet& Exclude(E e) {
        bits_ &= ~Bit(e);
        return *this;
    }
    constexpr bool Empty() const { return bits_ == 0; }
    // The raw mask, with bit n standing for the enumerator of value n: a TShiftState of ssShift
    // and ssCtrl gives 1 | 4 = 5.
    constexpr std::uint32_t Bits() const { return bits_; }
    // The left operand is taken by value, so the union is built in a copy and neither argument
    // changes.
    friend constexpr TSet operator|(TSet a, TSet b) {
        a.bits_ |= b.bits_;
        return a;
    }
    friend constexpr TSet operator|(TSet a, E b) { return a.Include(b); }
    friend constexpr bool operator==(TSet, TSet) = default;

private:
    // Enumerator values must lie between 0 and 31, because shifting a 32-bit value further is
    // undefined. An enumeration with larger values needs a wider bits_.
    static constexpr std::uint32_t Bit(E e) { return 1u << static_cast<unsigned>(e); }
    std::uint32_t bits_ = 0;
};

// The order fixes each key's bit in TShiftState, from ssShift at bit 0 to ssDouble at bit 6, so
// reordering changes what Bits returns.
enum TShiftKey { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftKey>;

// ---- virtual key codes ------------------------------------------------------
constexpr int VK_BACK = 8;
constexpr int VK_TAB = 9;
constexpr int VK_RETURN = 13;
constexpr int VK_SHIFT = 16;
constexpr int VK_CONTROL = 17;
constexpr int VK_MENU = 18;
constexpr int VK_ESCAPE = 27;
constexpr int VK_SPACE = 32;
constexpr int VK_PRIOR = 33;
constexpr int VK_NEXT = 34;
constexpr int VK_END = 35;
constexpr int VK_HOME = 36;
constexpr int VK_LEFT = 37;
constexpr int VK_UP = 38;
constexpr int VK_RIGHT = 39;
constexpr int VK_DOWN = 40;
constexpr int VK_INSERT = 45;
constexpr int VK_DELETE = 46;
// The numeric keypad's decimal key: it types the decimal comma.
constexpr int VK_DECIMAL = 110;
// Function keys are numbered consecutively, so Fn is VK_F1 + n - 1. Key codes are not characters:
// 112 is also ASCII 'p', so don't compare a TKeyEvent key with typed text.
constexpr int VK_F1 = 112;
constexpr int VK_F2 = 113;
constexpr int VK_F3 = 114;
constexpr int VK_F4 = 115;
constexpr int VK_F5 = 116;
constexpr int VK_F6 = 117;
constexpr int VK_F7 = 118;
constexpr int VK_F8 = 119;
constexpr int VK_F9 = 120;
constexpr int VK_F10 = 121;
constexpr int VK_F11 = 122;
constexpr int VK_F12 = 123;
// Letters and digits use their upper-case ASCII code ('A' = 65, '0' = 48).

// ---- enumerations -------------------------------------------------------------
enum TAlign { alNone, alTop, alBottom, alLeft, alRight, alClient };
// These enumerations are unscoped, so their enumerators land directly in namespace tk; the short
// prefixes keep them from colliding.
enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TCloseAction { caNone, caHide, caFree, caMinimize };
enum TWindowState { wsNormal, wsMinimized, wsMaximized };
enum TFormStyle { fsNormal, fsMDIChild, fsMDIForm, fsStayOnTop };
enum TPosition {
    poDesigned,
    poDefault,
    poDefaultPosOnly,
    poDefaultSizeOnly,
    poScreenCenter,
    poDesktopCenter,
    poMainFormCenter,
    poOwnerFormCenter
};
enum TBorderStyle { bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin };

using TCursor = int;
constexpr TCursor crDefault = 0;
constexpr TCursor crArrow = -2;
constexpr TCursor crIBeam = -4;
constexpr TCursor crHourGlass = -11;
constexpr TCursor crHSplit = -14;
constexpr TCursor crVSplit = -15;
constexpr TCursor crHandPoint = -21;

using TModalResult = int;
// Results are plain ints rather than an enumeration, which leaves room for computed values such as
// mrCustomBase + index.
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;
// Buttons of a dialog with custom captions answer mrCustomBase + index.
constexpr TModalResult mrCustomBase = 10;

// ---- event signatures -----------------------------------------------------------
using TNotifyEvent = std::function<void(TObject* Sender)>;
using TKeyEvent = std::function<void(TObject* Sender, int& Key, TShiftState Shift)>;
using TKeyPressEvent = std::function<void(TObject* Sender, char& Key)>;
using TCloseEvent = std::function<void(TObject* Sender, TCloseAction& Action)>;
using TCloseQueryEvent = std::function<void(TObject* Sender, bool& CanClose)>;

}  // namespace tk
