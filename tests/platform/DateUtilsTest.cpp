#include <chrono>
#include <gtest/gtest.h>

#include <unicode/locid.h>

#include <ctime>
#include <tuple>
#include <vector>

#include "platform/DateUtils.h"
#include "platform/SysUtils.h"

using namespace quarnel;

namespace {

// The value generator's conventions over fixed English names.
TFormatSettings GeneratorSettings() {
  TFormatSettings S = TFormatSettings::Invariant();
  S.DateSeparator = u'-';
  S.ShortDateFormat = u"yyyy-mm-dd";
  S.LongDateFormat = u"yyyy-mm-dd";
  S.TimeSeparator = u':';
  S.ShortTimeFormat = u"hh:nn";
  S.LongTimeFormat = u"hh:nn:ss";
  return S;
}

TDateTime At(int Y, int Mo, int D, int H = 0, int Mi = 0, int S = 0, int Ms = 0) {
  return EncodeDate(Y, Mo, D) + EncodeTime(H, Mi, S, Ms);
}

std::string U8(const UnicodeString& S) { return Utf16ToUtf8(S); }

}  // namespace

TEST(DateEncoding, KnownDayNumbersAndRoundTrip) {
  struct Case {
    int Y, M, D;
    double Value;
  } Cases[] = {
      {1899, 12, 30, 0}, {1900, 1, 1, 2}, {2020, 1, 1, 43831}, {2000, 2, 29, 36585},
      {1899, 12, 29, -1}, {1, 1, 1, -693593}, {9999, 12, 31, 2958465},
  };
  for (const auto& C : Cases) {
    EXPECT_EQ(EncodeDate(C.Y, C.M, C.D), C.Value) << C.Y << "-" << C.M << "-" << C.D;
    int32_t Y, M, D;
    DecodeDate(C.Value, Y, M, D);
    EXPECT_EQ(Y * 10000 + M * 100 + D, C.Y * 10000 + C.M * 100 + C.D);
  }
  TDateTime V;
  EXPECT_FALSE(TryEncodeDate(1900, 2, 29, V));
  EXPECT_FALSE(TryEncodeDate(2100, 2, 29, V));
  EXPECT_FALSE(TryEncodeDate(2020, 13, 1, V));
  EXPECT_FALSE(TryEncodeDate(0, 1, 1, V));
  EXPECT_FALSE(TryEncodeDate(10000, 1, 1, V));
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, V));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, V));
  EXPECT_THROW(EncodeDate(2020, 2, 30), EConvertError);
  EXPECT_THROW(EncodeTime(0, 0, 60, 0), EConvertError);
}

TEST(DateEncoding, TimeOfDayBeforeTheEpochAndRounding) {
  // Before 1899-12-30 the fraction still counts forwards within the day.
  int32_t Y, Mo, D, H, Mi, S, Ms;
  DecodeDate(-1.25, Y, Mo, D);
  DecodeTime(-1.25, H, Mi, S, Ms);
  EXPECT_EQ(std::make_tuple(Y, Mo, D, H, Mi), std::make_tuple(1899, 12, 29, 6, 0));
  EXPECT_EQ(DayOfWeek(0), 7);  // a Saturday
  EXPECT_EQ(DayOfWeek(EncodeDate(2021, 3, 4)), 5);

  // A hair before midnight rounds to the next day, not to 24:00.
  const TDateTime Almost = 43831.0 + (MSecsPerDay - 0.2) / MSecsPerDay;
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", Almost, GeneratorSettings()), u"2020-01-02 00:00:00.000");
}

TEST(DateArithmetic, SpansAreWholeAndSymmetric) {
  EXPECT_EQ(DaysBetween(At(2020, 1, 31), At(2020, 1, 1)), 30);
  EXPECT_EQ(DaysBetween(At(2020, 1, 1), At(2020, 1, 31, 23, 59)), 30);
  EXPECT_EQ(SecondsBetween(At(2020, 1, 1, 12), At(2020, 1, 1, 8)), 4 * 3600);
  // 0.1 s short of a second is still no whole second; exact fractions do not lose one.
  EXPECT_EQ(SecondsBetween(At(2020, 1, 1, 0, 0, 0, 900), At(2020, 1, 1)), 0);
  EXPECT_EQ(SecondsBetween(EncodeTime(0, 0, 1, 0), EncodeTime(12, 0, 0, 0)), 43199);
  // Across the epoch the fraction direction flips; arithmetic follows the calendar.
  EXPECT_EQ(SecondsBetween(-1.25, 0.25), 24 * 3600);
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd hh:nn", IncSecond(-1.25, 24 * 3600), GeneratorSettings()),
            u"1899-12-30 06:00");
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd", IncDay(At(2020, 2, 28), 2), GeneratorSettings()), u"2020-03-01");
  // Far beyond the encodable years: a longer year, never a fault.
  EXPECT_EQ(FormatDateTime(u"yyyy-mm-dd", IncDay(At(9999, 12, 31), 1), GeneratorSettings()), u"10000-01-01");
  EXPECT_NO_THROW(FormatDateTime(u"c", IncSecond(0, INT64_MAX), GeneratorSettings()));
  EXPECT_NO_THROW(FormatDateTime(u"c", 1e300, GeneratorSettings()));
}

TEST(DateReading, Table) {
  const TFormatSettings F = GeneratorSettings();
  struct Case {
    const char16_t* S;
    int Kind;  // 0 date, 1 time, 2 date and time
    bool Ok;
    const char16_t* Expect;  // formatted "yyyy-mm-dd hh:nn:ss.zzz"
  } Cases[] = {
      {u"2020-01-01", 0, true, u"2020-01-01 00:00:00.000"},
      {u" 2020-1-5 ", 0, true, u"2020-01-05 00:00:00.000"},
      {u"01-15", 0, true, u"2024-01-15 00:00:00.000"},        // month and day of the current year
      {u"20-01-01", 0, true, u"2020-01-01 00:00:00.000"},     // two-digit years: 50-year window
      {u"73-01-01", 0, true, u"2073-01-01 00:00:00.000"},
      {u"74-01-01", 0, true, u"1974-01-01 00:00:00.000"},
      {u"0020-01-01", 0, true, u"0020-01-01 00:00:00.000"},   // four digits are taken as written
      {u"2020-02-30", 0, false, nullptr},
      {u"2020/01/01", 0, false, nullptr},
      {u"2020-01-01-", 0, false, nullptr},
      {u"2020-01", 0, false, nullptr},
      {u"2020", 0, false, nullptr},
      {u"", 0, false, nullptr},
      {u"foo", 0, false, nullptr},
      {u"2020-01-01 10:00", 0, false, nullptr},
      {u"12", 1, true, u"1899-12-30 12:00:00.000"},
      {u"8:05", 1, true, u"1899-12-30 08:05:00.000"},
      {u"23:59:59", 1, true, u"1899-12-30 23:59:59.000"},
      {u"12:30:15.5", 1, true, u"1899-12-30 12:30:15.500"},
      {u"3:00 pm", 1, true, u"1899-12-30 15:00:00.000"},
      {u"12:15AM", 1, true, u"1899-12-30 00:15:00.000"},
      {u"13:00 pm", 1, false, nullptr},
      {u"24:00", 1, false, nullptr},
      {u"12:60", 1, false, nullptr},
      {u"12:", 1, false, nullptr},
      {u"3600", 1, false, nullptr},
      {u"12-30", 1, false, nullptr},
      {u"2020-01-01 12:00", 2, true, u"2020-01-01 12:00:00.000"},
      {u"2020-01-01   12:00:01", 2, true, u"2020-01-01 12:00:01.000"},
      {u"2020-01-01", 2, true, u"2020-01-01 00:00:00.000"},
      {u"12:00", 2, true, u"1899-12-30 12:00:00.000"},
      {u"1899-12-29 06:00", 2, true, u"1899-12-29 06:00:00.000"},
      {u"2020-01-01T12:00", 2, false, nullptr},
      {u"2020-01-01 25:00", 2, false, nullptr},
      {u"10", 2, true, u"1899-12-30 10:00:00.000"},
      // Ten digits and more are no number: rejected without overflowing on the way.
      {u"2147483648", 1, false, nullptr},
      {u"9999999999", 2, false, nullptr},
      {u"12:2147483648", 1, false, nullptr},
      {u"2147483648-01-01", 0, false, nullptr},
      {u"2020-01-99999999999", 0, false, nullptr},
      {u"123456789", 1, false, nullptr},  // nine digits read, out of range
  };
  for (const auto& C : Cases) {
    TDateTime V = -999;
    bool Ok = C.Kind == 0   ? TryStrToDate(C.S, V, F, 2024)
              : C.Kind == 1 ? TryStrToTime(C.S, V, F)
                            : TryStrToDateTime(C.S, V, F, 2024);
    EXPECT_EQ(Ok, C.Ok) << U8(C.S);
    if (Ok && C.Ok) {
      EXPECT_EQ(U8(FormatDateTime(u"yyyy-mm-dd hh:nn:ss.zzz", V, F)), U8(C.Expect)) << U8(C.S);
    }
  }
  EXPECT_THROW(StrToDate(u"x", F), EConvertError);
  EXPECT_EQ(StrToDateTime(u"2020-01-01 12:00", F), 43831.5);
}

TEST(DateReading, OrderFollowsTheShortDateFormat) {
  TFormatSettings F = TFormatSettings::Invariant();
  F.DateSeparator = u'.';
  F.ShortDateFormat = u"dd/mm/yyyy";
  TDateTime V;
  ASSERT_TRUE(TryStrToDate(u"4.3.2021", V, F, 2024));
  EXPECT_EQ(V, EncodeDate(2021, 3, 4));
  ASSERT_TRUE(TryStrToDate(u"4.3", V, F, 2024));
  EXPECT_EQ(V, EncodeDate(2024, 3, 4));
  F.ShortDateFormat = u"m/d/yy";
  ASSERT_TRUE(TryStrToDate(u"3.4.21", V, F, 2024));
  EXPECT_EQ(V, EncodeDate(2021, 3, 4));
}

TEST(DateFormatting, Specifiers) {
  const TFormatSettings F = GeneratorSettings();
  const TDateTime Am = At(2021, 3, 4, 5, 6, 7, 89);      // a Thursday
  const TDateTime Pm = At(2021, 12, 25, 17, 8, 9, 0);    // a Saturday
  const TDateTime Noon = At(2021, 1, 2, 12, 0, 0, 0);
  const TDateTime Midnight = At(2021, 1, 2);
  struct Case {
    const char16_t* Format;
    TDateTime Value;
    const char16_t* Expect;
  } Cases[] = {
      {u"yyyy-mm-dd hh:nn:ss", Am, u"2021-03-04 05:06:07"},
      {u"y|yy|yyy|yyyy", Am, u"21|21|2021|2021"},
      {u"m|mm|mmm|mmmm", Am, u"3|03|Mar|March"},
      {u"d|dd|ddd|dddd", Am, u"4|04|Thu|Thursday"},
      {u"ddddd", Am, u"2021-03-04"},
      {u"dddddd", Am, u"2021-03-04"},
      {u"h|hh|n|nn|s|ss|z|zzz", Am, u"5|05|6|06|7|07|89|089"},
      {u"hh:mm", Am, u"05:06"},                    // minutes right after an hour
      {u"h:m:s", Am, u"5:6:7"},
      {u"hh:nn dd mm", Am, u"05:06 04 03"},         // months again once a day came between
      {u"hh 'x' mm", Am, u"05 x 06"},              // quoted text is no letter specifier
      {u"hh:mmm", Am, u"05:Mar"},                  // names stay names
      {u"HH:MM YYYY", Am, u"05:06 2021"},          // letters in any case
      {u"t|tt", Am, u"05:06|05:06:07"},
      {u"c", Am, u"2021-03-04 05:06:07"},
      {u"c", Midnight, u"2021-01-02"},
      {u"", Am, u"2021-03-04 05:06:07"},             // an empty format is "c"
      {u"hh am/pm", Am, u"05 am"},
      {u"hh AM/PM", Pm, u"05 PM"},
      {u"h Am/pM", Pm, u"5 pM"},                    // the case as written
      {u"h a/p", Pm, u"5 p"},
      {u"h A/P", Am, u"5 A"},
      {u"hh ampm", Pm, u"05 PM"},
      {u"h am/pm", Noon, u"12 pm"},
      {u"h am/pm", Midnight, u"12 am"},
      {u"hh", Pm, u"17"},                            // 24-hour clock without a marker
      {u"'am/pm' hh", Pm, u"am/pm 17"},              // a quoted marker does not count
      {u"aaa|aaaa", Pm, u"Sat|Saturday"},
      {u"a|aa", Pm, u"a|aa"},
      {u"dd/mm/yyyy", Am, u"04-03-2021"},            // "/" is the date separator
      {u"'yyyy' \"mm\"", Am, u"yyyy mm"},
      {u"'open", Am, u"open"},
      {u"yyyy.mm.dd, gg ee x!", Am, u"2021.03.04, gg ee x!"},  // no eras: copied
  };
  for (const auto& C : Cases)
    EXPECT_EQ(U8(FormatDateTime(C.Format, C.Value, F)), U8(C.Expect)) << U8(C.Format);

  TFormatSettings Slash = F;
  Slash.DateSeparator = u'/';
  Slash.TimeSeparator = u'.';
  EXPECT_EQ(FormatDateTime(u"dd/mm/yyyy hh:nn", Am, Slash), u"04/03/2021 05.06");
  // Formats of the conventions that refer to one another stop instead of recursing forever.
  Slash.ShortDateFormat = u"c";
  Slash.LongTimeFormat = u"c";
  EXPECT_NO_THROW(FormatDateTime(u"c", Am, Slash));
}

// The arithmetic writer gives what the general formatting gives for its three formats, over the
// whole range it takes: its ends, the days around the epoch (whose time of day the platform keeps
// as a positive fraction), leap days, and moments spread over the years.
TEST(DateFormatting, IsoMomentsByArithmeticMatchTheGeneralFormatting) {
  TFormatSettings S = GeneratorSettings();
  const int64_t Day = MSecsPerDay;
  const int64_t First = DateTimeToLinearMs(At(1, 1, 1)), Last = DateTimeToLinearMs(At(9999, 12, 31, 23, 59, 59, 999));
  std::vector<int64_t> Moments = {First, First + 1000, Last, Last - 999, 0, -1, -1000, -Day, -Day - 1000, Day - 1000,
                                  DateTimeToLinearMs(At(2024, 2, 29, 12, 30, 45)), DateTimeToLinearMs(At(1900, 3, 1))};
  uint64_t X = 88172645463325252ull;
  for (int I = 0; I < 20000; ++I) {
    X ^= X << 13, X ^= X >> 7, X ^= X << 17;
    Moments.push_back(First + static_cast<int64_t>(X % static_cast<uint64_t>(Last - First + 1)) / 1000 * 1000);
  }
  EXPECT_TRUE(IsoMomentInRange(First));
  EXPECT_TRUE(IsoMomentInRange(Last));
  EXPECT_FALSE(IsoMomentInRange(First - 1));
  EXPECT_FALSE(IsoMomentInRange(Last + 1));
  for (char16_t Separator : {u':', u'.', u'\0'}) {
    S.TimeSeparator = Separator;
    for (const int64_t Ms : Moments) {
      const TDateTime V = LinearMsToDateTime(Ms);
      ASSERT_EQ(DateTimeToLinearMs(V), Ms);
      for (const auto& [WithDate, WithTime, Format] : {std::tuple{true, false, u"yyyy-mm-dd"},
                                                        std::tuple{false, true, u"hh:nn:ss"},
                                                        std::tuple{true, true, u"yyyy-mm-dd hh:nn:ss"}}) {
        UnicodeString Got = u"x";
        AppendIsoMoment(Got, Ms, WithDate, WithTime, Separator);
        ASSERT_EQ(Utf16ToUtf8(Got), "x" + Utf16ToUtf8(FormatDateTime(Format, V, S))) << Ms;
      }
    }
  }
}

TEST(Clock, NowIsTheLocalClock) {
  // time() reads the coarse clock, which can lag the precise one across a second boundary.
  auto Seconds = [] { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
  const std::time_t Before = Seconds();
  const TDateTime N = Now();
  const std::time_t After = Seconds();
  auto Text = [](std::time_t T) {
    std::tm L{};
    localtime_r(&T, &L);
    char Buf[32];
    std::strftime(Buf, sizeof Buf, "%Y-%m-%d %H:%M:%S", &L);
    return std::string(Buf);
  };
  const std::string Got = U8(FormatDateTime(u"yyyy-mm-dd hh:nn:ss", N, GeneratorSettings()));
  EXPECT_TRUE(Got == Text(Before) || Got == Text(After)) << Got << " not " << Text(Before) << " or " << Text(After);
  EXPECT_EQ(Date(), static_cast<double>(static_cast<int64_t>(Date())));
  EXPECT_LT(Time(), 1.0);

  // A fixed moment in place of the clock, and the clock again.
  SetDateTimeClock([] { return 43831.75; });
  EXPECT_EQ(Now(), 43831.75);
  EXPECT_EQ(Date(), 43831.0);
  EXPECT_EQ(Time(), 0.75);
  SetDateTimeClock(nullptr);
  EXPECT_GT(Now(), 43831.75);
}

TEST(LocaleSettings, NamesAndSeparatorsComeFromTheLocale) {
  const icu::Locale Saved = icu::Locale::getDefault();
  UErrorCode Status = U_ZERO_ERROR;
  icu::Locale::setDefault(icu::Locale("de_DE"), Status);
  const TFormatSettings De = TFormatSettings::Create();
  icu::Locale::setDefault(icu::Locale("en_US"), Status);
  const TFormatSettings En = TFormatSettings::Create();
  icu::Locale::setDefault(Saved, Status);

  EXPECT_EQ(De.LongMonthNames[0], u"Januar");
  EXPECT_EQ(De.LongDayNames[0], u"Sonntag");
  EXPECT_EQ(De.DateSeparator, u'.');
  EXPECT_EQ(FormatDateTime(u"ddddd", At(2021, 3, 4), De), u"04.03.21");
  EXPECT_EQ(En.LongMonthNames[11], u"December");
  EXPECT_EQ(En.ShortDayNames[6], u"Sat");
  EXPECT_EQ(En.TimeAMString, u"AM");
  EXPECT_EQ(En.DateSeparator, u'/');
  EXPECT_EQ(En.TimeSeparator, u':');
  EXPECT_EQ(FormatDateTime(u"ddddd t", At(2021, 3, 4, 17, 5), En).substr(0, 11), u"3/4/21 5:05");
}
