#include "schema/SchemaDraft.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>

#include "schema/SchemaKeys.h"

namespace quarnel {

namespace {

// ---- CHECK expressions

enum class TTok { tIdent, tNumber, tString, tOp, tLParen, tRParen, tLBracket, tRBracket, tComma, tCast, tEnd };

struct TToken {
  TTok Kind = TTok::tEnd;
  UnicodeString Text;
  bool Quoted = false;  // an identifier in double quotes
};

bool IsIdentStart(char16_t C) { return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || C == u'_' || C > 0x7F; }
bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

bool Tokenize(UnicodeStringView S, std::vector<TToken>& Out) {
  size_t I = 0;
  while (I < S.size()) {
    const char16_t C = S[I];
    if (C == u' ' || C == u'\t' || C == u'\r' || C == u'\n') {
      ++I;
      continue;
    }
    TToken T;
    if (IsIdentStart(C)) {
      const size_t B = I;
      while (I < S.size() && (IsIdentStart(S[I]) || IsDigit(S[I]) || S[I] == u'$')) ++I;
      T = {TTok::tIdent, UnicodeString(S.substr(B, I - B))};
    } else if (C == u'"' || C == u'`' || C == u'\'') {
      // A quoted name or a string: the quote doubled stands for itself.
      UnicodeString V;
      for (++I;; ++I) {
        if (I >= S.size()) return false;
        if (S[I] == C) {
          if (I + 1 < S.size() && S[I + 1] == C) {
            V += C;
            ++I;
            continue;
          }
          ++I;
          break;
        }
        V += S[I];
      }
      T = C == u'\'' ? TToken{TTok::tString, V} : TToken{TTok::tIdent, V, true};
    } else if (IsDigit(C) || (C == u'.' && I + 1 < S.size() && IsDigit(S[I + 1]))) {
      const size_t B = I;
      while (I < S.size() && (IsDigit(S[I]) || S[I] == u'.')) ++I;
      if (I < S.size() && (S[I] == u'e' || S[I] == u'E')) {
        ++I;
        if (I < S.size() && (S[I] == u'+' || S[I] == u'-')) ++I;
        while (I < S.size() && IsDigit(S[I])) ++I;
      }
      T = {TTok::tNumber, UnicodeString(S.substr(B, I - B))};
    } else if (C == u':' && I + 1 < S.size() && S[I + 1] == u':') {
      T = {TTok::tCast, u"::"};
      I += 2;
    } else if (C == u'(' || C == u')' || C == u'[' || C == u']' || C == u',') {
      T.Kind = C == u'(' ? TTok::tLParen : C == u')' ? TTok::tRParen : C == u'[' ? TTok::tLBracket
             : C == u']' ? TTok::tRBracket : TTok::tComma;
      T.Text = UnicodeString(1, C);
      ++I;
    } else if (C == u'<' || C == u'>' || C == u'=' || C == u'!' || C == u'-' || C == u'+') {
      const size_t B = I++;
      if (I < S.size() && (S[I] == u'=' || (C == u'<' && S[I] == u'>'))) ++I;
      T = {TTok::tOp, UnicodeString(S.substr(B, I - B))};
      if (T.Text == u"==") T.Text = u"=";
    } else {
      return false;
    }
    Out.push_back(std::move(T));
  }
  Out.push_back({});
  return true;
}

struct TOperand {
  bool Column = false;
  bool Number = false;
  UnicodeString Text;
};

class TCheckReader {
 public:
  TCheckReader(std::vector<TToken> ATokens, std::vector<std::pair<UnicodeString, TColumnBounds>>& ABounds)
      : FT(std::move(ATokens)), FBounds(ABounds) {}
  bool Read() { return Conjunction() && Peek().Kind == TTok::tEnd; }

 private:
  std::vector<TToken> FT;
  size_t FP = 0;
  std::vector<std::pair<UnicodeString, TColumnBounds>>& FBounds;

  const TToken& Peek(size_t Ahead = 0) const { return FT[std::min(FP + Ahead, FT.size() - 1)]; }
  bool IsWord(const TToken& T, UnicodeStringView W) const { return T.Kind == TTok::tIdent && !T.Quoted && SameText(T.Text, W); }
  bool Keyword(const TToken& T) const {
    for (const UnicodeStringView W : {u"AND", u"OR", u"NOT", u"IN", u"BETWEEN", u"IS", u"ANY", u"ARRAY", u"LIKE"})
      if (IsWord(T, W)) return true;
    return false;
  }

  TColumnBounds& BoundsOf(const UnicodeString& Column) {
    const UnicodeString Key = AnsiUpperCase(Column);
    for (auto& [Name, B] : FBounds)
      if (Name == Key) return B;
    return FBounds.emplace_back(Key, TColumnBounds()).second;
  }

  bool Conjunction() {
    if (!Atom()) return false;
    while (IsWord(Peek(), u"AND")) {
      ++FP;
      if (!Atom()) return false;
    }
    return !IsWord(Peek(), u"OR");
  }

  bool Atom() {
    if (Peek().Kind == TTok::tLParen) {
      const size_t Save = FP;
      const size_t Marks = FBounds.size();
      ++FP;
      if (Conjunction() && Peek().Kind == TTok::tRParen) {
        ++FP;
        return true;
      }
      FP = Save;  // a parenthesised operand: "(qty)::numeric >= 0"
      FBounds.resize(Marks);
    }
    return Comparison();
  }

  void SkipCast() {
    while (Peek().Kind == TTok::tCast) {
      ++FP;
      while (Peek().Kind == TTok::tIdent && !Keyword(Peek())) ++FP;
      if (Peek().Kind == TTok::tLParen) {
        while (Peek().Kind != TTok::tRParen && Peek().Kind != TTok::tEnd) ++FP;
        ++FP;
      }
      if (Peek().Kind == TTok::tLBracket && Peek(1).Kind == TTok::tRBracket) FP += 2;
    }
  }

  bool Operand(TOperand& O) {
    const TToken& T = Peek();
    if (T.Kind == TTok::tLParen) {
      ++FP;
      if (!Operand(O) || Peek().Kind != TTok::tRParen) return false;
      ++FP;
    } else if (T.Kind == TTok::tOp && (T.Text == u"-" || T.Text == u"+") && Peek(1).Kind == TTok::tNumber) {
      O = {false, true, (T.Text == u"-" ? u"-" : u"") + Peek(1).Text};
      FP += 2;
    } else if (T.Kind == TTok::tNumber) {
      O = {false, true, T.Text};
      ++FP;
    } else if (T.Kind == TTok::tString) {
      O = {false, false, T.Text};
      ++FP;
    } else if (T.Kind == TTok::tIdent && !Keyword(T)) {
      O = {true, false, T.Text};
      ++FP;
      if (Peek().Kind == TTok::tLParen) return false;  // a function
    } else {
      return false;
    }
    SkipCast();
    return true;
  }

  bool List(std::vector<UnicodeString>& Items, TTok Close) {
    for (;;) {
      TOperand O;
      if (!Operand(O) || O.Column) return false;
      Items.push_back(O.Text);
      if (Peek().Kind == TTok::tComma) {
        ++FP;
        continue;
      }
      if (Peek().Kind != Close) return false;
      ++FP;
      return true;
    }
  }

  static void SetLow(TColumnBounds& B, const TOperand& V, bool Exclusive) {
    if (!V.Number) return;
    // Read now, so that a number beyond a double's range makes the check unread.
    const double X = std::stod(Utf16ToUtf8(V.Text));
    if (!B.Low || X >= std::stod(Utf16ToUtf8(*B.Low))) {
      B.Low = V.Text;
      B.LowExclusive = Exclusive;
    }
  }
  static void SetHigh(TColumnBounds& B, const TOperand& V, bool Exclusive) {
    if (!V.Number) return;
    // Read now, so that a number beyond a double's range makes the check unread.
    const double X = std::stod(Utf16ToUtf8(V.Text));
    if (!B.High || X <= std::stod(Utf16ToUtf8(*B.High))) {
      B.High = V.Text;
      B.HighExclusive = Exclusive;
    }
  }

  bool Comparison() {
    TOperand L;
    if (!Operand(L)) return false;
    if (IsWord(Peek(), u"BETWEEN")) {
      ++FP;
      TOperand A, B;
      if (!L.Column || !Operand(A) || !IsWord(Peek(), u"AND")) return false;
      ++FP;
      if (!Operand(B) || A.Column || B.Column) return false;
      TColumnBounds& Bo = BoundsOf(L.Text);
      SetLow(Bo, A, false);
      SetHigh(Bo, B, false);
      return true;
    }
    if (IsWord(Peek(), u"IN")) {
      ++FP;
      if (!L.Column || Peek().Kind != TTok::tLParen) return false;
      ++FP;
      std::vector<UnicodeString> Items;
      if (!List(Items, TTok::tRParen)) return false;
      BoundsOf(L.Text).Choices = Items;
      return true;
    }
    if (Peek().Kind != TTok::tOp) return false;
    UnicodeString Op = Peek().Text;
    ++FP;
    if (Op == u"=" && IsWord(Peek(), u"ANY")) {
      // PostgreSQL's form of IN: col = ANY (ARRAY['a'::text, 'b'::text]), the array perhaps in
      // parentheses of its own with a cast: ((ARRAY['a'::character varying])::text[])
      ++FP;
      if (!L.Column || Peek().Kind != TTok::tLParen) return false;
      ++FP;
      int Extra = 0;
      for (; Peek().Kind == TTok::tLParen; ++Extra) ++FP;
      if (!IsWord(Peek(), u"ARRAY") || Peek(1).Kind != TTok::tLBracket) return false;
      FP += 2;
      std::vector<UnicodeString> Items;
      if (!List(Items, TTok::tRBracket)) return false;
      SkipCast();
      for (; Extra > 0; --Extra) {
        if (Peek().Kind != TTok::tRParen) return false;
        ++FP;
        SkipCast();
      }
      if (Peek().Kind != TTok::tRParen) return false;
      ++FP;
      BoundsOf(L.Text).Choices = Items;
      return true;
    }
    TOperand R;
    if (!Operand(R)) return false;
    if (L.Column == R.Column) return false;  // two columns, or two constants
    if (!L.Column) {
      std::swap(L, R);
      if (Op == u"<") Op = u">";
      else if (Op == u">") Op = u"<";
      else if (Op == u"<=") Op = u">=";
      else if (Op == u">=") Op = u"<=";
    }
    TColumnBounds& B = BoundsOf(L.Text);
    if (Op == u"=") {
      B.Choices = std::vector<UnicodeString>{R.Text};
    } else if (Op == u">" || Op == u">=") {
      SetLow(B, R, Op == u">");
    } else if (Op == u"<" || Op == u"<=") {
      SetHigh(B, R, Op == u"<");
    } else {
      return false;  // <>, != and the like say little of the values
    }
    return true;
  }
};

// ---- types

enum class TClass { cInteger, cDecimal, cReal, cText, cDate, cTime, cDateTime, cBool, cUuid };

struct TTypeInfo {
  TClass Class = TClass::cText;
  int64_t Length = -1;  // text: the most characters
  int Precision = -1, Scale = -1;
  int64_t Min = INT32_MIN, Max = INT32_MAX;  // integers
};

TTypeInfo TypeOf(const UnicodeString& Declared, TDraftDialect Dialect) {
  TTypeInfo T;
  const std::string S = Utf16ToUtf8(LowerCase(Declared));
  const size_t Paren = S.find('(');
  const std::string Base = S.substr(0, Paren);
  std::vector<int64_t> Args;
  if (Paren != std::string::npos) {
    size_t I = Paren + 1;
    while (I < S.size()) {
      size_t End = 0;
      try {
        Args.push_back(std::stoll(S.substr(I), &End));
      } catch (...) {
        break;
      }
      I += End;
      while (I < S.size() && (S[I] == ',' || S[I] == ' ')) ++I;
      if (I < S.size() && S[I] == ')') break;
    }
  }
  const auto Has = [&](const char* W) { return Base.find(W) != std::string::npos; };
  if (Has("int") || Has("serial")) {
    T.Class = TClass::cInteger;
    if (Has("tiny")) {
      T.Min = -128, T.Max = 127;
    } else if (Has("small") || Base == "int2" || Has("smallserial")) {
      T.Min = -32768, T.Max = 32767;
    } else if (Has("big") || Base == "int8" || (Dialect == ddSQLite && Base.find("integer") != std::string::npos)) {
      T.Min = INT64_MIN, T.Max = INT64_MAX;
    }
  } else if (Has("numeric") || Has("decimal")) {
    T.Class = TClass::cDecimal;
    T.Precision = Args.size() > 0 ? static_cast<int>(Args[0]) : -1;
    T.Scale = Args.size() > 1 ? static_cast<int>(Args[1]) : (Args.size() == 1 ? 0 : 2);
  } else if (Has("real") || Has("double") || Has("float")) {
    T.Class = TClass::cReal;
  } else if (Has("timestamp") || Has("datetime")) {
    T.Class = TClass::cDateTime;
  } else if (Has("date")) {
    T.Class = TClass::cDate;
  } else if (Has("time")) {
    T.Class = TClass::cTime;
  } else if (Has("bool")) {
    T.Class = TClass::cBool;
  } else if (Has("uuid")) {
    T.Class = TClass::cUuid;
  } else {
    T.Class = TClass::cText;
    if ((Has("char") || Has("varchar") || Has("text") || Has("clob")) && !Args.empty()) T.Length = Args[0];
  }
  return T;
}

// ---- patterns

// Text that the pattern language gives as it stands.
UnicodeString Literal(UnicodeStringView S) {
  UnicodeString R;
  for (const char16_t C : S) {
    if (UnicodeStringView(u"\\.()[]{}|?%").find(C) != UnicodeStringView::npos) R += u'\\';
    R += C;
  }
  return R;
}

UnicodeString Num(int64_t V) { return Format(u"%d", {V}); }

// A decimal number's text with Places digits after the point, moved by Step units of the last
// place (an exclusive bound).
UnicodeString Decimal(double V, int Places) {
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%.*f", Places, V);
  return Utf8ToUtf16(Buf);
}

UnicodeString Squeeze(const UnicodeString& Name) {
  UnicodeString R;
  for (const char16_t C : LowerCase(Name))
    if (C >= u'a' && C <= u'z') R += C;
  return R;
}

bool Contains(const UnicodeString& S, UnicodeStringView W) { return S.find(W) != UnicodeString::npos; }

constexpr char16_t EmailPattern[] = u"[a-z]{5,10}\\.[a-z]{3,8}@example\\.(com|org|net)";
constexpr char16_t PhonePattern[] = u"\\+1 [2-9][0-9]{2} [0-9]{3} [0-9]{4}";
constexpr char16_t CityPattern[] =
    u"(Berlin|Paris|Madrid|Rome|Lisbon|Vienna|Prague|Warsaw|Dublin|Oslo|Tokyo|Toronto|Chicago|Lima|Sydney)";
constexpr char16_t CountryPattern[] =
    u"(Germany|France|Spain|Italy|Portugal|Austria|Poland|Ireland|Norway|Japan|Canada|Peru|Australia)";
constexpr char16_t CountryCodePattern[] = u"(DE|FR|ES|IT|PT|AT|PL|IE|NO|JP|CA|PE|AU)";
constexpr char16_t FirstTag[] = u"%FIRST%";
constexpr char16_t LastTag[] = u"%LAST%";

// Values for a column whose name says what it holds; empty when it says nothing, or the type
// has no room for them. Rotates receives the ready lists a pattern uses.
UnicodeString NamedPattern(const UnicodeString& Name, const TTypeInfo& T, std::set<UnicodeString>& Rotates) {
  if (T.Class != TClass::cText) return {};
  const UnicodeString N = Squeeze(Name);
  const auto Fits = [&](int64_t Longest) { return T.Length < 0 || T.Length >= Longest; };
  if ((Contains(N, u"email") || N == u"mail") && Fits(31)) return EmailPattern;
  if ((Contains(N, u"phone") || Contains(N, u"mobile") || N == u"tel" || N == u"fax") && Fits(15)) return PhonePattern;
  if ((Contains(N, u"firstname") || Contains(N, u"givenname") || Contains(N, u"forename")) && Fits(15)) {
    Rotates.insert(u"%FIRST%=<given-names>");
    return FirstTag;
  }
  if ((Contains(N, u"lastname") || Contains(N, u"surname") || Contains(N, u"familyname")) && Fits(15)) {
    Rotates.insert(u"%LAST%=<family-names>");
    return LastTag;
  }
  if ((N == u"name" || N == u"fullname" || N == u"customername" || N == u"contactname" || N == u"personname" ||
       N == u"employeename") && Fits(31)) {
    Rotates.insert(u"%FIRST%=<given-names>");
    Rotates.insert(u"%LAST%=<family-names>");
    return UnicodeString(FirstTag) + u" " + LastTag;
  }
  if ((Contains(N, u"city") || N == u"town") && Fits(7)) return CityPattern;
  if (Contains(N, u"country")) {
    if (Fits(9)) return CountryPattern;
    if (Fits(2)) return CountryCodePattern;
  }
  return {};
}

// Letters within a length.
UnicodeString TextPattern(int64_t Length) {
  if (Length == 1) return u"[A-Z]";
  const int64_t Most = Length < 0 ? 11 : std::min<int64_t>(Length - 1, 11);
  return u"[A-Z][a-z]{" + Num(std::min<int64_t>(2, Most)) + u"," + Num(Most) + u"}";
}

UnicodeString IntPattern(const TTypeInfo& T, const TColumnBounds* B) {
  int64_t Lo = std::max<int64_t>(T.Min, 1), Hi = std::min<int64_t>(T.Max, 1000);
  bool HaveLo = false, HaveHi = false;
  if (B && B->Low) {
    const double V = std::stod(Utf16ToUtf8(*B->Low));
    const double L = B->LowExclusive ? std::floor(V) + 1 : std::ceil(V);
    Lo = static_cast<int64_t>(std::clamp(L, -9.0e18, 9.0e18));
    HaveLo = true;
  }
  if (B && B->High) {
    const double V = std::stod(Utf16ToUtf8(*B->High));
    const double H = B->HighExclusive ? std::ceil(V) - 1 : std::floor(V);
    Hi = static_cast<int64_t>(std::clamp(H, -9.0e18, 9.0e18));
    HaveHi = true;
  }
  if (HaveLo && !HaveHi) Hi = Lo <= T.Max - 1000 ? Lo + 1000 : T.Max;
  if (HaveHi && !HaveLo) Lo = Hi >= 1001 ? 1 : Hi >= T.Min + 1000 ? Hi - 1000 : T.Min;
  Lo = std::max(Lo, T.Min);
  Hi = std::min(Hi, T.Max);
  return u"%%INT:" + Num(Lo) + u"," + Num(std::max(Lo, Hi)) + u"%%";
}

UnicodeString DecimalPattern(const TTypeInfo& T, const TColumnBounds* B) {
  const int Places = std::clamp(T.Class == TClass::cReal ? 2 : T.Scale, 0, 18);
  const double Unit = std::pow(10.0, -Places);
  // The largest value the precision holds, and a plain range within it.
  const double Top = T.Precision > 0 ? std::pow(10.0, std::min(T.Precision - Places, 15)) - Unit : 1e15;
  double Lo = 0, Hi = std::min(Top, 1000.0);
  if (B && B->Low) Lo = std::stod(Utf16ToUtf8(*B->Low)) + (B->LowExclusive ? Unit : 0);
  if (B && B->High) Hi = std::stod(Utf16ToUtf8(*B->High)) - (B->HighExclusive ? Unit : 0);
  if (B && B->Low && !B->High) Hi = std::min(Top, Lo + 1000);
  if (B && B->High && !B->Low) Lo = std::max(-Top, std::min(0.0, Hi - 1000));
  Lo = std::max(Lo, -Top);
  Hi = std::min(Hi, Top);
  if (Hi < Lo) Hi = Lo;
  return u"%%DECIMAL:" + Decimal(Lo, Places) + u"," + Decimal(Hi, Places) + u"," + Num(Places) + u"%%";
}

// A value of the type, within the CHECK's bounds and choices.
UnicodeString ValuePattern(const UnicodeString& Name, const TTypeInfo& T, const TColumnBounds* B,
                           TDraftDialect Dialect, std::set<UnicodeString>& Rotates) {
  if (B && B->Choices && !B->Choices->empty()) {
    UnicodeString P = u"(";
    for (size_t I = 0; I < B->Choices->size(); ++I) P += (I ? u"|" : u"") + Literal((*B->Choices)[I]);
    return P + u")";
  }
  switch (T.Class) {
    case TClass::cInteger: return IntPattern(T, B);
    case TClass::cDecimal:
    case TClass::cReal: return DecimalPattern(T, B);
    case TClass::cDate: return u"%%DATE:2020-01-01,2025-12-31%%";
    case TClass::cTime: return u"%%TIME:00:00:00,23:59:59%%";
    case TClass::cDateTime: return u"%%DATETIME:2020-01-01 00:00:00,2025-12-31 23:59:59%%";
    case TClass::cBool: return Dialect == ddPostgres ? u"(true|false)" : u"[01]";
    case TClass::cUuid: return u"%%UUID%%";
    case TClass::cText: break;
  }
  const UnicodeString Named = NamedPattern(Name, T, Rotates);
  return Named.empty() ? TextPattern(T.Length) : Named;
}

// A value that follows from the row number: whole numbers count the rows, anything else is a
// unique text of the type.
UnicodeString KeyPattern(const UnicodeString& Name, const TTypeInfo& T, const TColumnBounds* B) {
  switch (T.Class) {
    case TClass::cInteger:
    case TClass::cDecimal:
      if (B && B->Low) {
        const double V = std::stod(Utf16ToUtf8(*B->Low));
        const int64_t First = static_cast<int64_t>(B->LowExclusive ? std::floor(V) + 1 : std::ceil(V));
        if (First != 1) return u"%%ROW:" + Num(First) + u",1%%";
      }
      return u"%%ROW%%";
    case TClass::cUuid:
      return u"%%UNIQUE%%[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";
    default: break;
  }
  const UnicodeString N = Squeeze(Name);
  if (T.Class == TClass::cText && (Contains(N, u"email") || N == u"mail") && (T.Length < 0 || T.Length >= 31))
    return UnicodeString(u"%%UNIQUE%%") + EmailPattern;
  const int64_t Length = T.Class == TClass::cText && T.Length > 0 ? std::min<int64_t>(T.Length, 12) : 12;
  return u"%%UNIQUE%%[A-Z0-9]{" + Num(Length) + u"}";
}

bool IsRowForm(const UnicodeString& Pattern) { return Pattern.rfind(u"%%ROW", 0) == 0; }
bool IsUniqueForm(const UnicodeString& Pattern) { return Pattern.rfind(u"%%UNIQUE%%", 0) == 0; }

}  // namespace

bool ReadCheck(UnicodeStringView Expression, std::vector<std::pair<UnicodeString, TColumnBounds>>& Bounds) {
  std::vector<TToken> Tokens;
  if (!Tokenize(Expression, Tokens)) return false;
  std::vector<std::pair<UnicodeString, TColumnBounds>> Found;
  try {
    if (!TCheckReader(std::move(Tokens), Found).Read()) return false;
  } catch (const std::exception&) {
    return false;  // a number beyond a double's range
  }
  Bounds.insert(Bounds.end(), Found.begin(), Found.end());
  return true;
}

TSchema DraftSchema(const std::vector<TDraftTable>& Tables, TDraftDialect Dialect, int64_t Rows) {
  const size_t Count = Tables.size();
  const auto IndexOf = [&](UnicodeStringView Name) {
    for (size_t I = 0; I < Count; ++I)
      if (AnsiSameText(Tables[I].Name, Name)) return I;
    return Count;
  };
  // Parents before children, so that a key's pattern is known before its references.
  std::vector<size_t> Order;
  {
    std::vector<bool> Placed(Count, false);
    while (Order.size() < Count) {
      bool Progress = false;
      for (size_t T = 0; T < Count; ++T) {
        if (Placed[T]) continue;
        const bool Ready = std::all_of(Tables[T].ForeignKeys.begin(), Tables[T].ForeignKeys.end(), [&](const auto& F) {
          const size_t P = IndexOf(F.Parent);
          return P == Count || P == T || Placed[P];
        });
        if (!Ready) continue;
        Placed[T] = Progress = true;
        Order.push_back(T);
      }
      if (!Progress)  // a cycle: the rest in the catalog's order
        for (size_t T = 0; T < Count; ++T)
          if (!Placed[T]) {
            Placed[T] = true;
            Order.push_back(T);
            break;
          }
    }
  }

  TSchema Schema;
  Schema.Tables.resize(Count);
  // Each table's pattern per column (upper-case name) once drafted.
  std::vector<std::map<UnicodeString, UnicodeString>> Drafted(Count);
  std::vector<int64_t> RowsOf(Count, Rows);
  for (const size_t TI : Order) {
    const TDraftTable& D = Tables[TI];
    TSchemaTable& Out = Schema.Tables[TI];
    Out.Name = D.Name;
    std::vector<std::pair<UnicodeString, TColumnBounds>> Bounds;
    for (const UnicodeString& C : D.Checks)
      if (!ReadCheck(C, Bounds)) Out.Notes.push_back(u"CHECK (" + C + u") is not read: mind it when editing");
    const auto BoundsOf = [&](const UnicodeString& Column) -> const TColumnBounds* {
      const UnicodeString Key = AnsiUpperCase(Column);
      for (const auto& [Name, B] : Bounds)
        if (Name == Key) return &B;
      return nullptr;
    };
    const auto Same = [](const UnicodeString& A, const UnicodeString& B) { return AnsiSameText(A, B); };
    const auto ForeignKeyOf = [&](const UnicodeString& Column) -> const TDraftForeignKey* {
      for (const TDraftForeignKey& F : D.ForeignKeys)
        if (F.Columns.size() == 1 && Same(F.Columns[0], Column)) return &F;
      return nullptr;
    };
    const auto TypeOfColumn = [&](const UnicodeString& Column) {
      for (const TDraftColumn& C : D.Columns)
        if (Same(C.Name, Column)) return TypeOf(C.Type, Dialect);
      return TTypeInfo();
    };
    // The parent's key column that a single-column foreign key refers to, and its pattern.
    const auto ParentKey = [&](const TDraftForeignKey& F, size_t& Parent, UnicodeString& Column) -> const UnicodeString* {
      Parent = IndexOf(F.Parent);
      if (Parent == Count) return nullptr;
      Column = F.ParentColumns.empty() ? (Tables[Parent].PrimaryKey.size() == 1 ? Tables[Parent].PrimaryKey[0] : u"")
                                       : F.ParentColumns[0];
      const auto It = Drafted[Parent].find(AnsiUpperCase(Column));
      if (It == Drafted[Parent].end()) return nullptr;
      for (const TDraftColumn& C : Tables[Parent].Columns)
        if (Same(C.Name, Column)) Column = C.Name;
      return &It->second;
    };

    // The key columns: a single primary key or unique column, and for each key of several columns
    // the one part that follows the row number.
    std::map<UnicodeString, UnicodeString> Keys;  // upper-case column -> pattern
    std::vector<std::vector<UnicodeString>> KeySets = D.Uniques;
    if (!D.PrimaryKey.empty()) KeySets.insert(KeySets.begin(), D.PrimaryKey);
    for (const auto& Set : KeySets) {
      if (Set.size() != 1) continue;
      if (ForeignKeyOf(Set[0])) continue;  // below: a key that refers to its parent's
      Keys[AnsiUpperCase(Set[0])] = KeyPattern(Set[0], TypeOfColumn(Set[0]), BoundsOf(Set[0]));
    }
    for (const auto& Set : KeySets) {
      const bool Done = std::any_of(Set.begin(), Set.end(), [&](const UnicodeString& C) { return Keys.count(AnsiUpperCase(C)) > 0; });
      if (Done) continue;
      // Its combinations never repeat when one part never does: the first part that refers to
      // no other table follows the row number.
      const auto Free = std::find_if(Set.begin(), Set.end(), [&](const UnicodeString& C) { return !ForeignKeyOf(C); });
      if (Free != Set.end()) {
        Keys[AnsiUpperCase(*Free)] = KeyPattern(*Free, TypeOfColumn(*Free), BoundsOf(*Free));
        continue;
      }
      // Every part refers to another table: the last one takes its parent's key of the same row
      // number, which exists while this table has no more rows than that parent.
      size_t Parent;
      UnicodeString ParentColumn;
      const UnicodeString* P = ParentKey(*ForeignKeyOf(Set.back()), Parent, ParentColumn);
      if (P && (IsRowForm(*P) || IsUniqueForm(*P))) {
        // A row form gives the same values in both tables; a unique column's are the parent's own.
        Keys[AnsiUpperCase(Set.back())] =
            IsRowForm(*P) ? *P : u"%%REF:" + Tables[Parent].Name + u"." + ParentColumn + u",same%%";
        RowsOf[TI] = std::min(RowsOf[TI], RowsOf[Parent]);
      } else {
        UnicodeString Names;
        for (const UnicodeString& C : Set) Names += (Names.empty() ? u"" : u", ") + C;
        Out.Notes.push_back(u"the key (" + Names + u") may repeat: its parts are all drawn references");
      }
    }

    std::set<UnicodeString> Rotates;
    for (const TDraftColumn& C : D.Columns) {
      const UnicodeString Upper = AnsiUpperCase(C.Name);
      const TTypeInfo T = TypeOf(C.Type, Dialect);
      UnicodeString Pattern;
      bool Nullable = !C.NotNull;
      if (const auto K = Keys.find(Upper); K != Keys.end()) {
        Pattern = K->second;
        Nullable = false;
      } else if (const TDraftForeignKey* F = ForeignKeyOf(C.Name)) {
        size_t Parent;
        UnicodeString ParentColumn;
        const UnicodeString* P = ParentKey(*F, Parent, ParentColumn);
        const bool IsKey = std::any_of(KeySets.begin(), KeySets.end(), [&](const auto& S) {
          return S.size() == 1 && AnsiSameText(S[0], C.Name);
        });
        // A key that refers to a row form or a unique column is among the keys above.
        if (P) {
          Pattern = u"%%REF:" + Tables[Parent].Name + u"." + ParentColumn + u"%%";
          if (IsKey) Out.Notes.push_back(C.Name + u" is a key and a drawn reference: its values may repeat");
        } else {
          Pattern = ValuePattern(C.Name, T, BoundsOf(C.Name), Dialect, Rotates);
          Out.Notes.push_back(C.Name + u" refers to " + F->Parent + u", whose key is not drafted: its values may not be keys there");
        }
        if (Nullable) Pattern = u"%%NULL:10%%" + Pattern;
        Nullable = false;
      } else {
        Pattern = ValuePattern(C.Name, T, BoundsOf(C.Name), Dialect, Rotates);
      }
      if (Nullable) Pattern = u"%%NULL:5%%" + Pattern;
      Out.Columns.Add(C.Name + u"=" + Pattern);
      Drafted[TI][Upper] = Pattern;
    }
    for (const TDraftForeignKey& F : D.ForeignKeys)
      if (F.Columns.size() > 1) {
        UnicodeString Names;
        for (const UnicodeString& C : F.Columns) Names += (Names.empty() ? u"" : u", ") + C;
        Out.Notes.push_back(u"the foreign key (" + Names + u") to " + F.Parent + u" is not drafted: its values may not be keys there");
      }
    for (const UnicodeString& R : Rotates) Out.Rotates.Add(R);
  }
  for (size_t I = 0; I < Count; ++I) Schema.Tables[I].Rows = Num(RowsOf[I]);
  // Written parents first.
  TSchema Ordered;
  for (const size_t I : Order) Ordered.Tables.push_back(Schema.Tables[I]);
  return Ordered;
}

}  // namespace quarnel
