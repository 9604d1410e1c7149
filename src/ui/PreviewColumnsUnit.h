// The columns of a preview table, found from the lines it shows: one name and one width in
// pixels per column. The main window's result table and the file viewer size their columns
// the same way, through this one routine.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "collections/uIntList.h"
#include "platform/Classes.h"
#include "textio/uCSVParser.h"
#include "ui/TextMeterUnit.h"

namespace quarnel {

// How the lines of a run are delimited and quoted (an empty Quote: not quoted).
struct TLineFormat {
  UnicodeString Delimiter = u",";
  UnicodeString Quote;
};

// The most columns a preview or a viewed file shows.
inline constexpr int PreviewMaxColumns = 500;

// Splits preview lines into values. A run's own lines are split with its delimiter and quote,
// whatever they are (a tab, "||"), and their values keep their spaces; any other file's lines
// by the CSV parser's guess among ",", ";", "|" and the tab, found on the first line that has
// one of them.
class TPreviewSplitter {
 public:
  explicit TPreviewSplitter(int AMaxColumns);

  // Guesses anew from the next line on.
  void Guess();
  // Splits as Format says from now on.
  void Exact(const TLineFormat& Format);
  // The delimiter guessed so far (0: none yet), and the same given to another splitter.
  char16_t Guessed() const { return FGuessing ? FParser.Delimiter() : 0; }
  void SetGuessed(char16_t ADelimiter) {
    if (FGuessing) FParser.SetDelimiter(ADelimiter);
  }

  // Splits Line; Learn keeps a delimiter guessed on it for later lines. Returns the column
  // count, at most the most columns.
  int Split(UnicodeStringView Line, bool Learn);
  int ColumnCount() const;
  UnicodeStringView Column(int Index) const;

  static constexpr char16_t GuessCandidates[] = u",;|\t";

 private:
  TCSVParser FParser;
  bool FGuessing = true;
  bool FOwnSplit = false;  // a delimiter or quote of several characters: split here
  TLineFormat FFormat;
  UnicodeString FBuffer;
  std::vector<std::pair<size_t, size_t>> FColumns;  // start and length in FBuffer

  void SplitExact(UnicodeStringView Line);
};

class TPreviewColumns {
 public:
  // A column is at least this wide, and as wide as its widest value plus the padding, up to the
  // most: a column at the most is not measured any more.
  static constexpr int MinWidth = 50;
  static constexpr int MaxWidth = 300;
  static constexpr int Padding = 16;

  explicit TPreviewColumns(const QFont& AFont);

  // Forgets the columns; measures in AFont from now on.
  void Clear(const QFont& AFont);
  // Takes in the line that Splitter has just split. The columns it has beyond those known are
  // added: named by their values in the line when ValuesAsNames, else "Column " and the position
  // from 1. Then every column of the line widens to its value's width if that is wider.
  void Add(const TPreviewSplitter& Splitter, bool ValuesAsNames);

  const TStringList& Names() const { return FNames; }
  const TIntList& Widths() const { return FWidths; }
  int Count() const { return FNames.Count(); }

 private:
  TStringList FNames;
  TIntList FWidths;
  std::unique_ptr<TTextMeter> FMeter;
  // Columns still below the most; once every column is there, values are not even looked at.
  int FOpen = 0;
};

// The width of a row-number column that shows numbers up to ALargest whole.
int RowNumberColumnWidth(const QFont& AFont, int64_t ALargest);

}  // namespace quarnel
