/*
 * Converts date texts between the PDF and XMP forms and writes a given moment in both. Each parser
 * fills a Parts and counts how many fields it read from the year on; the converters write by that
 * count, so a date without a time gains none. The day count of DaysFromCivil serves both the time
 * zone offset and the search for the last Sunday that bounds summer time.
 */
#include "pdf/pdf_date.h"

#include <cstdio>
#include <cstdlib>

namespace folimo::pdf {
namespace {

// Days from 1970-01-01 of a civil date (proleptic Gregorian calendar).
long DaysFromCivil(int y, int m, int d) {
    // Years run from March here, so a leap day falls at the end and January and February belong to
    // the year before.
    y -= m <= 2;
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Five months from March hold 153 days, which gives the month starts without a table. For
    // 1970-01-01 the year is 1969, doy is 306 and the sum before the subtraction is 719468, so the
    // result is 0.
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    return era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
}

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : days[m - 1];
}

// The day of the month of the last Sunday of a month.
int LastSunday(int y, int m) {
    const int last = DaysInMonth(y, m);
    const long weekday = (DaysFromCivil(y, m, last) + 4) % 7;  // 0 = Sunday; 1970-01-01 was a Thursday
    // 31 October 2024 is a Thursday, 4, so the last Sunday is the 27th.
    return last - static_cast<int>((weekday + 7) % 7);
}

struct Parts {
    int year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    char zone = 0;  // '+', '-', 'Z' or 0 when none is given
    int zoneHour = 0, zoneMinute = 0;
    int fields = 0;  // how many of year, month, day, hour, minute, second were given
};

// The position moves on success alone, but value may be overwritten on failure, so the date
// parsers go by their count of fields.
bool Digits(std::string_view s, std::size_t& pos, int count, int& value) {
    if (pos + count > s.size()) return false;
    value = 0;
    for (int i = 0; i < count; ++i) {
        const char c = s[pos + i];
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    pos += count;
    return true;
}

void ReadZone(std::string_view s, std::size_t pos, Parts& p) {
    if (pos >= s.size()) return;
    const char c = s[pos];
    if (c == 'Z') {
        p.zone = 'Z';
        return;
    }
    if (c != '+' && c != '-') return;
    ++pos;
    if (!Digits(s, pos, 2, p.zoneHour)) return;
    // Set after the hour is read, so a bare sign is not taken as a zone. An offset that ends after
    // the hour keeps 0 minutes.
    p.zone = c;
    while (pos < s.size() && (s[pos] == '\'' || s[pos] == ':')) ++pos;
    Digits(s, pos, 2, p.zoneMinute);
}

// 'D:YYYYMMDDHHmmSSOHH'mm'' with any tail left out.
bool ParsePdf(std::string_view s, Parts& p) {
    std::size_t pos = s.rfind("D:", 0) == 0 ? 2 : 0;
    if (!Digits(s, pos, 4, p.year)) return false;
    p.fields = 1;
    int* slots[] = {&p.month, &p.day, &p.hour, &p.minute, &p.second};
    for (int* slot : slots) {
        // The first missing pair ends the date: D:202407 gives two fields, and day keeps its
        // default 1.
        if (!Digits(s, pos, 2, *slot)) break;
        ++p.fields;
    }
    ReadZone(s, pos, p);
    return true;
}

// 'YYYY-MM-DDTHH:mm:SS(.fff)OHH:mm' with any tail left out.
bool ParseXmp(std::string_view s, Parts& p) {
    std::size_t pos = 0;
    if (!Digits(s, pos, 4, p.year)) return false;
    p.fields = 1;
    const char separators[] = {'-', '-', 'T', ':', ':'};
    int* slots[] = {&p.month, &p.day, &p.hour, &p.minute, &p.second};
    for (int i = 0; i < 5; ++i) {
        // In 14:30-05:00 the '-' is not the ':' expected before seconds, so the loop stops there
        // and ReadZone finds the offset.
        if (pos >= s.size() || s[pos] != separators[i]) break;
        std::size_t at = pos + 1;
        if (!Digits(s, at, 2, *slots[i])) break;
        pos = at;
        ++p.fields;
    }
    if (pos < s.size() && s[pos] == '.') {
        ++pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') ++pos;
    }
    ReadZone(s, pos, p);
    return true;
}

std::string Two(int v) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "%02d", v);
    return buf;
}

}  // namespace

bool IsEuropeanSummerTime(const std::tm& local) {
    const int year = local.tm_year + 1900;
    if (year < 1981) return false;
    const int endMonth = year > 1995 ? 10 : 9;
    // Minutes since the start of the year's March 1 are enough to order the three moments.
    const auto moment = [](int month, int day, int hour, int minute) {
        // A month counts as 32 days, more than any has, so order holds within one year: 31 March
        // is day 127, 1 April day 129.
        return ((static_cast<long>(month) * 32 + day) * 24 + hour) * 60 + minute;
    };
    const long t = moment(local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
    const long start = moment(3, LastSunday(year, 3), 2, 0);
    const long end = moment(endMonth, LastSunday(year, endMonth), 3, 0);
    // The repeated hour from 02:00 to 03:00 in autumn counts as summer time both times.
    return start <= t && t < end;
}

DateStamps LocalStamps(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    std::tm utc{};
    gmtime_r(&when, &utc);
    // The offset from the two broken-down times, whatever the platform keeps in tm_gmtoff.
    const long long localSeconds = DaysFromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) * 86400LL +
                                   local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    const long long utcSeconds = DaysFromCivil(utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday) * 86400LL +
                                 utc.tm_hour * 3600 + utc.tm_min * 60 + utc.tm_sec;
    // Both times are counted as if they were UTC, so their difference is the offset, also across
    // midnight: 01:00 against 23:00 the day before is 120 minutes.
    const long long offsetMinutes = (localSeconds - utcSeconds) / 60;
    const char sign = offsetMinutes < 0 ? '-' : '+';
    const int hours = static_cast<int>(std::llabs(offsetMinutes) / 60);
    const int minutes = static_cast<int>(std::llabs(offsetMinutes) % 60);

    const std::string year = std::to_string(local.tm_year + 1900);
    DateStamps stamps;
    stamps.pdf = "D:" + year + Two(local.tm_mon + 1) + Two(local.tm_mday) + Two(local.tm_hour) + Two(local.tm_min) +
                 Two(local.tm_sec) + sign + Two(hours) + "'" + Two(minutes) + "'";
    stamps.xmp = year + "-" + Two(local.tm_mon + 1) + "-" + Two(local.tm_mday) + "T" + Two(local.tm_hour) + ":" +
                 Two(local.tm_min) + ":" + Two(local.tm_sec) + sign + Two(hours) + ":" + Two(minutes);
    return stamps;
}

std::string ToXmpDate(std::string_view date) {
    Parts p;
    // Without the D: prefix, at least eight characters with no '-' or ':' are asked for, so
    // 2024-07-05 is returned as it is.
    const bool pdfForm = date.rfind("D:", 0) == 0 || (date.size() >= 8 && date.find('-') == std::string_view::npos &&
                                                      date.find(':') == std::string_view::npos);
    if (!pdfForm || !ParsePdf(date, p)) return std::string(date);
    std::string out = std::to_string(p.year);
    if (p.fields >= 2) out += "-" + Two(p.month);
    if (p.fields >= 3) out += "-" + Two(p.day);
    // The time needs its minutes: D:2024070514 has four fields and gives 2024-07-05.
    if (p.fields >= 5) out += "T" + Two(p.hour) + ":" + Two(p.minute);
    if (p.fields >= 6) out += ":" + Two(p.second);
    if (p.fields >= 5 && p.zone == 'Z') out += "Z";
    if (p.fields >= 5 && (p.zone == '+' || p.zone == '-')) out += p.zone + Two(p.zoneHour) + ":" + Two(p.zoneMinute);
    return out;
}

std::string ToPdfDate(std::string_view date) {
    Parts p;
    if (date.rfind("D:", 0) == 0 || date.size() < 4 || !ParseXmp(date, p)) return std::string(date);
    // ParseXmp stops after the year in 20240705; without this test the month and day would be
    // lost.
    if (date.size() > 4 && date[4] != '-') return std::string(date);  // not an ISO 8601 date
    std::string out = "D:" + std::to_string(p.year);
    int* values[] = {&p.month, &p.day, &p.hour, &p.minute, &p.second};
    // The array starts at the month while fields counts the year, hence i + 1: 2024-07-05 has
    // three fields and gives D:20240705.
    for (int i = 0; i < 5 && i + 1 < p.fields; ++i) out += Two(*values[i]);
    if (p.zone == 'Z') out += "Z";
    if (p.zone == '+' || p.zone == '-') out += p.zone + Two(p.zoneHour) + "'" + Two(p.zoneMinute) + "'";
    return out;
}

}  // namespace folimo::pdf
