// The columns of a preview table, found from the lines it shows: one name and one width in
// pixels per column. The main window's result table and the file viewer size their columns
// the same way, through this one routine.
#pragma once

#include <QFont>
#include <memory>

#include "collections/uIntList.h"
#include "platform/Classes.h"
#include "ui/TextMeterUnit.h"

namespace quarnel {

class TCSVParser;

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
  // Takes in the line that Parser has just parsed. The columns it has beyond those known are
  // added: named by their values in the line when ValuesAsNames, else "Column " and the position
  // from 1. Then every column of the line widens to its value's width if that is wider.
  void Add(const TCSVParser& Parser, bool ValuesAsNames);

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

}  // namespace quarnel
