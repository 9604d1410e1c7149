// What the rows of a run are made with, handed to every row maker explicitly: its random draws,
// its clock, its date and time conventions and the limit of one value. Nothing on the run path
// reads the process's or the thread's own state instead. Each worker of a run has a copy of its
// own (the draws are a worker's; the rest is the same for every worker).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/DateUtils.h"
#include "platform/Random.h"

namespace quarnel {

// The longest value a run makes, in code units (64 Mi): a column whose pattern can give more is
// refused before the run, and a value that grows past it while a row is made ends the run.
inline constexpr size_t MaxValueLength = size_t(64) << 20;

// MaxValueLength, or less on a machine with little memory: a quarter of its memory.
size_t DefaultValueLimit();

// The conventions a run reads the tags' dates and times with and writes them in: yyyy-mm-dd
// dates, 24-hour hh:nn:ss times, and Names' names of months and days.
TFormatSettings RunFormatSettings(const TFormatSettings& Names = TFormatSettings::Invariant());

class TRunContext {
 public:
  // English names of months and days (the same bytes under any locale), the local clock, the
  // default limit of one value.
  TRunContext();

  TDraws Draws;

  // The conventions that read the range tags' arguments and write "%%FORMATDT:".
  const TFormatSettings& Formats() const { return FFormats; }
  void SetFormats(const TFormatSettings& Value);
  // The conventions the fixed date and time formats are written with (their time separator).
  const TFormatSettings& FixedFormats() const { return FFixedFormats; }
  void SetFixedFormats(const TFormatSettings& Value);
  // Changes with every change of the conventions (a copy keeps it): what was compiled with them
  // is compiled again.
  uint64_t ConventionsStamp() const { return FStamp; }

  TDateTime Now() const { return FClock ? FClock() : quarnel::Now(); }
  // nullptr: the local clock.
  void SetClock(TDateTimeClock Clock) { FClock = Clock; }

  // The longest text one value may grow to, in code units.
  size_t ValueLimit() const { return FValueLimit; }
  // Zero restores the default.
  void SetValueLimit(size_t Limit) { FValueLimit = Limit ? Limit : DefaultValueLimit(); }

 private:
  TFormatSettings FFormats, FFixedFormats;
  uint64_t FStamp;
  TDateTimeClock FClock = nullptr;
  size_t FValueLimit;
};

}  // namespace quarnel
