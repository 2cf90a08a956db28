// Main menus, menu items and shortcuts.
#pragma once

#include <string>
#include <vector>

#include "tk/Component.h"
#include "tk/Types.h"

namespace tk {

constexpr int scShift = 0x2000;
constexpr int scCtrl = 0x4000;
constexpr int scAlt = 0x8000;

// ShortCut('N', {ssCtrl}) == 16462.
int ShortCut(int key, TShiftState shift);
// "Ctrl+N", "Shift+F5", "" for 0.
std::string ShortCutToText(int shortCut);
// The reverse of ShortCutToText; 0 when the text is not a shortcut.
int TextToShortCut(const std::string& text);

// A menu entry. Items are owned like any component (usually by the form) and
// attached to their parent entry with Add. A caption of "-" is a separator.
class TMenuItem : public TComponent {
public:
    TMenuItem() = default;
    ~TMenuItem() override;
    std::string_view ClassName() const override { return "TMenuItem"; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& caption);
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool enabled);
    bool Visible() const { return visible_; }
    void SetVisible(bool visible);
    bool Checked() const { return checked_; }
    void SetChecked(bool checked);
    int ShortCut() const { return shortCut_; }
    void SetShortCut(int shortCut);
    const std::string& Hint() const { return hint_; }
    void SetHint(const std::string& hint) { hint_ = hint; }
    bool IsLine() const { return caption_ == "-"; }

    TMenuItem* Parent() const { return parent_; }
    std::size_t Count() const { return items_.size(); }
    TMenuItem* Items(std::size_t index) const { return items_.at(index); }
    void Add(TMenuItem* item);
    void Insert(std::size_t index, TMenuItem* item);
    void Remove(TMenuItem* item);
    // Enabled and visible, together with every parent entry.
    bool Usable() const;
    // The usable item (here or below) with this shortcut, or nullptr.
    TMenuItem* FindShortCut(int shortCut);

    TNotifyEvent OnClick;
    // Fires OnClick when the item is usable and not a separator.
    virtual void Click();

private:
    void Changed();
    std::string caption_;
    bool enabled_ = true;
    bool visible_ = true;
    bool checked_ = false;
    int shortCut_ = 0;
    std::string hint_;
    TMenuItem* parent_ = nullptr;
    std::vector<TMenuItem*> items_;
};

class TMainMenu : public TComponent {
public:
    TMainMenu();
    std::string_view ClassName() const override { return "TMainMenu"; }
    // The invisible root whose children are the menu bar entries.
    TMenuItem& Items() { return *root_; }
    const TMenuItem& Items() const { return *root_; }
    TMenuItem* FindShortCut(int shortCut) { return root_->FindShortCut(shortCut); }

private:
    TMenuItem* root_ = nullptr;
};

}  // namespace tk
