// The CSV line parser: any lines, parsed one after the other with the delimiter carried over,
// give column records inside the parser's buffer; values quoted and joined by the harness come
// back as they were.
//
// Input: a byte of settings, a byte of the column limit, then UTF-16 code units (two bytes each):
// lines separated by U+000A; the same units, split at U+0001, are the values of the round trip.
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "textio/uCSVParser.h"

using namespace quarnel;
using namespace quarnel::fuzz;

namespace {

void CheckColumns(const TCSVParser& Parser, int Count) {
  Check(Parser.ColumnCount() == std::min(Count, Parser.MaxColumns()), "column count beyond the limit");
  const UnicodeString& Data = Parser.DataString();
  for (int I = 0; I < Parser.ColumnCount(); ++I) {
    const TCSVColumn& C = Parser.Column(I);
    Check(C.Pos >= 0 && C.Length >= 0 && size_t(C.Pos) + size_t(C.Length) < Data.size(), "column outside the buffer");
    Check(Data[size_t(C.Pos + C.Length)] == 0, "value not ended by NUL");
    const UnicodeString Quoted = Parser.GetQuotedColumnValue(I, u'"', true);
    Check(Quoted.size() >= 2, "quoted value too short");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TInput In(Data, Size);
  const uint8_t Flags = In.Take<uint8_t>();
  const int MaxColumns = 1 + In.Take<uint8_t>() % 16;
  const UnicodeString Text = Utf16Units(In.Rest());
  const bool Trim = Flags & 1;
  const bool Update = Flags & 2;
  const char16_t Quote = (Flags & 4) ? u'\'' : (Flags & 8) ? char16_t(0) : u'"';

  TCSVParser Parser(MaxColumns);
  Parser.SetTrimColumns(Trim);
  Parser.SetQuoteChar(Quote);
  for (const UnicodeString& Line : Split(Text, u'\n')) CheckColumns(Parser, Parser.ParseLine(Line, Update));
  // A line parsed from a view into the parser's own buffer.
  if (Parser.ColumnCount() > 0) CheckColumns(Parser, Parser.ParseLine(Parser.ColumnView(0), Update));

  // Round trip: each value quoted (the quote doubled inside), joined with a delimiter candidate.
  const std::vector<UnicodeString> Values = Split(Text, u'\x0001');
  const char16_t Delimiter = u",;|"[(Flags >> 4) % 3];
  UnicodeString Line;
  for (size_t I = 0; I < Values.size(); ++I) {
    if (I > 0) Line.push_back(Delimiter);
    Line.push_back(u'"');
    for (char16_t C : Values[I]) {
      if (C == u'"') Line.push_back(u'"');
      Line.push_back(C);
    }
    Line.push_back(u'"');
  }
  TCSVParser Trip(MaxColumns);
  Trip.SetTrimColumns(Trim);
  if (Flags & 128) Trip.SetDelimiter(Delimiter);  // else it is found in the line
  const int Count = Trip.ParseLine(Line, true);
  Check(Count == static_cast<int>(Values.size()), "round trip: another number of columns");
  CheckColumns(Trip, Count);
  for (int I = 0; I < Trip.ColumnCount(); ++I)
    Check(Trip.ColumnView(I) == Values[size_t(I)], "round trip: another value");
  return 0;
}
