// A point in time with its local calendar form.
#pragma once

#include "storage_library/common/convertible.h"

#include <ctime>
#include <string>

namespace Common {

// The local calendar form of a time value; safe to call from any thread.
std::tm localCalendar(std::time_t value);

class time : public Convertible {
public:
    // The current local time.
    time();
    explicit time(std::time_t value);

    // "%04d:%02d:%02d:%02d:%02d:%02d": year, month, day, hour, minute, second.
    std::string toString() const override;

    std::time_t value() const { return value_; }
    const std::tm& calendar() const { return calendar_; }

private:
    std::time_t value_;
    std::tm calendar_;
};

} // namespace Common
