// The value generator: column lines with macro, rotate and predefined tags give one value per
// column on every row; a generator that reuses what it cached from earlier rows gives the values
// a fresh one gives.
//
// Input: a byte of switches, 8 bytes of seed, then UTF-8 text (decoded leniently) in sections
// separated by U+0001: column lines, macro lines, rotate tag names; lines separated by U+000A.
// Each rotate tag reads one of two small files that the harness writes at the start.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "generator/QuarnelUnit.h"
#include "platform/Classes.h"
#include "platform/DateUtils.h"
#include "platform/RunContext.h"
#include "platform/SysUtils.h"

using namespace quarnel;
using namespace quarnel::fuzz;

namespace {

constexpr size_t MaxText = 4096;
constexpr size_t DrawBudget = 50000;
constexpr int Rows = 3;

using TRows = std::vector<std::vector<UnicodeString>>;

std::vector<UnicodeString> RotateFiles;
TRunContext Context;

void WriteText(const std::string& Path, const char* Text) {
  TStringList L;
  L.SetText(Utf8ToUtf16(Text));
  L.SaveToFile(Utf8ToUtf16(Path));
}

struct TInputs {
  TStringList Columns, Macros, Rotates;
  bool RotateRegExp = false;
  bool Predefined = true;
  bool ProcessMacroses = false;
};

// Sets up a generator as the Generate command does and makes the values of rows 1..Rows, each row
// seeded afresh; false when a generation ran out of its budget or its length, or a rotate file
// could not be opened.
bool MakeRows(TQuarnel& Q, const TInputs& In, uint64_t Seed, TRows& Out) {
  Out.clear();
  try {
    Q.SetMacroses(In.Macros);
    {
      // The shuffle draws too, from a source of its own as in a run.
      TDraws ShuffleSource;
      TBoundedDraws Shuffle(ShuffleSource, Seed, DrawBudget);
      Q.LoadRotates(In.Rotates, ShuffleSource);
    }
    Q.SetRotateRegExp(In.RotateRegExp);
    Q.SetPredefinedMacroses(In.Predefined);
    TStringList Columns;
    for (int I = 0; I < In.Columns.Count(); ++I) {
      const UnicodeString& Line = In.Columns[I];
      const size_t Eq = Line.find(u'=');
      if (Eq == UnicodeString::npos || Eq == 0) continue;
      UnicodeString Pattern = Line.substr(Eq + 1);
      Q.ProcessMacroses(Pattern);
      Columns.Add(Line.substr(0, Eq) + u"=" + Pattern);
    }
    TStringList Values;
    for (int Row = 1; Row <= Rows; ++Row) {
      TBoundedDraws Draws(Context.Draws, Seed + static_cast<uint64_t>(Row), DrawBudget);
      Q.GenerateValues(Context, Row, Columns, Values, In.ProcessMacroses);
      Check(Values.Count() == Columns.Count(), "not one value per column");
      Out.emplace_back();
      for (int I = 0; I < Values.Count(); ++I) Out.back().push_back(Values[I]);
    }
  } catch (const EFOpenError&) {
    return false;  // a rotate tag name with "=": the rest of it became part of the file name
  } catch (const EOutOfMemory&) {
    return false;
  } catch (const EColumnError&) {
    return false;  // bad tag arguments: a run's check refuses them before it starts
  } catch (const EDrawBudget&) {
    return false;
  }
  return true;
}

void Print(const char* Title, const TRows& Rows) {
  std::fprintf(stderr, "%s:\n", Title);
  for (const auto& Row : Rows) {
    for (const UnicodeString& V : Row) std::fprintf(stderr, " [%s]", Utf16ToUtf8(V).c_str());
    std::fprintf(stderr, "\n");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Context.SetValueLimit(MaxText);
  // The date and time tags read one fixed moment, so that every run makes the same values.
  Context.SetClock([] { return 45000.5; });
  char Dir[] = "/tmp/quarnel-fuzz-XXXXXX";
  if (!mkdtemp(Dir)) Fail("no scratch folder");
  static const std::string Base = Dir;
  WriteText(Base + "/a.txt", "alpha\n[0-9]{2}\n%%ROW%%\n(x|y)\n");
  WriteText(Base + "/b.txt", "%%DATE:2020-01-01,30%%\n\n%A%\n");
  RotateFiles = {Utf8ToUtf16(Base + "/a.txt"), Utf8ToUtf16(Base + "/b.txt")};
  std::atexit([] {
    std::error_code Ignored;
    std::filesystem::remove_all(Base, Ignored);
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TInput In(Data, Size);
  const uint8_t Switches = In.Take<uint8_t>();
  const uint64_t Seed = In.Take<uint64_t>();
  const UnicodeString Text = Utf8ToUtf16(In.Rest());

  TInputs Inputs;
  Inputs.RotateRegExp = Switches & 1;
  Inputs.Predefined = !(Switches & 2);
  Inputs.ProcessMacroses = Switches & 4;
  const std::vector<UnicodeString> Sections = Split(Text, u'\x0001');
  for (size_t S = 0; S < Sections.size() && S < 3; ++S) {
    for (const UnicodeString& Line : Split(Sections[S], u'\n')) {
      if (S == 0) Inputs.Columns.Add(Line);
      if (S == 1) Inputs.Macros.Add(Line);
      if (S == 2) Inputs.Rotates.Add(Line + u"=" + RotateFiles[size_t(Inputs.Rotates.Count()) % 2]);
    }
  }

  TQuarnel Reused;
  TRows First;
  // A rotate list moves on: a second run hands out other lines.
  if (MakeRows(Reused, Inputs, Seed, First) && Inputs.Rotates.Count() == 0) {
    // Again on the same generator, with what it cached in the first run, and on a fresh one.
    TQuarnel Fresh;
    TRows Again, New;
    if (!MakeRows(Reused, Inputs, Seed, Again) || !MakeRows(Fresh, Inputs, Seed, New)) Fail("a second run failed");
    if (Again != First || New != First) {
      Print("first run", First);
      Print("again, same generator", Again);
      Print("fresh generator", New);
      Fail("values differ between runs of the same inputs");
    }
  }
  return 0;
}
