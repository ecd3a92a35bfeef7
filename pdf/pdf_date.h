#pragma once
// Date texts of PDF files: the dictionary form 'D:20240705143005+02'00'' and the XMP form
// '2024-07-05T14:30:05+02:00'.
#include <ctime>
#include <string>
#include <string_view>

namespace folimo::pdf {

struct DateStamps {
    std::string pdf;  // D:YYYYMMDDHHmmSS+hh'mm'
    std::string xmp;  // YYYY-MM-DDTHH:mm:SS+hh:mm
};

// The local date and time at `when` in both forms, with the real offset of the local time zone
// at that moment (daylight saving time included, minutes too: +05'30' in India).
DateStamps LocalStamps(std::time_t when);

// Whether European summer time is in effect at a local date and time: from the last Sunday of
// March 02:00 to the last Sunday of October 03:00 (of September for 1981 to 1995); never
// before 1981.
bool IsEuropeanSummerTime(const std::tm& local);

// A date text in the form the other source of a PDF needs; a text that is not a date in the
// other form is returned as it is.
std::string ToXmpDate(std::string_view date);
std::string ToPdfDate(std::string_view date);

}  // namespace folimo::pdf
