/*
 * Translates key combinations to and from text and maintains the tree of menu items. Parent and
 * child links are plain pointers that must always agree, so Insert and Remove update both sides
 * and the destructor detaches the item from its parent and its children. Setters and tree edits
 * end in Changed, which passes the news to the current platform, if there is one. Shortcut lookup
 * and clicks both depend on Usable, so an item is reachable only while its whole chain of parents
 * is enabled and visible.
 */
#include "tk/Menus.h"

#include <algorithm>
#include <cctype>

#include "tk/Exceptions.h"
#include "tk/Platform.h"

namespace tk {

namespace {

std::string KeyName(int key) {
    // Virtual-key codes of letters and digits equal their ASCII codes, so the code itself is the
    // name.
    if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9')) return std::string(1, static_cast<char>(key));
    if (key >= VK_F1 && key <= VK_F12) return std::string("F").append(std::to_string(key - VK_F1 + 1));
    switch (key) {
        case VK_BACK: return "BkSp";
        case VK_TAB: return "Tab";
        case VK_RETURN: return "Enter";
        case VK_ESCAPE: return "Esc";
        case VK_SPACE: return "Space";
        case VK_PRIOR: return "PgUp";
        case VK_NEXT: return "PgDn";
        case VK_END: return "End";
        case VK_HOME: return "Home";
        case VK_LEFT: return "Left";
        case VK_UP: return "Up";
        case VK_RIGHT: return "Right";
        case VK_DOWN: return "Down";
        case VK_INSERT: return "Ins";
        case VK_DELETE: return "Del";
        // An empty name marks a key that has no text form; both conversions below test for it.
        default: return {};
    }
}

}  // namespace

int ShortCut(int key, TShiftState shift) {
    // The key occupies the low byte, which ShortCutToText masks out again to find the name.
    int sc = key & 0xFF;
    if (shift.Contains(ssShift)) sc |= scShift;
    if (shift.Contains(ssCtrl)) sc |= scCtrl;
    if (shift.Contains(ssAlt)) sc |= scAlt;
    return sc;
}

std::string ShortCutToText(int shortCut) {
    const std::string name = KeyName(shortCut & 0xFF);
    if (name.empty()) return {};
    std::string out;
    if (shortCut & scShift) out += "Shift+";
    if (shortCut & scCtrl) out += "Ctrl+";
    if (shortCut & scAlt) out += "Alt+";
    return out + name;
}

int TextToShortCut(const std::string& text) {
    std::string rest = text;
    int mods = 0;
    const std::pair<const char*, int> prefixes[] = {{"Shift+", scShift}, {"Ctrl+", scCtrl}, {"Alt+", scAlt}};
    // Passes repeat until no prefix matches, so modifiers may come in any order. For "alt+ctrl+x"
    // the first pass removes "alt+", the second "ctrl+", and "x" is left for the key search.
    for (bool found = true; found;) {
        found = false;
        for (const auto& [prefix, bit] : prefixes) {
            const std::string p = prefix;
            // The strict size test leaves at least one character for the key name.
            if (rest.size() > p.size() && std::equal(p.begin(), p.end(), rest.begin(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
                })) {
                mods |= bit;
                rest.erase(0, p.size());
                found = true;
            }
        }
    }
    // Searching through KeyName keeps this the exact reverse of ShortCutToText without a second
    // table.
    for (int key = 1; key < 256; ++key) {
        const std::string name = KeyName(key);
        if (!name.empty() && name.size() == rest.size() &&
            std::equal(name.begin(), name.end(), rest.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
            }))
            return key | mods;
    }
    // Zero stands for no shortcut, and FindShortCut never matches it.
    return 0;
}

// ---- TMenuItem --------------------------------------------------------------------------

TMenuItem::~TMenuItem() {
    // Set first, so that Changed stays silent for this item; the parent still reports its own
    // change from Remove.
    BeginDestroy();
    if (parent_) parent_->Remove(this);
    // Children are released, not deleted. Clearing their link keeps them from calling Remove on a
    // dead parent later.
    for (TMenuItem* child : items_) child->parent_ = nullptr;
    items_.clear();
    if (Platform* p = tk::CurrentPlatform()) p->MenuItemDestroyed(*this);
}

void TMenuItem::Changed() {
    if (Destroying()) return;
    if (Platform* p = tk::CurrentPlatform()) p->MenuChanged(*this);
}

void TMenuItem::SetCaption(const std::string& caption) {
    caption_ = caption;
    Changed();
}
void TMenuItem::SetEnabled(bool enabled) {
    if (enabled_ == enabled) return;
    enabled_ = enabled;
    Changed();
}
void TMenuItem::SetVisible(bool visible) {
    visible_ = visible;
    Changed();
}
void TMenuItem::SetChecked(bool checked) {
    checked_ = checked;
    Changed();
}
void TMenuItem::SetShortCut(int shortCut) {
    shortCut_ = shortCut;
    Changed();
}

void TMenuItem::Add(TMenuItem* item) { Insert(items_.size(), item); }

void TMenuItem::Insert(std::size_t index, TMenuItem* item) {
    if (!item || item == this) throw EComponentError("Item de menu inválido.");
    // Rejects an ancestor as a child: if A holds B, inserting A into B throws. Such a cycle would
    // make the parent walks and the shortcut search endless.
    for (const TMenuItem* p = this; p; p = p->parent_)
        if (p == item) throw EComponentError("Um item de menu não pode conter a si mesmo.");
    // Detaching comes first, so within the same parent the index counts after removal: moving a to
    // 2 in a, b, c gives b, c, a.
    if (item->parent_) item->parent_->Remove(item);
    item->parent_ = this;
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(std::min(index, items_.size())), item);
    Changed();
}

void TMenuItem::Remove(TMenuItem* item) {
    const auto it = std::find(items_.begin(), items_.end(), item);
    if (it == items_.end()) return;
    items_.erase(it);
    item->parent_ = nullptr;
    Changed();
}

bool TMenuItem::Usable() const {
    for (const TMenuItem* p = this; p; p = p->parent_)
        if (!p->enabled_ || !p->visible_) return false;
    return true;
}

// Searches descendants depth first, in menu order, and returns the first usable match; this item
// itself is not tested.
TMenuItem* TMenuItem::FindShortCut(int shortCut) {
    if (shortCut == 0) return nullptr;
    for (TMenuItem* item : items_) {
        if (item->shortCut_ == shortCut && !item->IsLine() && item->Usable()) return item;
        if (TMenuItem* found = item->FindShortCut(shortCut)) return found;
    }
    return nullptr;
}

void TMenuItem::Click() {
    if (!Usable() || IsLine()) return;
    if (OnClick) OnClick(this);
}

// The root is an owned component, so it is destroyed together with the menu.
TMainMenu::TMainMenu() { root_ = Create<TMenuItem>(""); }

}  // namespace tk
