// Date and time: day counts from 1899-12-30, the local clock, reading and formatting by a set
// of conventions.
#pragma once

#include <array>
#include <cstdint>

#include "platform/UnicodeString.h"

namespace quarnel {

// Days since 1899-12-30 00:00; the fraction is the time of day. A value before the epoch keeps
// its time of day as a positive fraction (-1.25 is 1899-12-29 06:00), as the platform does.
using TDateTime = double;

inline constexpr int32_t HoursPerDay = 24;
inline constexpr int32_t MinsPerDay = 24 * 60;
inline constexpr int32_t SecsPerDay = 24 * 60 * 60;
inline constexpr int32_t MSecsPerDay = SecsPerDay * 1000;

inline constexpr char16_t SDateEncodeError[] = u"Invalid argument to date encode";
inline constexpr char16_t STimeEncodeError[] = u"Invalid argument to time encode";
inline constexpr char16_t SInvalidDate[] = u"''%s'' is not a valid date";
inline constexpr char16_t SInvalidTime[] = u"''%s'' is not a valid time";
inline constexpr char16_t SInvalidDateTime[] = u"''%s'' is not a valid date and time";

// The conventions for reading and formatting dates and times. Format strings use the format
// language of FormatDateTime; "/" and ":" in them stand for the two separators.
struct TFormatSettings {
  char16_t DateSeparator = u'/';
  char16_t TimeSeparator = u':';
  UnicodeString ShortDateFormat = u"m/d/yyyy";
  UnicodeString LongDateFormat = u"dddd, mmmm d, yyyy";
  UnicodeString ShortTimeFormat = u"h:nn ampm";
  UnicodeString LongTimeFormat = u"h:nn:ss ampm";
  UnicodeString TimeAMString = u"AM";
  UnicodeString TimePMString = u"PM";
  // January first.
  std::array<UnicodeString, 12> ShortMonthNames;
  std::array<UnicodeString, 12> LongMonthNames;
  // Sunday first.
  std::array<UnicodeString, 7> ShortDayNames;
  std::array<UnicodeString, 7> LongDayNames;
  // A year read with one or two digits lands within this many years before the current year
  // (or up to 99 - window after it); 0 keeps it in the current century.
  int32_t TwoDigitYearCenturyWindow = 50;

  // Fixed English names and the formats above: for tests and machine-readable output.
  static TFormatSettings Invariant();
  // The user's locale (ICU's default locale): names, before/after-noon texts, separators and
  // formats. Falls back to Invariant for anything the locale does not supply.
  static TFormatSettings Create();
};

// The system's conventions, made from the user's locale on first use. Changing them (tests do)
// is for the window thread between runs only.
TFormatSettings& FormatSettings();

// The local clock.
// The proleptic Gregorian day number of a date, 0 for 1970-01-01 (after H. Hinnant's civil
// algorithms), and the date of a day number.
int64_t DaysFromCivil(int64_t Y, int64_t M, int64_t D);
void CivilFromDays(int64_t Z, int64_t& Y, int32_t& M, int32_t& D);

TDateTime Now();
TDateTime Date();
TDateTime Time();
// Makes the three read AClock instead, for checks that need one fixed moment (nullptr: the local
// clock again). Set it while nothing reads the clock.
using TDateTimeClock = TDateTime (*)();
void SetDateTimeClock(TDateTimeClock AClock);

// Years 1..9999, hours 0..23, minutes and seconds 0..59, milliseconds 0..999.
bool TryEncodeDate(int32_t Year, int32_t Month, int32_t Day, TDateTime& Value);
bool TryEncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec, TDateTime& Value);
// Raise EConvertError with SDateEncodeError / STimeEncodeError.
TDateTime EncodeDate(int32_t Year, int32_t Month, int32_t Day);
TDateTime EncodeTime(int32_t Hour, int32_t Min, int32_t Sec, int32_t MSec);

// Decoding rounds to the nearest millisecond. Dates follow the proleptic Gregorian calendar
// beyond the years that can be encoded (a far-off value gives a year past 9999, never a fault).
void DecodeDate(TDateTime Value, int32_t& Year, int32_t& Month, int32_t& Day);
void DecodeTime(TDateTime Value, int32_t& Hour, int32_t& Min, int32_t& Sec, int32_t& MSec);
// 1 = Sunday .. 7 = Saturday.
int32_t DayOfWeek(TDateTime Value);

// Whole days / seconds between two moments, whichever is earlier (never negative).
int64_t DaysBetween(TDateTime A, TDateTime B);
int64_t SecondsBetween(TDateTime A, TDateTime B);
TDateTime IncDay(TDateTime Value, int64_t Days);
TDateTime IncSecond(TDateTime Value, int64_t Seconds);

// A moment as the whole milliseconds that IncDay and IncSecond count on, and back.
int64_t DateTimeToLinearMs(TDateTime Value);
TDateTime LinearMsToDateTime(int64_t Ms);
// Whether AppendIsoMoment can write the moment of Ms: years 1 to 9999.
bool IsoMomentInRange(int64_t Ms);
// Appends the moment of Ms (IsoMomentInRange) as "yyyy-mm-dd" (WithDate), "hh:nn:ss" (WithTime;
// TimeSeparator in place of ":", none when 0) or both with a blank between: the text that
// AppendFormatDateTime gives for those formats, by arithmetic straight into Out.
void AppendIsoMoment(UnicodeString& Out, int64_t Ms, bool WithDate, bool WithTime, char16_t TimeSeparator);

// Reading. A date is two or three numbers separated by the date separator, in the order of the
// short date format (two numbers: month and day of the current year). A time is hours,
// optionally the time separator and minutes, optionally the separator and seconds, optionally
// "." and milliseconds, optionally followed by "am"/"pm" or the locale's texts for them (then
// hours 0..12). A date and time is a date, blanks and a time; a date alone; or a time alone.
// Blanks around the whole text are ignored.
bool TryStrToDate(UnicodeStringView S, TDateTime& Value, const TFormatSettings& Settings);
bool TryStrToTime(UnicodeStringView S, TDateTime& Value, const TFormatSettings& Settings);
bool TryStrToDateTime(UnicodeStringView S, TDateTime& Value, const TFormatSettings& Settings);
// The same with a given current year, for the two-number dates and two-digit years (0: the
// clock's, read only when needed).
bool TryStrToDate(UnicodeStringView S, TDateTime& Value, const TFormatSettings& Settings, int32_t CurrentYear);
bool TryStrToDateTime(UnicodeStringView S, TDateTime& Value, const TFormatSettings& Settings,
                      int32_t CurrentYear);
// Raise EConvertError.
TDateTime StrToDate(UnicodeStringView S, const TFormatSettings& Settings);
TDateTime StrToTime(UnicodeStringView S, const TFormatSettings& Settings);
TDateTime StrToDateTime(UnicodeStringView S, const TFormatSettings& Settings);

// Formatting (the platform's format language):
//   y yy: two-digit year      yyy yyyy: four-digit year
//   m mm: month (minute right after an hour specifier)   mmm mmmm: short / long month name
//   d dd: day                 ddd dddd: short / long day name   ddddd dddddd: short / long date
//   h hh: hour (12-hour clock when the format holds am/pm, a/p or ampm)
//   n nn: minute   s ss: second   z zzz: millisecond   t tt: short / long time format
//   c: short date, then " " and the long time format unless the time is exactly midnight
//   am/pm a/p: in the letter case written   ampm: the locale's texts   aaa aaaa: day names
//   /: date separator   :: time separator   '...' "...": copied   anything else: copied
// An empty format means "c". Letters are matched in either case.
UnicodeString FormatDateTime(UnicodeStringView Format, TDateTime Value, const TFormatSettings& Settings);
UnicodeString FormatDateTime(UnicodeStringView Format, TDateTime Value);  // FormatSettings()
// Appends instead of returning, so a caller can reuse its buffer.
void AppendFormatDateTime(UnicodeString& Out, UnicodeStringView Format, TDateTime Value,
                          const TFormatSettings& Settings);

}  // namespace quarnel
