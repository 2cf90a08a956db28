#include "data/Field.h"

#include <cmath>
#include <limits>
#include <utility>

#include "data/DataSet.h"
#include "data/Errors.h"
#include "data/Format.h"
#include "data/Utf8.h"

namespace data {

namespace {

// GetValue returns a reference, so the null it gives when there is no row must outlive the call.
const Value kNull;

// Empty text counts as blank too; a line break does not.
bool Blank(std::string_view s) { return s.find_first_not_of(" \t") == std::string_view::npos; }

std::string_view Trimmed(std::string_view s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

std::optional<bool> ParseBool(std::string_view s) {
    const std::string u = UpperName(s);
    if (u == "TRUE" || u == "1") return true;
    if (u == "FALSE" || u == "0") return false;
    return std::nullopt;
}

// Throws on every path, which is why ConvertValue can end with this call and no return. The
// message follows the target type, not the kind of the value.
[[noreturn]] void NotConvertible(const Value& v, TFieldType t) {
    const std::string shown = v.GetKind() == Value::Kind::String ? "'" + v.Str() + "'" : v.Describe();
    switch (t) {
        case ftFloat:
        case ftInteger: throw EDatabaseError(shown + " não é um valor numérico válido.");
        case ftDateTime: throw EDatabaseError(shown + " não é uma data válida.");
        case ftBoolean: throw EDatabaseError(shown + " não é um valor lógico válido.");
        default: throw EDatabaseError(shown + " não é um texto válido.");
    }
}

std::string BoolText(bool b) { return b ? "True" : "False"; }

}  // namespace

const char* FieldTypeName(TFieldType type) {
    switch (type) {
        case ftString: return "string";
        case ftFixedChar: return "fixedstring";
        case ftFloat: return "float";
        case ftDateTime: return "datetime";
        case ftInteger: return "integer";
        case ftBoolean: return "boolean";
    }
    return "";
}

std::optional<TFieldType> FieldTypeFromName(std::string_view name) {
    // Read for every field of every packet: compared as views, no lengths counted.
    static constexpr std::pair<std::string_view, TFieldType> kNames[] = {
        {"string", ftString},     {"fixedstring", ftFixedChar}, {"float", ftFloat},
        {"datetime", ftDateTime}, {"integer", ftInteger},       {"boolean", ftBoolean}};
    for (const auto& [text, type] : kNames)
        if (name == text) return type;
    return std::nullopt;
}

// A case that succeeds returns at once; one that breaks out reaches NotConvertible at the end.
// Pairs with no case, such as a boolean to a number or a date to an integer, are therefore
// refused. Null passes through unchanged for every type.
Value ConvertValue(const Value& v, TFieldType type) {
    using K = Value::Kind;
    const K k = v.GetKind();
    if (k == K::Null) return v;
    switch (type) {
        case ftString:
        case ftFixedChar:
            switch (k) {
                case K::String:
                    // Blank text is kept as it is here, while the other types turn it into null.
                    if (!IsValidUtf8(v.Str())) throw EDatabaseError("Texto não é UTF-8 válido.");
                    return v;
                case K::Integer: return Value(std::to_string(v.Int()));
                case K::Float: return Value(FloatToPlain(v.Float()));
                case K::Boolean: return Value(BoolText(v.Bool()));
                case K::DateTime: return Value(v.Date().ToDisplay());
                default: break;
            }
            break;
        case ftFloat:
            switch (k) {
                case K::Float:
                    if (!std::isfinite(v.Float())) NotConvertible(v, type);
                    return v;
                case K::Integer: return Value(static_cast<double>(v.Int()));
                case K::String: {
                    if (Blank(v.Str())) return Value();
                    if (const auto d = ParseNumber(v.Str())) return Value(*d);
                    break;
                }
                case K::DateTime: return Value(v.Date().ToSerial());
                default: break;
            }
            break;
        case ftInteger:
            switch (k) {
                case K::Integer: return v;
                case K::Float: {
                    const double d = v.Float();
                    // 12.0 becomes 12 and 12.5 is refused. The bound lies just under 2^63 (about
                    // 9.22e18), since casting a double outside the integer's range is undefined.
                    if (std::isfinite(d) && d == std::trunc(d) && std::fabs(d) < 9.2e18)
                        return Value(static_cast<long long>(d));
                    break;
                }
                case K::String: {
                    if (Blank(v.Str())) return Value();
                    // Takes whole-number text only: "12,0" is refused although the float 12.0 is
                    // accepted.
                    if (const auto i = ParseInteger(v.Str())) return Value(static_cast<long long>(*i));
                    break;
                }
                default: break;
            }
            break;
        case ftBoolean:
            switch (k) {
                case K::Boolean: return v;
                case K::Integer:
                    if (v.Int() == 0 || v.Int() == 1) return Value(v.Int() == 1);
                    break;
                case K::String: {
                    if (Blank(v.Str())) return Value();
                    if (const auto b = ParseBool(v.Str())) return Value(*b);
                    break;
                }
                default: break;
            }
            break;
        case ftDateTime:
            switch (k) {
                case K::DateTime: return v;
                case K::Float: return Value(DateTime::FromSerial(v.Float()));
                case K::Integer: return Value(DateTime::FromSerial(static_cast<double>(v.Int())));
                case K::String: {
                    if (Blank(v.Str())) return Value();
                    const std::string_view s = v.Str();
                    // The ISO form is tried first, the display form only when that fails.
                    if (auto d = DateTime::TryParseIso(s)) return Value(*d);
                    if (auto d = DateTime::TryParseDisplay(s)) return Value(*d);
                    break;
                }
                default: break;
            }
            break;
    }
    NotConvertible(v, type);
}

TField::TField(Key, TDataSet& owner, std::string name, TFieldType type, int size, int index)
    : owner_(&owner), name_(std::move(name)), type_(type), size_(size), index_(index) {}

int TField::DisplayWidth() const {
    if (displayWidth_ > 0) return displayWidth_;
    return IsStringType(type_) && size_ > 0 ? size_ : 10;
}

TAlignment TField::Alignment() const {
    if (alignment_) return *alignment_;
    return (type_ == ftFloat || type_ == ftInteger) ? taRightJustify : taLeftJustify;
}

const Value& TField::GetValue() const {
    const std::vector<Value>* buf = owner_->CurrentBuffer();
    // Another row shown meanwhile (a grid painting under a message) keeps its own value.
    if (validating_ && buf == owner_->EditBuffer()) return *validating_;
    // With no current row every field reads as null. The index is the column's position in the row
    // buffer.
    return buf ? (*buf)[static_cast<std::size_t>(index_)] : kNull;
}

std::string TField::AsString() const {
    const Value& v = GetValue();
    using K = Value::Kind;
    switch (v.GetKind()) {
        case K::Null: return {};
        case K::String: return v.Str();
        case K::Integer: return std::to_string(v.Int());
        case K::Float: return FloatToPlain(v.Float());
        case K::Boolean: return BoolText(v.Bool());
        case K::DateTime: return v.Date().ToDisplay();
    }
    return {};
}

double TField::AsFloat() const {
    const Value& v = GetValue();
    if (v.IsNull()) return 0;
    const Value f = ConvertValue(v, ftFloat);
    // Text that is not null can still convert to null when it is blank, hence the second check.
    return f.IsNull() ? 0 : f.Float();
}

std::int64_t TField::AsInteger() const {
    const Value& v = GetValue();
    using K = Value::Kind;
    if (v.IsNull()) return 0;
    if (v.GetKind() == K::Float) {
        const double d = v.Float();
        // Rounds to the nearest integer, halves away from zero, so 2.5 reads as 3 where
        // ConvertValue would refuse it. NaN and larger magnitudes fail this test and go on to
        // ConvertValue, which throws.
        if (std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(std::llround(d));
    }
    const Value i = ConvertValue(v, ftInteger);
    return i.IsNull() ? 0 : i.Int();
}

DateTime TField::AsDateTime() const {
    const Value& v = GetValue();
    if (v.IsNull()) return DateTime();
    const Value d = ConvertValue(v, ftDateTime);
    return d.IsNull() ? DateTime() : d.Date();
}

bool TField::AsBoolean() const {
    const Value& v = GetValue();
    if (v.IsNull()) return false;
    // Any nonzero integer reads as true here; ConvertValue accepts only 0 and 1.
    if (v.GetKind() == Value::Kind::Integer) return v.Int() != 0;
    const Value b = ConvertValue(v, ftBoolean);
    return !b.IsNull() && b.Bool();
}

Value TField::Coerce(const Value& v) const {
    Value out;
    try {
        out = ConvertValue(v, type_);
    } catch (const EDatabaseError& e) {
        throw EDatabaseError("Campo '" + DisplayLabel() + "': " + e.what());
    }
    if (IsStringType(type_) && size_ > 0 && !out.IsNull() && out.Str().size() > static_cast<std::size_t>(size_) &&
        Utf8Length(out.Str()) > static_cast<std::size_t>(size_))
        throw EDatabaseError("Valor muito longo para o campo '" + DisplayLabel() + "' (máximo " +
                             std::to_string(size_) + " caracteres).");
    return out;
}

void TField::SetValue(const Value& v) { owner_->SetFieldValue(*this, v); }

void TField::SetText(std::string_view text) {
    if ((type_ != ftFloat && type_ != ftInteger) || Blank(text)) {
        SetValue(Blank(text) && !IsStringType(type_) ? Value() : Value(text));
        return;
    }
    const TypedNumber typed = ParseTypedNumber(text);
    std::string shown(1, '\'');
    shown.append(Trimmed(text)).push_back('\'');
    if (typed.misplacedDot)
        throw EDatabaseError(shown + " não é um valor válido para " + DisplayLabel() +
                             ": a vírgula separa os decimais e o ponto só agrupa os milhares (1.000,5).");
    if (!typed.value) throw EDatabaseError(shown + " não é um valor numérico válido para " + DisplayLabel() + ".");
    if (type_ == ftInteger && *typed.value != std::trunc(*typed.value))
        throw EDatabaseError(shown + " não é um número inteiro; " + DisplayLabel() + " não tem decimais.");
    if (type_ == ftInteger && typed.integer) {
        SetValue(Value(*typed.integer));
        return;
    }
    SetValue(Value(*typed.value));
}

// Filters single characters only. Their order is left to SetText: "1-2" passes here character by
// character and is refused there.
bool TField::AcceptsChar(char32_t c) const {
    if (type_ != ftFloat && type_ != ftInteger) return true;
    return (c >= U'0' && c <= U'9') || c == U',' || c == U'.' || c == U'-' || c == U'+';
}

void TField::FocusControl() { owner_->FocusControl(*this); }

// The display format applies only when showing; the text for editing ignores it.
std::string TField::DefaultText(bool display) const {
    const Value& v = GetValue();
    using K = Value::Kind;
    switch (v.GetKind()) {
        case K::Null: return {};
        case K::Float:
            return display && !displayFormat_.empty() ? FormatFloat(displayFormat_, v.Float())
                                                      : FloatToDisplay(v.Float());
        case K::Integer:
            return display && !displayFormat_.empty() ? FormatFloat(displayFormat_, static_cast<double>(v.Int()))
                                                      : std::to_string(v.Int());
        case K::DateTime:
            return display && !displayFormat_.empty() ? FormatDateTime(displayFormat_, v.Date()) : v.Date().ToDisplay();
        default: return AsString();
    }
}

std::string TField::DisplayText() const {
    if (OnGetText) {
        std::string text;
        // The handler replaces the default text entirely: it starts from an empty string, and
        // leaving that empty shows nothing. Calling DisplayText or Text from inside it would call
        // it again. The cast is needed because the event takes a field it may change.
        OnGetText(const_cast<TField&>(*this), text, true);
        return text;
    }
    return DefaultText(true);
}

std::string TField::Text() const {
    if (OnGetText) {
        std::string text;
        OnGetText(const_cast<TField&>(*this), text, false);
        return text;
    }
    return DefaultText(false);
}

}  // namespace data
