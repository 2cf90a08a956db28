#pragma once
// The host's flat tool button: a speed button without a raised face whose
// glyph has an enabled and a disabled look.
#include "tk/ExtCtrls.h"
#include "tk/Graphics.h"

namespace host {

class TButtonFlat : public tk::TSpeedButton {
public:
    TButtonFlat();
    std::string_view ClassName() const override { return "TButtonFlat"; }

    // Two looks of the same size, placed side by side in the glyph: the
    // first shown while the button is enabled, the second while disabled.
    // Throws tk::EInvalidGraphic when the sizes differ.
    void SetLooks(const tk::TBitmap& enabled, const tk::TBitmap& disabled);
    // One look; the disabled look is the toolkit's greyed copy of it.
    void SetLook(const tk::TBitmap& enabled);
};

}  // namespace host
