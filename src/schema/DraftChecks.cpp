// CHECK expressions and partition bounds as the catalogs write them, read into the values they let
// a column take.
#include <algorithm>
#include <stdexcept>
#include <string>

#include "schema/DraftValues.h"
#include "schema/SchemaDraft.h"

namespace quarnel {

namespace {

// tCast is the "::" of PostgreSQL, and tEnd closes each list that Tokenize completes.
enum class TTok { tIdent, tNumber, tString, tOp, tLParen, tRParen, tLBracket, tRBracket, tComma, tCast, tEnd };

// A default token is the end mark, which is why Tokenize can finish with an empty one. Quoted
// keeps a name such as "and" from being taken for a keyword.
struct TToken {
  TTok Kind = TTok::tEnd;
  UnicodeString Text;
  bool Quoted = false;  // an identifier in double quotes
};

// Code units above 0x7F count as letters, so accented names and both halves of a surrogate pair
// stay within one name.
bool IsIdentStart(char16_t C) { return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || C == u'_' || C > 0x7F; }
bool IsDigit(char16_t C) { return C >= u'0' && C <= u'9'; }

// Splits S into tokens appended to Out. It gives up with false on an unclosed quote or a character
// it has no token for, such as "*" or "/", and the callers then treat the whole text as unread.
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
      // Starts after the opening quote and ends after the closing one: 'it''s' gives the text
      // it's, without its outer quotes.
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
      // The exponent belongs to the number, sign included, so 1e-5 is one token and its "-" is not
      // an operator.
      if (I < S.size() && (S[I] == u'e' || S[I] == u'E')) {
        ++I;
        if (I < S.size() && (S[I] == u'+' || S[I] == u'-')) ++I;
        while (I < S.size() && IsDigit(S[I])) ++I;
      }
      T = {TTok::tNumber, UnicodeString(S.substr(B, I - B))};
    } else if (C == u':' && I + 1 < S.size() && S[I + 1] == u':') {
      // A lone ":" matches no branch and ends in the false below.
      T = {TTok::tCast, u"::"};
      I += 2;
    } else if (C == u'(' || C == u')' || C == u'[' || C == u']' || C == u',') {
      T.Kind = C == u'(' ? TTok::tLParen : C == u')' ? TTok::tRParen : C == u'[' ? TTok::tLBracket
             : C == u']' ? TTok::tRBracket : TTok::tComma;
      T.Text = UnicodeString(1, C);
      ++I;
    } else if (C == u'<' || C == u'>' || C == u'=' || C == u'!' || C == u'-' || C == u'+') {
      const size_t B = I++;
      // Takes a second character only for pairs such as <=, >=, <> and <@. In "x>-5" the ">"
      // therefore stays alone and "-" becomes a token of its own, which Operand joins to the 5.
      if (I < S.size() && (S[I] == u'=' || (C == u'<' && (S[I] == u'>' || S[I] == u'@')))) ++I;
      T = {TTok::tOp, UnicodeString(S.substr(B, I - B))};
      if (T.Text == u"==") T.Text = u"=";
    } else {
      return false;
    }
    Out.push_back(std::move(T));
  }
  // The readers rely on this end mark: Peek returns it for positions past the last token.
  Out.push_back({});
  return true;
}

// One side of a comparison. Text holds the column's name, or the constant without its quotes;
// Number is set just for constants written as numbers.
struct TOperand {
  bool Column = false;
  bool Number = false;
  UnicodeString Text;
};

// Whether a bound's text reads as a number: a number beyond a double's range raises, so that the
// expression is left unread.
bool NumberText(const UnicodeString& S, double& V) {
  const std::string U = Utf16ToUtf8(S);
  size_t End = 0;
  try {
    V = std::stod(U, &End);
  } catch (const std::invalid_argument&) {
    return false;
  }
  // The whole text must have been used: stod reads 12 from "12abc", but End is then 2 of 5
  // characters and the answer is false.
  return End == U.size();
}

// A cursor over the tokens with the parts both grammars share. The methods that return bool may
// leave FP and their output half advanced when they fail, so a caller either gives up or restores
// them itself.
class TTokenReader {
 public:
  explicit TTokenReader(std::vector<TToken> ATokens) : FT(std::move(ATokens)) {}

 protected:
  std::vector<TToken> FT;
  size_t FP = 0;

  // Clamped to the last token, so looking ahead or stepping FP past the end still yields tEnd. The
  // list must hold at least that one token, or the size minus one would wrap around.
  const TToken& Peek(size_t Ahead = 0) const { return FT[std::min(FP + Ahead, FT.size() - 1)]; }
  bool IsWord(const TToken& T, UnicodeStringView W) const { return T.Kind == TTok::tIdent && !T.Quoted && SameText(T.Text, W); }
  // Words that belong to the grammar and so can be neither a column nor part of a type's name.
  // Without this test SkipCast would swallow the AND in "a::integer AND b > 0".
  bool Keyword(const TToken& T) const {
    for (const UnicodeStringView W : {u"AND", u"OR", u"NOT", u"IN", u"BETWEEN", u"IS", u"ANY", u"ARRAY", u"LIKE", u"NULL"})
      if (IsWord(T, W)) return true;
    return false;
  }

  // Steps over casts, also several in a row, since the type does not change the bound's text. In
  // "::character varying(20)[]" it passes the two words, the parenthesis and the brackets in turn.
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

  // A column, or a constant: a number, a string, a typed string (DATE '2030-01-01'), a word such
  // as true or MINVALUE.
  bool Operand(TOperand& O) {
    // The reference stays valid while FP moves, because the token list itself is not changed
    // during reading.
    const TToken& T = Peek();
    if (T.Kind == TTok::tLParen) {
      ++FP;
      // Parentheses may hold a single operand and its casts: "(qty)" is read, while "(a + b)"
      // stops here because "+" is not the closing parenthesis.
      if (!Operand(O) || Peek().Kind != TTok::tRParen) return false;
      ++FP;
    } else if (T.Kind == TTok::tOp && (T.Text == u"-" || T.Text == u"+") && Peek(1).Kind == TTok::tNumber) {
      // The sign is a separate token: "-" and "5" become the text -5, and a "+" is dropped.
      O = {false, true, (T.Text == u"-" ? u"-" : u"") + Peek(1).Text};
      FP += 2;
    } else if (T.Kind == TTok::tNumber) {
      O = {false, true, T.Text};
      ++FP;
    } else if (T.Kind == TTok::tString) {
      O = {false, false, T.Text};
      ++FP;
    } else if (T.Kind == TTok::tIdent && !T.Quoted && Peek(1).Kind == TTok::tString &&
               (IsWord(T, u"DATE") || IsWord(T, u"TIME") || IsWord(T, u"TIMESTAMP") || IsWord(T, u"TIMESTAMPTZ"))) {
      // The type word is dropped: DATE '2030-01-01' leaves 2030-01-01.
      O = {false, false, Peek(1).Text};
      FP += 2;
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

  // Reads constants up to and including Close; the caller has already passed the opening bracket.
  // An empty list fails, because Operand finds no constant before the bracket.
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

  // ARRAY[...] perhaps in parentheses of its own with a cast: ((ARRAY['a'::character varying])::text[])
  bool ArrayList(std::vector<UnicodeString>& Items) {
    // Counts the opening parentheses so that the same number is closed after the array, each
    // perhaps followed by a cast. The example above opens two, then closes one, skips "::text[]"
    // and closes the other.
    int Extra = 0;
    for (; Peek().Kind == TTok::tLParen; ++Extra) ++FP;
    if (!IsWord(Peek(), u"ARRAY") || Peek(1).Kind != TTok::tLBracket) return false;
    FP += 2;
    if (!List(Items, TTok::tRBracket)) return false;
    SkipCast();
    for (; Extra > 0; --Extra) {
      if (Peek().Kind != TTok::tRParen) return false;
      ++FP;
      SkipCast();
    }
    return true;
  }
};

// Recursive descent from Conjunction through Atom to Comparison, which records what it learns in
// FBounds. Bounds are written while reading, so after a failure the list may hold part of the
// expression, and ReadCheck passes a list it can discard.
class TCheckReader : TTokenReader {
 public:
  TCheckReader(std::vector<TToken> ATokens, std::vector<std::pair<UnicodeString, TColumnBounds>>& ABounds)
      : TTokenReader(std::move(ATokens)), FBounds(ABounds) {}
  // Text left over after a good start makes the whole expression unread.
  bool Read() { return Conjunction() && Peek().Kind == TTok::tEnd; }

 private:
  std::vector<std::pair<UnicodeString, TColumnBounds>>& FBounds;

  // Finds or adds the column's entry under its upper-case name, so "Qty" and "qty" share one.
  // Adding an entry may move the others in memory: use the reference before the next call.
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
    // With OR neither side is certain to hold, so no bound may be drawn from "qty > 0 OR price >
    // 0".
    return !IsWord(Peek(), u"OR");
  }

  // An opening parenthesis may start a nested condition or just an operand. The condition is tried
  // first, and the operand reading follows from the saved position.
  bool Atom() {
    if (Peek().Kind == TTok::tLParen) {
      const size_t Save = FP;
      // Entries are appended at the end, so cutting the list back to this size removes those added
      // by the failed try.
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

  static void Check(const TOperand& V) {
    double X;
    if (V.Number) NumberText(V.Text, X);  // raises beyond a double's range
  }
  // Conditions joined by AND narrow each other: the present bound stays where BoundAbove puts it
  // above the new one, so "qty >= 0 AND qty >= 5" ends at 5.
  static void SetLow(TColumnBounds& B, const TOperand& V, bool Exclusive) {
    Check(V);
    if (!B.Low || !BoundAbove(*B.Low, V.Text)) {
      B.Low = V.Text;
      B.LowExclusive = Exclusive;
    }
  }
  static void SetHigh(TColumnBounds& B, const TOperand& V, bool Exclusive) {
    Check(V);
    if (!B.High || BoundAbove(*B.High, V.Text)) {
      B.High = V.Text;
      B.HighExclusive = Exclusive;
    }
  }

  bool Comparison() {
    TOperand L;
    if (!Operand(L)) return false;
    if (IsWord(Peek(), u"IS")) {
      // IS NOT NULL is the one form with IS that is read; IS NULL leaves the expression unread.
      if (!L.Column || !IsWord(Peek(1), u"NOT") || !IsWord(Peek(2), u"NULL")) return false;
      FP += 3;
      BoundsOf(L.Text).NotNull = true;
      return true;
    }
    if (IsWord(Peek(), u"BETWEEN")) {
      ++FP;
      TOperand A, B;
      // The AND of BETWEEN is consumed here, before Conjunction could take it for the start of
      // another condition.
      if (!L.Column || !Operand(A) || !IsWord(Peek(), u"AND")) return false;
      ++FP;
      if (!Operand(B) || A.Column || B.Column) return false;
      TColumnBounds& Bo = BoundsOf(L.Text);
      // BETWEEN includes both of its ends.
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
    // NOT IN, LIKE and a bare column name end here, as none has an operator token after the
    // operand.
    if (Peek().Kind != TTok::tOp) return false;
    UnicodeString Op = Peek().Text;
    ++FP;
    if ((Op == u"=" && IsWord(Peek(), u"ANY")) || Op == u"<@") {
      // PostgreSQL's form of IN: col = ANY (ARRAY['a'::text, 'b'::text]); an array's elements
      // within a list: col <@ ARRAY['a', 'b'].
      if (!L.Column) return false;
      // ANY has a parenthesis of its own around the array, closed again after ArrayList; "<@" has
      // none.
      if (Op == u"=") {
        ++FP;
        if (Peek().Kind != TTok::tLParen) return false;
        ++FP;
      }
      std::vector<UnicodeString> Items;
      if (!ArrayList(Items)) return false;
      if (Op == u"=") {
        if (Peek().Kind != TTok::tRParen) return false;
        ++FP;
      }
      BoundsOf(L.Text).Choices = Items;
      return true;
    }
    TOperand R;
    if (!Operand(R)) return false;
    if (L.Column == R.Column) return false;  // two columns, or two constants
    if (!L.Column) {
      // Puts the column on the left, which turns the operator round: "0 < qty" becomes "qty > 0".
      // Equality reads the same both ways.
      std::swap(L, R);
      if (Op == u"<") Op = u">";
      else if (Op == u">") Op = u"<";
      else if (Op == u"<=") Op = u">=";
      else if (Op == u">=") Op = u"<=";
    }
    TColumnBounds& B = BoundsOf(L.Text);
    if (Op == u"=") {
      // Equality is a list of one permitted value.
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

// Reads a PostgreSQL partition clause: DEFAULT, or FOR VALUES with IN, FROM ... TO or WITH.
class TBoundReader : TTokenReader {
 public:
  explicit TBoundReader(std::vector<TToken> ATokens) : TTokenReader(std::move(ATokens)) {}

  TPartitionBound Read(size_t KeyColumns, TColumnBounds& Values) {
    if (IsWord(Peek(), u"DEFAULT")) return TPartitionBound::pbAny;
    if (!IsWord(Peek(), u"FOR") || !IsWord(Peek(1), u"VALUES")) return TPartitionBound::pbUnread;
    FP += 2;
    // A hash partition depends on a remainder, which neither a range nor a list of values can
    // express.
    if (IsWord(Peek(), u"WITH")) return TPartitionBound::pbAny;
    if (IsWord(Peek(), u"IN") && Peek(1).Kind == TTok::tLParen && KeyColumns == 1) {
      FP += 2;
      std::vector<UnicodeString> Items;
      if (!ReadValues(Items) || Peek().Kind != TTok::tEnd) return TPartitionBound::pbUnread;
      Values.Choices = std::move(Items);
      return TPartitionBound::pbValues;
    }
    std::vector<UnicodeString> From, To;
    if (!IsWord(Peek(), u"FROM") || Peek(1).Kind != TTok::tLParen) return TPartitionBound::pbUnread;
    FP += 2;
    if (!ReadValues(From) || !IsWord(Peek(), u"TO") || Peek(1).Kind != TTok::tLParen) return TPartitionBound::pbUnread;
    FP += 2;
    // NULL adds no item, so "FROM (NULL)" leaves From empty; without this test the first elements
    // below would not exist.
    if (!ReadValues(To) || Peek().Kind != TTok::tEnd || From.empty() || To.empty()) return TPartitionBound::pbUnread;
    // Of a key of several columns only the first is read: strictly between its two bounds, a row
    // is inside whatever the other columns hold.
    const bool Single = KeyColumns == 1;
    if (!SameText(From[0], u"MINVALUE")) {
      Values.Low = From[0];
      // FROM includes its value for a single key column. With FROM (1, 5) TO (3, 2) a row (1, 4)
      // lies outside, so the 1 itself must be left out and 2 remains.
      Values.LowExclusive = !Single;
    }
    if (!SameText(To[0], u"MAXVALUE")) {
      Values.High = To[0];
      Values.HighExclusive = true;
    }
    return TPartitionBound::pbValues;
  }

 private:
  // Constants up to the closing parenthesis: MINVALUE and MAXVALUE as words; a NULL of a list
  // partition holds no value that the draft writes there.
  bool ReadValues(std::vector<UnicodeString>& Items) {
    for (;;) {
      if (IsWord(Peek(), u"MINVALUE") || IsWord(Peek(), u"MAXVALUE")) {
        // Tested before Operand, which would take these words for columns and make the list fail.
        Items.push_back(UpperCase(Peek().Text));
        ++FP;
      } else if (IsWord(Peek(), u"NULL")) {
        ++FP;
      } else {
        TOperand O;
        if (!Operand(O) || O.Column) return false;
        Items.push_back(O.Text);
      }
      if (Peek().Kind == TTok::tComma) {
        ++FP;
        continue;
      }
      if (Peek().Kind != TTok::tRParen) return false;
      ++FP;
      return true;
    }
  }
};

}  // namespace

// All or nothing: Bounds changes only when the whole expression was understood. Found is appended,
// not merged, so a column already in Bounds gets a further entry.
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

// Values is written only with the result pbValues; otherwise the caller's bounds stay as they
// were.
TPartitionBound ReadPartitionBound(UnicodeStringView Bound, size_t KeyColumns, TColumnBounds& Values) {
  std::vector<TToken> Tokens;
  if (KeyColumns == 0 || !Tokenize(Bound, Tokens)) return TPartitionBound::pbUnread;
  TColumnBounds Read;
  TPartitionBound R;
  try {
    R = TBoundReader(std::move(Tokens)).Read(KeyColumns, Read);
  } catch (const std::exception&) {
    return TPartitionBound::pbUnread;
  }
  if (R == TPartitionBound::pbValues) Values = std::move(Read);
  return R;
}

}  // namespace quarnel
