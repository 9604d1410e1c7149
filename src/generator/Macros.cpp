// The macro tags: their definitions in the order they are put in, and their patterns put into
// a column's pattern or drawn into a text; the remembered group values of a template.
#include "generator/ColumnTags.h"
#include "generator/PatternEngine.h"

namespace quarnel {

namespace {

constexpr size_t npos = UnicodeString::npos;

}  // namespace

void TQuarnel::SetMacroses(const TStrings& AMacroses) {
  FMacroses->Clear();
  for (int I = 0; I < AMacroses.Count(); ++I) {
    const UnicodeString& Line = AMacroses[I];
    const UnicodeStringView Name = ColumnLineName(Line);
    if (Name.empty()) continue;
    // Before the first entry that uses it, so that its tags there are replaced afterwards.
    const int Count = FMacroses->Count();
    int At = Count;
    for (int K = 0; K < Count; ++K) {
      if (PosText(Name, ColumnLineValue((*FMacroses)[K])) != npos) {
        At = K;
        break;
      }
    }
    FMacroses->Insert(At, Line);
  }
}

void TQuarnel::ProcessMacroses(UnicodeString& S) {
  for (int I = FMacroses->Count() - 1; I >= 0; --I) {
    const UnicodeString& Line = (*FMacroses)[I];
    const UnicodeStringView Name = ColumnLineName(Line);
    if (Name.empty()) continue;
    const UnicodeStringView Pattern = ColumnLineValue(Line);
    ReplaceTag(S, Name, FScratch, [&](UnicodeString& Out) {
      Out += u'(';
      Out += Pattern;
      Out += u')';
    });
  }
}

void TQuarnel::ProcessMacroses(TRunContext& Ctx, UnicodeString& S) {
  for (int I = FMacroses->Count() - 1; I >= 0; --I) {
    const UnicodeString& Line = (*FMacroses)[I];
    const UnicodeStringView Name = ColumnLineName(Line);
    if (Name.empty()) continue;
    const UnicodeString Pattern(ColumnLineValue(Line));
    ReplaceTag(S, Name, FScratch, [&](UnicodeString& Out) { Out += GeneratePattern(Ctx, Pattern); });
  }
}

void TQuarnel::ProcessGroups(TRunContext& Ctx, UnicodeString& S) {
  UnicodeString Out;
  size_t From = 0;
  for (;;) {
    const size_t Open = PosText(u"%!", S, From);
    if (Open == npos) break;
    const size_t Close = PosText(u"!%", S, Open + 2);
    if (Close == npos) break;
    const UnicodeString Name = S.substr(Open + 2, Close - Open - 2);
    UnicodeString Value;
    const int I = FGroupValues->IndexOfName(Name);
    if (I < 0) {
      Value = u"%" + Name + u"%";
      ProcessMacroses(Ctx, Value);
      ProcessRotates(Value, FRotateRegExp);
      FGroupValues->Add(Name + u"=" + Value);
    } else {
      Value = FGroupValues->ValueFromIndex(I);
    }
    Out.append(S, From, Open - From);
    Out += Value;
    From = Close + 2;
  }
  if (From == 0) return;
  Out.append(S, From, npos);
  S = std::move(Out);
}

void TQuarnel::StartGroup() { FGroupValues->Clear(); }

}  // namespace quarnel
