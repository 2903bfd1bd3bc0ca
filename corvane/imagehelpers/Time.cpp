// FormatTime (ordinal 21): the C library's asctime text of a local time.
#include <cstdio>
#include <ctime>

#include "imagehelpers/ImageHelpers.h"

extern "C" const char* CvFormatTime(const int64_t* time) {
  static char text[64];  // owned by the library, overwritten by the next call; 26 bytes are used
  static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  if (!time || *time < 0) return nullptr;
  std::time_t t = static_cast<std::time_t>(*time);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return nullptr;
  // The fixed 24-character form holds four-digit years only.
  if (tm.tm_year + 1900 > 9999 || tm.tm_wday < 0 || tm.tm_wday > 6 || tm.tm_mon < 0 || tm.tm_mon > 11) return nullptr;
  std::snprintf(text, sizeof text, "%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[tm.tm_wday], kMonths[tm.tm_mon],
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, tm.tm_year + 1900);
  return text;
}
