/*
 * Keeps a date as the masked text of an edit and parses that text afresh whenever the date is
 * asked for. Only the time of day lives apart: SetDate stores it and GetDate adds it back while
 * times are kept. Change recolours the font when the text turns valid or stops being so, and
 * DoExit checks the text before the inherited exit.
 */
#include "host/controls/DateEditPlus.h"

#include "host/services/Consiste.h"

#include "data/Format.h"
#include "tk/Exceptions.h"

namespace host {
namespace {

constexpr std::int64_t kDayMillis = 24LL * 60 * 60 * 1000;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int month, int year) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// Gives -1 at the first character that is not a digit, so a gap left in the mask fails the range
// tests of ParseDate. The caller makes sure that from + count lies within the text.
int Digits(std::string_view text, std::size_t from, std::size_t count) {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
        if (text[i] < '0' || text[i] > '9') return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

const data::DateTime& FirstDate() {
    static const data::DateTime first = data::DateTime::FromParts(1900, 1, 1);
    return first;
}

}  // namespace

TDateEditPlus::TDateEditPlus() : weekDays_{"Domingo", "Segunda", "Terça", "Quarta", "Quinta", "Sexta", "Sábado"} {
    SetEditMask(kMask);
    SetWidth(100);
    SetHeight(21);
    SetTabStop(true);
}

std::optional<data::DateTime> TDateEditPlus::ParseDate(std::string_view text) {
    if (text.size() != 10 || text[2] != '/' || text[5] != '/') return std::nullopt;
    const int day = Digits(text, 0, 2);
    const int month = Digits(text, 3, 2);
    const int year = Digits(text, 6, 4);
    if (day < 1 || month < 1 || month > 12 || year < 1900) return std::nullopt;
    // The month has to be in range by now, as DaysIn indexes its table with month - 1. 29/02/1900
    // is refused, 29/02/2000 passes.
    if (day > DaysIn(month, year)) return std::nullopt;
    return data::DateTime::FromParts(year, month, day);
}

bool TDateEditPlus::IsEmpty() const { return Consiste::EmptyString(Text()); }

bool TDateEditPlus::HasValidDate() const { return ParseDate(Text()).has_value(); }

data::DateTime TDateEditPlus::GetDate() const {
    if (IsEmpty()) return data::DateTime();
    const auto date = ParseDate(Text());
    if (!date) throw tk::Exception("'" + EditText() + "' não é uma data válida.");
    if (!keepTime_) return *date;
    return data::DateTime::FromMillis(date->Millis() + timeMillis_);
}

void TDateEditPlus::SetDate(const data::DateTime& date) {
    if (date < FirstDate()) {
        timeMillis_ = 0;
        SetText("");
        return;
    }
    timeMillis_ = keepTime_ ? date.Millis() - date.DatePart().Millis() : 0;
    SetText(data::FormatDateTime("dd/mm/yyyy", date));
}

void TDateEditPlus::CheckValidDate() {
    if (IsEmpty() || HasValidDate()) return;
    // The focus moves before the message, because MensErro abandons the action and nothing after
    // it would run.
    if (CanFocus() && !Focused()) SetFocus();
    Consiste::MensErro(std::string("'").append(EditText()).append("' não é uma data válida."), true);
}

void TDateEditPlus::SetValidColor(tk::TColor color) {
    validColor_ = color;
    if (showingValid_) {
        Font().Color = color;
        Changed(tk::TChange::Appearance);
    }
}

void TDateEditPlus::SetWeekDays(std::vector<std::string> names) {
    if (names.size() != 7) throw tk::EInvalidOperation("São necessários sete nomes de dias da semana.");
    weekDays_ = std::move(names);
}

std::string TDateEditPlus::WeekDayName() const {
    const auto date = ParseDate(Text());
    if (!date) return "";
    // Day 0 of the serial count, 30/12/1899, was a Saturday.
    const auto days = date->Millis() / kDayMillis;
    // Adding 6 puts day 0 on index 6, "Sábado"; 01/01/1900 is day 2 and gives (2 + 6) % 7 = 1,
    // "Segunda".
    return weekDays_[static_cast<std::size_t>((days + 6) % 7)];
}

void TDateEditPlus::DoExit() {
    CheckValidDate();
    tk::TMaskEdit::DoExit();
}

void TDateEditPlus::Change() {
    UpdateColor();
    tk::TMaskEdit::Change();
}

void TDateEditPlus::UpdateColor() {
    const bool valid = HasValidDate();
    if (valid == showingValid_) return;
    if (valid) {
        // Reached only on a change of validity, so the colour saved here is the plain one and not
        // validColor_ itself.
        plainColor_ = Font().Color;
        Font().Color = validColor_;
    } else {
        Font().Color = plainColor_;
    }
    showingValid_ = valid;
    Changed(tk::TChange::Appearance);
}

}  // namespace host
