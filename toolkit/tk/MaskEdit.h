// TMaskEdit: an edit whose typing follows an edit mask (tk/Mask.h).
#pragma once

#include <string>

#include "tk/Mask.h"
#include "tk/StdCtrls.h"

namespace tk {

class TMaskEdit : public TCustomEdit {
public:
    TMaskEdit() = default;
    std::string_view ClassName() const override { return "TMaskEdit"; }

    const std::string& EditMaskText() const { return mask_.Source(); }
    // Changing the mask keeps the current Text, reformatted by the new mask.
    void SetEditMask(const std::string& mask);
    const EditMask& Mask() const { return mask_; }
    bool IsMasked() const { return !mask_.Empty(); }

    // Masked: the entered characters (and the literals when the mask saves
    // them); unmasked: the text as typed.
    std::string Text() const override;
    void SetText(const std::string& text) override;
    // Every mask position: literals in place, the blank character where empty.
    std::string EditText() const;
    void SetEditText(const std::string& text);

    // Throws EMaskError when required positions are empty (and the field is
    // not entirely blank); leaving the field runs it.
    void ValidateEdit();

    void KeyPress(char& Key) override;
    void InsertText(const std::string& text) override;
    void DoEnter() override;
    void DoExit() override;

protected:
    void UserInsert(const std::u32string& text) override;
    void UserBackspace() override;
    void UserDelete() override;
    void MoveCaret(int key, bool extend) override;

private:
    MaskEditState State() const;
    void Apply(const MaskEditState& state);

    EditMask mask_;
    std::string textAtEntry_;
    bool editedSinceEntry_ = false;
};

}  // namespace tk
