/*
 * Builds a bold caption label, working on a copy of the label's font that takes effect only when
 * SetFont writes it back.
 */
#include "host/forms/Labels.h"

namespace host {

tk::TLabel* MakeLabel(tk::TForm* form, tk::TWinControl* parent, const std::string& name, const std::string& caption,
                      int left, int top, const std::string& fontName) {
    auto* label = form->Create<tk::TLabel>(name);
    label->SetParent(parent);
    tk::TFont font = label->Font();
    // An empty fontName keeps the current family.
    if (!fontName.empty()) font.Name = fontName;
    font.Style.Include(tk::fsBold);
    label->SetFont(font);
    label->SetCaption(caption);
    label->SetLeft(left);
    label->SetTop(top);
    return label;
}

}  // namespace host
