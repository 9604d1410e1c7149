// The rotate lists: their lines loaded and shuffled, handed out where their tags stand, and how
// many of them a row takes.
#include <numeric>

#include "generator/ColumnTags.h"
#include "generator/ReadyLists.h"

namespace quarnel {

namespace {

constexpr size_t npos = UnicodeString::npos;

}  // namespace

// ---- TRotateList ----

TRotateList::TRotateList(UnicodeString AName) : FName(std::move(AName)), FList(std::make_shared<TStringList>()) {}

void TRotateList::LoadFromFile(const UnicodeString& FileName, TDraws& Shuffle) {
  FList = std::make_shared<TStringList>();
  FCurrent = 0;
  TStringList Lines;
  Lines.LoadFromFile(FileName);
  LoadFromStrings(Lines, Shuffle);
}

void TRotateList::LoadFromStrings(const TStringList& Lines, TDraws& Shuffle) {
  auto List = std::make_shared<TStringList>();
  FList = List;
  FCurrent = 0;
  const int32_t N = Lines.Count();
  std::vector<int32_t> Index(static_cast<size_t>(N));
  std::iota(Index.begin(), Index.end(), 0);
  for (int32_t J = 0; J < N; ++J) {
    const int32_t R = J + Shuffle.Random(N - J);
    List->Add(Lines[Index[static_cast<size_t>(R)]]);
    Index[static_cast<size_t>(R)] = Index[static_cast<size_t>(J)];
  }
}

void TRotateList::SetUsed(int64_t Used) {
  const int32_t N = FList->Count();
  FCurrent = N > 0 ? static_cast<int32_t>(Used % N) : 0;
}

const UnicodeString& TRotateList::NextLine() {
  static const UnicodeString Empty;
  if (FCurrent >= FList->Count()) FCurrent = 0;
  if (FCurrent < FList->Count()) return (*FList)[FCurrent++];
  return Empty;
}

void TQuarnel::LoadRotates(const TStrings& ARotates, TDraws& Shuffle) {
  // Rotate lines in values keep a column's tags from being read when it is compiled.
  ResetColumnCache();
  FRotates.clear();
  for (int I = 0; I < ARotates.Count(); ++I) {
    const UnicodeString& Line = ARotates[I];
    const UnicodeStringView Name = ColumnLineName(Line);
    if (Name.empty()) continue;
    FRotates.push_back(std::make_unique<TRotateList>(UnicodeString(Name)));
    FRotates.back()->LoadFromFile(RotateFileName(UnicodeString(ColumnLineValue(Line))), Shuffle);
  }
}

namespace {

// Whether Line, put into a value anywhere, can take no part in a place of Name (letter case
// ignored): Name is not in it, it is not in Name, and neither its start nor its end can meet a
// part of Name that the text beside it completes. An empty line joins its neighbours.
bool LineKeepsClearOf(UnicodeStringView Line, UnicodeStringView Name) {
  if (Line.empty() || PosText(Name, Line) != npos || PosText(Line, Name) != npos) return false;
  const auto Same = [](UnicodeStringView A, UnicodeStringView B) {
    for (size_t I = 0; I < A.size(); ++I)
      if (UpCaseTable[A[I]] != UpCaseTable[B[I]]) return false;
    return true;
  };
  for (size_t K = 1; K < Name.size() && K <= Line.size(); ++K)
    if (Same(Line.substr(Line.size() - K), Name.substr(0, K)) || Same(Line.substr(0, K), Name.substr(Name.size() - K)))
      return false;
  return true;
}

// Whether no value of the drawn tag can take part in a place of Name: none of a WEIGHTED list's
// texts can, and no other tag can make a character of it.
bool DrawKeepsClearOf(const TTagArgs& A, UnicodeStringView Name) {
  if (A.Kind == TTagKind::tkNull) return true;
  if (A.Kind == TTagKind::tkWeighted) {
    for (const UnicodeString& T : A.Texts)
      if (!LineKeepsClearOf(T, Name)) return false;
    return true;
  }
  for (const char16_t C : Name) {
    const char16_t U = UpCaseTable[C];
    if (TagCanProduce(A, U) || (U >= u'A' && U <= u'Z' && TagCanProduce(A, static_cast<char16_t>(U + 32)))) return false;
  }
  return true;
}

// In a column whose pattern draws: whether Name can be in no value, though a "%" can. The
// pattern's own text can make no character of it, no value tag's value can take part in it, and
// the text as written (check tags, text tags) holds it nowhere, also where the pattern between two
// such pieces makes nothing.
bool NoTagFormsIn(const TScannedTags& Scan, UnicodeStringView Name) {
  const TCompiledPattern Bare(AssemblePattern(Scan, [](size_t) { return u'\uFFFF'; }, u'\uFFFF'));
  for (const char16_t C : Name) {
    const char16_t U = UpCaseTable[C];
    if (Bare.CanProduce(U) || (U >= u'A' && U <= u'Z' && Bare.CanProduce(static_cast<char16_t>(U + 32)))) return false;
  }
  for (const TTagArgs& A : Scan.Draws)
    if (!DrawKeepsClearOf(A, Name)) return false;
  std::vector<UnicodeStringView> Literals;
  for (const TScannedTags::TPiece& Piece : Scan.Pieces)
    if (Piece.Kind == TScannedTags::TPiece::pkLiteral) Literals.push_back(Piece.Text);
  UnicodeString Joined;
  for (size_t I = 0; I < Literals.size(); ++I) {
    Joined.clear();
    for (size_t J = I; J < Literals.size(); ++J) {
      Joined += Literals[J];
      if (PosText(Name, Joined) != npos) return false;
    }
  }
  return true;
}

}  // namespace

bool TQuarnel::RotateUsePerRow(const TStrings& AColumns, std::vector<int64_t>& PerRow) const {
  PerRow.assign(FRotates.size(), 0);
  if (FRotates.empty()) return true;
  // A character in no tag stands for every inserted line and every drawn value, so that counting
  // finds exactly the tags a row would find whatever lines and values it got, provided (checked
  // below) none of them can take part in a later tag.
  constexpr char16_t Stand = u'\uFFFF';
  const UnicodeString Placeholder = FRotateRegExp ? UnicodeString(u"(\uFFFF)") : UnicodeString(1, Stand);
  UnicodeString Text, Buf;
  for (int I = 0; I < AColumns.Count(); ++I) {
    const UnicodeString Pattern(ColumnLineValue(AColumns[I]));
    TScannedTags Scan;
    bool Nullable = false;
    if (FRotateRegExp) {
      Text = Pattern;  // the tags are searched in the pattern itself
    } else {
      // The tags are searched in the value: known only when the value is always the same text
      // but for its value tags' values, or when no tag can be in it. A unique value takes no
      // rotate line at all.
      bool HasTags = false;
      try {
        HasTags = FPredefinedMacroses && ScanValueTags(Pattern, Scan, FKeySources.get());
      } catch (const EColumnError&) {
        return false;  // a column that cannot run: the check before the run reports it
      }
      // Nor does a computed one: its value is made from others, after the rotate lines.
      if (Scan.Unique || !Scan.Computed.empty()) continue;
      const TCompiledPattern Program(HasTags ? AssemblePattern(Scan, [](size_t) { return Stand; }) : Pattern);
      if (Program.MakesDraws()) {
        // No tag can be in the value, or the rows would differ.
        const auto CanProduce = [&](char16_t C) {
          if (Program.CanProduce(C)) return true;
          for (const TTagArgs& A : Scan.Draws)
            if (TagCanProduce(A, C)) return true;
          return false;
        };
        for (const auto& List : FRotates) {
          if (List->Name().empty()) continue;
          // Tags are found whatever the letter case: every code that matches the first one counts.
          const char16_t First = UpCaseTable[List->Name()[0]];
          bool Starts = false;
          for (uint32_t C = 0; C <= 0xFFFF && !Starts; ++C)
            Starts = UpCaseTable[C] == First && CanProduce(static_cast<char16_t>(C));
          if (Starts && !(HasTags && NoTagFormsIn(Scan, List->Name()))) return false;
        }
        continue;
      }
      Text.clear();
      TRunContext NoDraws;  // the text is the same whatever the draws
      Program.Generate(NoDraws, Text);
      for (const TTagArgs& A : Scan.Draws) Nullable = Nullable || A.Kind == TTagKind::tkNull;
    }
    // The lists in their order, as ProcessRotates takes them; Inserted: the lists whose lines
    // are now in the text.
    std::vector<const TRotateList*> Inserted;
    int64_t InColumn = 0;
    for (size_t K = 0; K < FRotates.size(); ++K) {
      const TRotateList& List = *FRotates[K];
      const UnicodeStringView Name = List.Name();
      if (Name.empty()) continue;
      for (const TTagArgs& A : Scan.Draws)
        if (!DrawKeepsClearOf(A, Name)) return false;
      for (const TRotateList* Earlier : Inserted) {
        for (int L = 0; L < Earlier->Lines().Count(); ++L) {
          const UnicodeString& Line = Earlier->Lines()[L];
          // A pattern's lines sit between parentheses, which keep a tag without them from
          // reaching across; in a value a line must keep clear of the tag on its own.
          const bool Clear = FRotateRegExp ? PosText(Name, Line) == npos : LineKeepsClearOf(Line, Name);
          if (!Clear) return false;
        }
        if (FRotateRegExp && Name.find_first_of(u"()") != UnicodeStringView::npos) return false;
      }
      int64_t Found = 0;
      ReplaceTag(Text, Name, Buf, [&](UnicodeString& Out) {
        Out += Placeholder;
        ++Found;
      });
      PerRow[K] += Found;
      InColumn += Found;
      if (Found > 0) Inserted.push_back(&List);
    }
    // A NULL value takes no line where its text would have.
    if (Nullable && InColumn > 0) return false;
  }
  return true;
}

void TQuarnel::ProcessRotates(UnicodeString& S, bool ARegExp) {
  if (S.empty()) return;
  for (const auto& List : FRotates) {
    if (List->Name().empty()) continue;
    ReplaceTag(S, List->Name(), FScratch, [&](UnicodeString& Out) {
      if (ARegExp) Out += u'(';
      Out += List->NextLine();
      if (ARegExp) Out += u')';
    });
  }
}

}  // namespace quarnel
