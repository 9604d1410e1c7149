/*
 * Turns one line of delimited text into position and length records over a single reusable buffer.
 * ParseLine copies the line into that buffer, then walks it once, compacting each value towards
 * the front and ending it with a NUL. If the quoting turns out to be broken, Fallback restores the
 * whole line as one column. The accessors read the records left by the last parse, so they follow
 * a ParseLine call, and QuotedCopy puts quotes back around a value on request.
 */
#include "textio/uCSVParser.h"

#include <algorithm>
#include <cstring>

#include "platform/SysUtils.h"

namespace quarnel {

int CharPos(char16_t C, UnicodeStringView S) {
  for (size_t I = 0; I < S.size(); ++I)
    if (S[I] == C) return static_cast<int>(I);
  return -1;
}

UnicodeString QuotedCopy(UnicodeStringView S, int Start, int Count, char16_t QuoteChar, bool QuoteEmpty,
                         char16_t EscapeChar) {
  const int Size = static_cast<int>(S.size());
  if (QuoteChar == 0) {
    // A negative Start moves to 0 but Count is not shortened: Start -2 and Count 3 on "abcd" give
    // "abc".
    const int From = std::max(Start, 0);
    if (From >= Size || Count <= 0) return UnicodeString();
    return UnicodeString(S.substr(static_cast<size_t>(From), static_cast<size_t>(std::min(Count, Size - From))));
  }
  if (Start < 0 || Start >= Size || Count <= 0) return QuoteEmpty ? UnicodeString(2, QuoteChar) : UnicodeString();
  const UnicodeStringView Part = S.substr(static_cast<size_t>(Start), static_cast<size_t>(std::min(Count, Size - Start)));
  UnicodeString Result;
  Result.reserve(Part.size() + 2);
  Result.push_back(QuoteChar);
  for (const char16_t C : Part) {
    // With the quote as its own escape character, a"b comes out as "a""b".
    if (EscapeChar != 0 && (C == QuoteChar || C == EscapeChar)) Result.push_back(EscapeChar);
    Result.push_back(C);
  }
  Result.push_back(QuoteChar);
  return Result;
}

TCSVParser::TCSVParser(int AMaxColumns)
    : FMaxColumns(std::max(AMaxColumns, 1)), FColumns(static_cast<size_t>(FMaxColumns)) {}

void TCSVParser::Clear(bool ResetDelimiter) {
  FColumnCount = 0;
  FDataString.clear();  // keeps its storage for the next line
  if (ResetDelimiter) FDelimiter = 0;
}

// Relies on ParseLine having grown the buffer to at least S.size() + 1. The text is copied again
// because unquoting may already have overwritten part of it, and columns recorded so far are
// dropped.
int TCSVParser::Fallback(UnicodeStringView S) {
  std::copy(S.begin(), S.end(), FDataString.begin());
  FDataString[S.size()] = 0;
  FColumns[0] = TCSVColumn{0, static_cast<int32_t>(S.size())};
  FColumnCount = 1;
  return 1;
}

int TCSVParser::ParseLine(UnicodeStringView S, bool UpdateDelimiter) {
  FColumnCount = 0;
  // A view into our own buffer would be overwritten while it is read.
  UnicodeString Own;
  if (!S.empty() && S.data() >= FDataString.data() && S.data() < FDataString.data() + FDataString.size()) {
    Own.assign(S);
    S = Own;
  }
  const size_t Len = S.size();
  // Only grows, so after a shorter line the tail still holds old characters; the extra unit is for
  // the closing NUL.
  if (FDataString.size() < Len + 1) FDataString.resize(Len + 1);
  std::copy(S.begin(), S.end(), FDataString.begin());
  FDataString[Len] = 0;
  if (Len == 0) return 0;

  char16_t* const B = FDataString.data();
  const bool Trim = FTrimColumns;
  const char16_t Quote = FQuoteChar;
  // Works on a local copy, so without UpdateDelimiter a detected delimiter serves this line only.
  char16_t Delim = FDelimiter;
  auto Detect = [&](char16_t C) {
    if (Delim == 0 && C != 0 && CharPos(C, FDelimiters) >= 0) {
      Delim = C;
      if (UpdateDelimiter) FDelimiter = C;
    }
  };

  // The write position W never passes the read position R: a value is never longer than its
  // source, and the NUL after it takes the place of the delimiter (or of the NUL after the line).
  size_t R = 0, W = 0;
  int Count = 0;
  // Each pass yields one column. For "a""b",c the first value is compacted to a"b at 0 with its
  // NUL at 3, and c moves from 7 to 4, giving records {0,3} and {4,1}. A line ending in a
  // delimiter takes one more pass and yields an empty last column.
  for (;;) {
    const size_t Start = W;
    bool AtEnd = false;
    bool Quoted = false;
    if (Trim)
      while (R < Len && B[R] == u' ') ++R;
    if (R >= Len) {
      AtEnd = true;
    } else if (Quote != 0 && B[R] == Quote) {
      Quoted = true;
      ++R;
      for (;;) {
        if (R >= Len) return Fallback(S);  // the quote is never closed
        const char16_t C = B[R];
        if (C == Quote) {
          if (R + 1 < Len && B[R + 1] == Quote) {
            B[W++] = Quote;
            R += 2;
            continue;
          }
          ++R;
          break;
        }
        B[W++] = C;
        ++R;
      }
      if (Trim)
        while (R < Len && B[R] == u' ') ++R;
      if (R >= Len) {
        AtEnd = true;
      } else {
        Detect(B[R]);
        if (Delim == 0 || B[R] != Delim) return Fallback(S);  // text after the closing quote
        ++R;
      }
    } else if (Delim != 0) {
      size_t E = R;
      while (E < Len && B[E] != Delim) ++E;
      // Source and target can overlap once earlier quotes or spaces were dropped, hence memmove.
      if (W != R) std::memmove(B + W, B + R, (E - R) * sizeof(char16_t));
      W += E - R;
      if (E < Len) {
        R = E + 1;
      } else {
        R = Len;
        AtEnd = true;
      }
    } else {
      // No delimiter is known yet, so every character is tested as a candidate while it is copied.
      for (;;) {
        const char16_t C = B[R];
        Detect(C);
        if (Delim != 0 && C == Delim) {
          ++R;
          break;
        }
        B[W++] = C;
        if (++R >= Len) {
          AtEnd = true;
          break;
        }
      }
    }
    // Spaces at the end of an unquoted value; a quoted value keeps what was inside its quotes.
    if (Trim && !Quoted)
      while (W > Start && B[W - 1] == u' ') --W;
    B[W] = 0;
    // Columns beyond the limit are still parsed and counted, just not recorded.
    if (Count < FMaxColumns) {
      FColumns[static_cast<size_t>(Count)] = TCSVColumn{static_cast<int32_t>(Start), static_cast<int32_t>(W - Start)};
      ++FColumnCount;
    }
    ++Count;
    ++W;
    if (AtEnd) return Count;
  }
}

void TCSVParser::CheckIndex(int Index) const {
  // Compares with FColumnCount, not the array size, since later slots may hold records of earlier
  // lines.
  if (Index < 0 || Index >= FColumnCount) throw EListError(Format(SListIndexError, {int64_t(Index)}));
}

const TCSVColumn& TCSVParser::Column(int Index) const {
  CheckIndex(Index);
  return FColumns[static_cast<size_t>(Index)];
}

UnicodeStringView TCSVParser::ColumnView(int Index) const {
  const TCSVColumn& C = Column(Index);
  return UnicodeStringView(FDataString.data() + C.Pos, static_cast<size_t>(C.Length));
}

UnicodeString TCSVParser::GetColumnValue(int Index) const { return UnicodeString(ColumnView(Index)); }

UnicodeString TCSVParser::GetQuotedColumnValue(int Index, char16_t QChar, bool QuoteEmpty) const {
  const TCSVColumn& C = Column(Index);
  return QuotedCopy(FDataString, C.Pos, C.Length, QChar, QuoteEmpty, QChar);
}

UnicodeString TCSVParser::GetQuotedColumnValue(int Index) const {
  return GetQuotedColumnValue(Index, FQuoteChar, FQuoteEmptyColumn);
}

}  // namespace quarnel
