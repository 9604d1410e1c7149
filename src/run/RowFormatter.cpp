#include "run/RowFormatter.h"

#include "generator/QuarnelUnit.h"
#include "platform/SysUtils.h"
#include "progress/uProgress.h"
#include "textio/uLineReaderWriter.h"

namespace quarnel {

namespace {

void ReplaceAll(UnicodeString& S, UnicodeStringView From, UnicodeStringView To) {
  size_t At = S.find(From);
  while (At != UnicodeString::npos) {
    S.replace(At, From.size(), To);
    At = S.find(From, At + To.size());
  }
}

// Quotes values for one run: the upper-cased quote is computed once, and a quote made only of
// characters that have no other letter case (the usual " or ') is found with a plain search.
class TValueQuoter {
 public:
  explicit TValueQuoter(const TGenerateRowsSettings& GRS)
      : FOn(GRS.bQuote && !GRS.sQuote.empty()),
        FQuote(GRS.sQuote),
        FDoubleQuote(GRS.sDoubleQuote),
        FUpperQuote(AnsiUpperCase(GRS.sQuote)) {
    // Only a..z/A..Z and non-ASCII code units take part in case mapping: no other code unit
    // upper-cases to an ASCII character that is not a letter.
    for (char16_t C : FQuote)
      if (C >= 0x80 || (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z')) FCaseless = false;
    FSingle = FCaseless && FQuote.size() == 1;
  }

  void Append(UnicodeStringView Value, UnicodeString& Out) const {
    if (!FOn) {
      Out.append(Value);
      return;
    }
    // The usual case, kept inline: a one-character quote that the value does not hold.
    if (FSingle && std::char_traits<char16_t>::find(Value.data(), Value.size(), FQuote[0]) == nullptr) {
      Out.push_back(FQuote[0]);
      Out.append(Value);
      Out.push_back(FQuote[0]);
      return;
    }
    AppendEscaped(Value, Out);
  }

 private:
  bool FOn;
  bool FCaseless = true;
  bool FSingle = false;
  UnicodeStringView FQuote;
  UnicodeStringView FDoubleQuote;
  UnicodeString FUpperQuote;

  [[gnu::noinline]] void AppendEscaped(UnicodeStringView Value, UnicodeString& Out) const {
    Out.append(FQuote);
    size_t From = 0;
    for (;;) {
      const size_t At = Find(Value, From);
      if (At == UnicodeStringView::npos) break;
      Out.append(Value.substr(From, At - From));
      Out.append(FDoubleQuote);
      From = At + FQuote.size();
    }
    Out.append(Value.substr(From));
    Out.append(FQuote);
  }

  size_t Find(UnicodeStringView Value, size_t From) const {
    if (FCaseless) return Value.find(FQuote, From);
    const size_t N = FUpperQuote.size();
    if (Value.size() < N) return UnicodeStringView::npos;
    for (size_t I = From; I + N <= Value.size(); ++I) {
      size_t K = 0;
      while (K < N && AnsiUpperChar(Value[I + K]) == FUpperQuote[K]) ++K;
      if (K == N) return I;
    }
    return UnicodeStringView::npos;
  }
};

// Which values of a row are output, by index, fixed for the run.
std::vector<uint8_t> VisibleColumns(const TGenerateRowsSettings& GRS) {
  std::vector<uint8_t> Visible;
  if (!GRS.lstColumns) return Visible;
  Visible.reserve(static_cast<size_t>(GRS.lstColumns->Count()));
  for (int I = 0; I < GRS.lstColumns->Count(); ++I) {
    const UnicodeString& Line = GRS.lstColumns->Strings(I);
    const size_t Eq = Line.find(u'=');
    const UnicodeStringView Name = Eq == UnicodeString::npos ? UnicodeStringView() : UnicodeStringView(Line).substr(0, Eq);
    Visible.push_back(!IsHiddenColumn(GRS, Name));
  }
  return Visible;
}

}  // namespace

UnicodeString QuoteSQLName(const UnicodeString& Name, TSQLNameQuotes Quotes) {
  UnicodeString R;
  switch (Quotes) {
    case qNone:
      return Name;
    case qDoubleQuotes:
      R = Name;
      ReplaceAll(R, u"\"", u"\"\"");
      R = u"\"" + R + u"\"";
      ReplaceAll(R, u".", u"\".\"");
      return R;
    case qBackticks:
      R = Name;
      ReplaceAll(R, u"`", u"``");
      R = u"`" + R + u"`";
      ReplaceAll(R, u".", u"`.`");
      return R;
    case qSquareBrackets:
      R = u"[" + Name + u"]";
      ReplaceAll(R, u".", u"].[");
      return R;
  }
  return Name;
}

bool IsHiddenColumn(const TGenerateRowsSettings& GRS, UnicodeStringView Name) {
  if (!GRS.bAliasSymbol || GRS.sAliasSymbol.empty()) return false;
  return Name.substr(0, GRS.sAliasSymbol.size()) == GRS.sAliasSymbol;
}

void AppendQuotedValue(const TGenerateRowsSettings& GRS, UnicodeStringView Value, UnicodeString& Out) {
  TValueQuoter(GRS).Append(Value, Out);
}

UnicodeString BuildHeaderLine(const TGenerateRowsSettings& GRS) {
  UnicodeString Header;
  if (!GRS.lstColumns) return Header;
  const TValueQuoter Quoter(GRS);
  bool First = true;
  for (int I = 0; I < GRS.lstColumns->Count(); ++I) {
    const UnicodeString Name = GRS.lstColumns->Names(I);
    if (IsHiddenColumn(GRS, Name)) continue;
    if (!First) Header.append(GRS.sDelimiter);
    First = false;
    Quoter.Append(Name, Header);
  }
  return Header;
}

UnicodeString BuildSQLPrefix(const TGenerateRowsSettings& GRS) {
  UnicodeString Prefix;
  if (!GRS.lstColumns) return Prefix;
  bool First = true;
  for (int I = 0; I < GRS.lstColumns->Count(); ++I) {
    const UnicodeString Name = GRS.lstColumns->Names(I);
    if (IsHiddenColumn(GRS, Name)) continue;
    if (First) {
      Prefix = u"INSERT INTO " + QuoteSQLName(GRS.sSQLTableName, GRS.qSQLNameQuotes) + u" (";
      First = false;
    } else {
      Prefix.append(u",");
    }
    Prefix.append(QuoteSQLName(Name, GRS.qSQLNameQuotes));
  }
  if (!First) Prefix.append(u") VALUES (");
  return Prefix;
}

void GenerateRows(const TGenerateRowsSettings& GRS, TQuarnel& Quarnel, TProgress& Progress) {
  const bool SQL = GRS.mode == gmSQL;
  const UnicodeString Prefix = SQL ? BuildSQLPrefix(GRS) : UnicodeString();
  const std::vector<uint8_t> Visible = VisibleColumns(GRS);
  const TValueQuoter Quoter(GRS);
  TStrings& Columns = *GRS.lstColumns;
  TStrings& Values = *GRS.lstValues;
  TLineWriter& Out = *GRS.outLines;

  UnicodeString Line;  // reused: after the first rows no row allocates for its line
  for (int32_t Row = 1; Row <= GRS.nRows; ++Row) {
    Quarnel.GenerateValues(Row, Columns, Values, GRS.bProcessMacroses);
    Line.clear();
    bool Taken = false;
    const int Count = Values.Count();
    for (int I = 0; I < Count; ++I) {
      const size_t Index = static_cast<size_t>(I);
      // With hiding on, a value beyond the column definitions has no name and counts as hidden.
      if (GRS.bAliasSymbol && (Index >= Visible.size() || !Visible[Index])) continue;
      if (Taken) {
        Line.append(GRS.sDelimiter);
      } else {
        Line.append(Prefix);
        Taken = true;
      }
      Quoter.Append(Values.Strings(I), Line);
    }
    if (SQL && !Line.empty()) Line.append(u");");
    Out.WriteLine(Line);
    Progress.IncProcessed(1);
    Progress.IncProgress(1);
    if (Progress.Terminated()) break;
  }
}

}  // namespace quarnel
