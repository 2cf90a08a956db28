#pragma once
// A named, typed column of a data set, giving access to the current row's
// value. Fields are created and owned by their data set.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "data/Value.h"

namespace data {

class TDataSet;

enum TFieldType { ftString, ftFixedChar, ftFloat, ftDateTime, ftInteger, ftBoolean };
enum TAlignment { taLeftJustify, taRightJustify, taCenter };

// Wire names: "string", "fixedstring", "float", "datetime", "integer", "boolean".
const char* FieldTypeName(TFieldType type);
std::optional<TFieldType> FieldTypeFromName(std::string_view name);
inline bool IsStringType(TFieldType t) { return t == ftString || t == ftFixedChar; }

// Converts a value to a field type: numbers from text ("12,5", "12.5"),
// dates from ISO or "dd/mm/yyyy" text, text from anything; blank text
// becomes null for every type but text. Throws EDatabaseError when the
// value cannot be converted or is not finite.
Value ConvertValue(const Value& v, TFieldType type);

class TField {
public:
    using TFieldNotifyEvent = std::function<void(TField&)>;
    using TFieldGetTextEvent = std::function<void(TField&, std::string& Text, bool DisplayText)>;

    // Only a data set makes fields (see TDataSet::AddField).
    class Key {
        Key() = default;
        friend class TDataSet;
    };
    TField(Key, TDataSet& owner, std::string name, TFieldType type, int size, int index);
    TField(const TField&) = delete;
    TField& operator=(const TField&) = delete;

    const std::string& FieldName() const { return name_; }
    TFieldType DataType() const { return type_; }
    int Size() const { return size_; }  // characters of a text field; 0 = no limit
    int Index() const { return index_; }
    TDataSet& DataSet() const { return *owner_; }

    // Label shown in column titles and search lists; the name when unset.
    const std::string& DisplayLabel() const { return label_.empty() ? name_ : label_; }
    void SetDisplayLabel(std::string v) { label_ = std::move(v); }
    bool Visible() const { return visible_; }
    void SetVisible(bool v) { visible_ = v; }
    bool Required() const { return required_; }
    void SetRequired(bool v) { required_ = v; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool v) { readOnly_ = v; }
    const std::string& DisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(std::string v) { displayFormat_ = std::move(v); }
    const std::string& EditMask() const { return editMask_; }
    void SetEditMask(std::string v) { editMask_ = std::move(v); }
    const std::string& Origin() const { return origin_; }
    void SetOrigin(std::string v) { origin_ = std::move(v); }
    std::int64_t Tag() const { return tag_; }
    void SetTag(std::int64_t v) { tag_ = v; }
    // Characters a grid column shows by default: the size of a text field, else 10.
    int DisplayWidth() const;
    void SetDisplayWidth(int v) { displayWidth_ = v; }
    // Right for numbers, left for the rest, unless set.
    TAlignment Alignment() const;
    void SetAlignment(TAlignment v) { alignment_ = v; }

    // The value in the current row (inside OnValidate: the value being assigned).
    const Value& GetValue() const;
    bool IsNull() const { return GetValue().IsNull(); }
    // Null reads as "", 0, false and the zero date.
    std::string AsString() const;  // numbers in plain form ("12.5"), dates "dd/mm/yyyy[ hh:nn:ss]"
    double AsFloat() const;
    std::int64_t AsInteger() const;
    DateTime AsDateTime() const;
    bool AsBoolean() const;

    // Setters need the data set in edit or insert state. The value is
    // converted to the field's type; a text longer than Size is refused.
    // OnValidate runs with the new value visible; a throw keeps the old one.
    // Then OnChange runs.
    void SetValue(const Value& v);
    void SetAsString(std::string_view v) { SetValue(Value(v)); }
    void SetAsFloat(double v) { SetValue(Value(v)); }
    void SetAsInteger(std::int64_t v) { SetValue(Value(static_cast<long long>(v))); }
    void SetAsDateTime(const DateTime& v) { SetValue(Value(v)); }
    void SetAsBoolean(bool v) { SetValue(Value(v)); }
    void Clear() { SetValue(Value()); }

    // Text for showing (DisplayFormat applied) and for editing; both go
    // through OnGetText when it is set. SetText takes what a user typed: a
    // number in the screen's convention (ParseTypedNumber), refused with a
    // message that names the field by its label.
    std::string DisplayText() const;
    std::string Text() const;
    void SetText(std::string_view text);
    // Whether a user may type `c` into this field: a number takes only
    // digits, separators and a sign; every other type takes anything.
    bool AcceptsChar(char32_t c) const;

    // Asks the controls showing this field to take the focus (a grid also
    // selects the field's column).
    void FocusControl();

    // The value converted for this field, or EDatabaseError naming the field.
    Value Coerce(const Value& v) const;

    TFieldNotifyEvent OnValidate;
    TFieldNotifyEvent OnChange;
    TFieldGetTextEvent OnGetText;

private:
    friend class TDataSet;
    std::string DefaultText(bool display) const;

    TDataSet* owner_;
    std::string name_;
    TFieldType type_;
    int size_;
    int index_;
    std::string label_;
    bool visible_ = true;
    bool required_ = false;
    bool readOnly_ = false;
    std::string displayFormat_;
    std::string editMask_;
    std::string origin_;
    std::int64_t tag_ = 0;
    int displayWidth_ = 0;
    std::optional<TAlignment> alignment_;
    const Value* validating_ = nullptr;  // the value being assigned, during OnValidate
};

}  // namespace data
