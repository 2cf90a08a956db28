// The code and inscription normalisation of the validation utilities: what a
// clerk types as a branch, product or supplier code, or a supplier's
// inscription, on its way to a look-up.
//
// The input is one byte for the width (and the decimals of a rounding)
// followed by the typed text.
//
// Properties: Ajusta gives the trimmed text or, for a code of digits whose
// number fits, that number in exactly `width` digits, and is idempotent; Ajusta_Inscricao
// gives "J" with 14 digits that pass the check, "F" with 11 that pass, or "O"
// with the trimmed text unchanged; normalising again, or after formatting with
// the type's mask, gives the same; PictPess gives one of the three masks;
// RoundDec moves a value by at most half a unit of the last place kept, and
// rounding again changes nothing within the digits a double holds.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "host/services/Codes.h"
#include "tk/Mask.h"

namespace {

bool Blank(char c) {
    const auto u = static_cast<unsigned char>(c);
    return u <= 0x20 || u == 0x7f;
}

std::string_view Trimmed(std::string_view s) {
    while (!s.empty() && Blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && Blank(s.back())) s.remove_suffix(1);
    return s;
}

bool Digits(std::string_view s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos; }

// The value of a digit string without its leading zeros.
std::string_view Significant(std::string_view s) {
    while (s.size() > 1 && s.front() == '0') s.remove_prefix(1);
    return s;
}

void CheckAjusta(std::string_view typed, int width) {
    const std::string code = Consiste::Ajusta(typed, width);
    const std::string_view trimmed = Trimmed(typed);
    if (width > 0 && Digits(trimmed) && Significant(trimmed).size() <= static_cast<std::size_t>(width)) {
        fuzz::Check(code.size() == static_cast<std::size_t>(width) && Digits(code),
                    "a numeric code not brought to its width", code);
        fuzz::Check(Significant(code) == Significant(trimmed), "Ajusta changed the number", code);
    } else {
        // Not numeric, or too long for the width: as typed, leading zeros included.
        fuzz::Check(code == trimmed, "Ajusta changed a code it cannot adjust", code);
    }
    fuzz::Check(Consiste::Ajusta(code, width) == code, "Ajusta is not idempotent", code);
    fuzz::Check(Consiste::EmptyString(typed) == code.empty(), "EmptyString disagrees with Ajusta", code);
}

void CheckInscricao(std::string_view typed) {
    std::string text(typed);
    const std::string type = Consiste::Ajusta_Inscricao(text);
    if (type == Consiste::kPessoaJuridica) {
        fuzz::Check(text.size() == 14 && Consiste::CnpjValido(text), "a \"J\" inscription that does not check", text);
    } else if (type == Consiste::kPessoaFisica) {
        fuzz::Check(text.size() == 11 && Consiste::CpfValido(text), "an \"F\" inscription that does not check", text);
    } else {
        fuzz::Check(type == Consiste::kOutroCodigo, "unknown person type", type);
        fuzz::Check(text == Trimmed(typed), "an \"O\" inscription changed beyond trimming", text);
    }

    std::string again = text;
    fuzz::Check(Consiste::Ajusta_Inscricao(again) == type && again == text, "Ajusta_Inscricao is not idempotent",
                again);

    const std::string mask = Consiste::PictPess(type);
    if (type == Consiste::kOutroCodigo) {
        fuzz::Check(mask.empty(), "an \"O\" inscription has a mask", mask);
        return;
    }
    // Shown with its mask, as the screen does, it normalises back to itself.
    std::string shown = tk::FormatMaskText(mask, text);
    fuzz::Check(Consiste::Ajusta_Inscricao(shown) == type && shown == text,
                "a formatted inscription does not normalise back", shown);
}

void CheckPictPess(std::string_view typed) {
    const std::string mask = Consiste::PictPess(typed);
    fuzz::Check(mask.empty() || mask == Consiste::PictPess(Consiste::kPessoaJuridica) ||
                    mask == Consiste::PictPess(Consiste::kPessoaFisica),
                "PictPess gives an unknown mask", mask);
}

void CheckRoundDec(std::string_view typed, int decimals) {
    const std::string text(typed);
    char* end = nullptr;
    const long double value = std::strtold(text.c_str(), &end);
    if (end == text.c_str() || *end != '\0' || !std::isfinite(value) || std::fabs(value) > 1e300L) return;
    const long double rounded = Consiste::RoundDec(value, decimals);
    fuzz::Check(std::isfinite(rounded), "RoundDec of a finite value is not finite", text);
    // Within the digits a double holds exactly, rounding again changes nothing.
    if (std::fabs(value) * std::pow(10.0L, decimals) < 1e15L)
        fuzz::Check(Consiste::RoundDec(rounded, decimals) == rounded, "RoundDec is not idempotent", text);
    const long double halfUnit = 0.5L * std::pow(10.0L, -decimals);
    const long double slack = std::fabs(value) * 1e-15L + 1e-300L;
    fuzz::Check(std::fabs(rounded - value) <= halfUnit + slack, "RoundDec moved a value too far", text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return 0;
    const int width = bytes[0] % 40 - 4;      // -4 .. 35: the widths code fields have, and some that make no sense
    const int decimals = bytes[0] % 41 - 20;  // -20 .. 20
    const std::string_view typed(reinterpret_cast<const char*>(bytes + 1), size - 1);
    CheckAjusta(typed, width);
    CheckInscricao(typed);
    CheckPictPess(typed);
    CheckRoundDec(typed, decimals);
    return 0;
}
