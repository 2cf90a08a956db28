#pragma once
// The host's date edit: a masked edit for "dd/mm/yyyy" dates.
//
// An empty edit holds no date: GetDate() then gives the zero date-time
// (data::DateTime(), 30/12/1899), which the application server reads as "no
// date" (it takes any date before 1900 as none). Years before 1900 are
// therefore refused as dates.
#include "data/Value.h"
#include "tk/MaskEdit.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class TDateEditPlus : public tk::TMaskEdit {
public:
    static constexpr const char* kMask = "99/99/9999;1;_";

    TDateEditPlus();
    std::string_view ClassName() const override { return "TDateEditPlus"; }

    // True when nothing is typed.
    bool IsEmpty() const;
    // True when the text is a whole, existing date from 1900 on.
    bool HasValidDate() const;
    // The date held (at midnight unless KeepTime), or the zero date when the
    // edit is empty. Throws tk::Exception naming the text when it is not a
    // valid date, so a mistyped date is never taken for another one.
    data::DateTime GetDate() const;
    // Shows the date; a date before 1900 (the zero date among them) empties
    // the edit.
    void SetDate(const data::DateTime& date);
    void Clear() { SetText(""); }

    // An empty edit or a valid date passes. Otherwise the edit takes the
    // focus (when it can) and the error "'31/02/2026' não é uma data
    // válida." is shown, abandoning the user action (Consiste::MensErro).
    // Leaving the edit runs this check first.
    void CheckValidDate();

    // Font colour of the text while it is a valid date.
    tk::TColor ValidColor() const { return validColor_; }
    void SetValidColor(tk::TColor color);
    // Without it (the default) dates carry no time: GetDate() gives midnight
    // and SetDate() drops the time. With it, the time of the last SetDate()
    // is kept with whatever date is typed.
    bool KeepTime() const { return keepTime_; }
    void SetKeepTime(bool on) { keepTime_ = on; }
    // Names of the week days, Sunday first (seven names).
    const std::vector<std::string>& WeekDays() const { return weekDays_; }
    void SetWeekDays(std::vector<std::string> names);
    // The week-day name of the date held; "" when there is none.
    std::string WeekDayName() const;

    void DoExit() override;

    // "dd/mm/yyyy" to a date (midnight); nothing for anything else, for a day
    // that does not exist or for a year before 1900.
    static std::optional<data::DateTime> ParseDate(std::string_view text);

protected:
    void Change() override;

private:
    void UpdateColor();

    tk::TColor validColor_ = tk::clWindowText;
    tk::TColor plainColor_ = tk::clWindowText;
    bool showingValid_ = false;
    bool keepTime_ = false;
    std::int64_t timeMillis_ = 0;
    std::vector<std::string> weekDays_;
};

}  // namespace host
