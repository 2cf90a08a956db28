#pragma once
// Code and number helpers of the validation utilities that need nothing but
// the standard library: emptiness, code widths, tax numbers and their edit
// masks, decimal rounding.
#include <string>
#include <string_view>

namespace Consiste {

// True for an empty text or one made only of blanks (spaces, tabs, line
// breaks and other control characters).
bool EmptyString(std::string_view text);

// Brings a typed code to its stored width. Surrounding blanks are removed; a
// code made only of digits is left-padded with zeros to `width`, and excess
// leading zeros are dropped down to the width ("000001", 4 -> "0001"). Any
// other text, and a numeric code whose value does not fit the width, comes
// back trimmed but otherwise unchanged, leading zeros included ("0012345", 4
// -> "0012345"), so that its lookup fails instead of matching a different
// code. An empty or blank text gives "".
std::string Ajusta(std::string_view text, int width);

// Person types of an inscription (the supplier's tax number).
inline constexpr const char* kPessoaJuridica = "J";  // company number, 14 digits
inline constexpr const char* kPessoaFisica = "F";    // person number, 11 digits
inline constexpr const char* kOutroCodigo = "O";     // any other code
inline constexpr const char* kQualquer = "I";        // any inscription (masks only)

// Normalises an inscription in place and returns its person type:
// - a company number (14 digits) or a person number (11 digits), typed with or
//   without its punctuation (".", "-", "/", blanks), whose check digits are
//   right becomes its bare digits, type "J" or "F";
// - anything else (letters, other lengths, wrong check digits, a number made of
//   one repeated digit) is only trimmed and has type "O": its text is kept as
//   typed, so a mistyped number is never turned into some other valid code.
std::string Ajusta_Inscricao(std::string& text);

// True when `digits` (bare digits) is a company number / person number with
// right check digits.
bool CnpjValido(std::string_view digits);
bool CpfValido(std::string_view digits);

// The edit mask of a person type ("mask;save-literals;blank"):
//   "J" -> "99.999.999/9999-99;0; "   "F" -> "999.999.999-99;0; "
//   "O", "I" and any other type -> "" (no mask: any text, shown as it is).
// Literals are not saved, so the text of an edit under a "J"/"F" mask is the
// bare digits that Ajusta_Inscricao gives; formatting a stored inscription
// with its type's mask (tk::FormatMaskText) inserts the punctuation.
std::string PictPess(std::string_view personType);

// Rounds to `decimals` places, halves away from zero, as decimal arithmetic on
// the number the value stands for: the shortest decimal text that reads back
// as the same value (at double precision when the value is a double, else at
// extended precision). So 10.0004 -> 10.000 and 10.0005 -> 10.001, even though
// the binary value nearest to 10.0005 lies slightly below it. The result is the
// extended value nearest to the rounded decimal. Non-finite values come back
// unchanged; a negative `decimals` rounds to tens, hundreds and so on; a result
// of zero is +0.
long double RoundDec(long double value, int decimals);

}  // namespace Consiste
