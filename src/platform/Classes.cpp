/*
 * Keeps an ordered list of lines, each with an object pointer beside it, and turns the bytes of a
 * text file into such lines. Added and inserted lines all go through InsertItem; in a sorted list
 * FindSortedPos chooses the place, and Put, InsertObject and Exchange raise an error because a
 * position given by the caller could break the order. An edit of the lines calls LinesChanged
 * first and Changed second, so a handler already sees the list marked as changed. Bulk operations
 * run between BeginUpdate and EndUpdate, which folds their notifications into one.
 */
#include "platform/Classes.h"

#include <algorithm>
#include <atomic>

#include "platform/Streams.h"
#include "platform/SysUtils.h"

namespace quarnel {

// The copy holds the same lines under the same separator, so it can carry the same change stamp.
// OnChange is not copied: the new list notifies nobody until it is given a handler.
TStringList::TStringList(const TStringList& Other)
    : TObject(), FList(Other.FList), FCaseSensitive(Other.FCaseSensitive), FSorted(Other.FSorted),
      FNameValueSeparator(Other.FNameValueSeparator), FChangeStamp(Other.FChangeStamp) {}

uint64_t TStringList::NewChangeStamp() {
  // Each thread takes stamps in blocks from one shared counter: unique everywhere, and no atomic
  // operation for most changes. 0 is never given out, so a reader may use it for "none".
  constexpr uint64_t Block = uint64_t(1) << 16;
  static std::atomic<uint64_t> NextBlock{1};
  // Both start at 0, so a thread's first call finds its block used up and fetches one. The first
  // block handed out is 1..65536, the next 65537..131072.
  thread_local uint64_t Next = 0, End = 0;
  if (Next == End) {
    // Relaxed order is enough: only the uniqueness of the blocks matters, and no other data is
    // published through the counter.
    Next = NextBlock.fetch_add(Block, std::memory_order_relaxed);
    End = Next + Block;
  }
  return Next++;
}

// Unlike the copy constructor, this leaves the target's own sorting and case settings in place, as
// Assign does.
TStringList& TStringList::operator=(const TStringList& Other) {
  if (this != &Other) Assign(Other);
  return *this;
}

void TStringList::RaiseIndexError(int Index) { throw EListError(Format(SListIndexError, {int64_t(Index)})); }

void TStringList::CheckIndex(int Index) const {
  if (Index < 0 || Index >= Count()) RaiseIndexError(Index);
}

void TStringList::Put(int Index, const UnicodeString& S) {
  if (FSorted) throw EListError(SSortedListError);
  CheckIndex(Index);
  FList[static_cast<size_t>(Index)].S = S;
  LinesChanged();
  Changed();
}

// Only the pointer changes and no text, so LinesChanged is not called. A sorted list allows it,
// since objects play no part in the order.
void TStringList::PutObject(int Index, TObject* AObject) {
  CheckIndex(Index);
  FList[static_cast<size_t>(Index)].Obj = AObject;
  Changed();
}

int TStringList::AddObject(const UnicodeString& S, TObject* AObject) {
  const int Index = FSorted ? FindSortedPos(S) : Count();
  InsertItem(Index, S, AObject);
  // The change handler has already run by the time the caller receives this index.
  return Index;
}

void TStringList::InsertObject(int Index, const UnicodeString& S, TObject* AObject) {
  if (FSorted) throw EListError(SSortedListError);
  // Index may equal Count(), which appends; CheckIndex would refuse that position.
  if (Index < 0 || Index > Count()) throw EListError(Format(SListIndexError, {int64_t(Index)}));
  InsertItem(Index, S, AObject);
}

void TStringList::InsertItem(int Index, const UnicodeString& S, TObject* AObject) {
  FList.insert(FList.begin() + Index, TItem{S, AObject});
  LinesChanged();
  Changed();
}

void TStringList::Delete(int Index) {
  CheckIndex(Index);
  // This drops the object pointer with the line; the object itself is not freed here.
  FList.erase(FList.begin() + Index);
  LinesChanged();
  Changed();
}

void TStringList::Clear() {
  if (FList.empty()) return;
  FList.clear();
  LinesChanged();
  Changed();
}

void TStringList::Exchange(int Index1, int Index2) {
  if (FSorted) throw EListError(SSortedListError);
  CheckIndex(Index1);
  CheckIndex(Index2);
  std::swap(FList[static_cast<size_t>(Index1)], FList[static_cast<size_t>(Index2)]);
  LinesChanged();
  Changed();
}

void TStringList::Move(int CurIndex, int NewIndex) {
  if (CurIndex == NewIndex) return;
  CheckIndex(CurIndex);
  CheckIndex(NewIndex);
  TItem Item = std::move(FList[static_cast<size_t>(CurIndex)]);
  FList.erase(FList.begin() + CurIndex);
  // NewIndex counts in the list after the removal, so the line ends up exactly there: Move(0, 2)
  // on A B C D leaves B C A D.
  FList.insert(FList.begin() + NewIndex, std::move(Item));
  LinesChanged();
  Changed();
}

void TStringList::AddStrings(const TStringList& Strings) {
  BeginUpdate();
  for (int I = 0; I < Strings.Count(); ++I) AddObject(Strings.FList[static_cast<size_t>(I)].S, Strings.FList[static_cast<size_t>(I)].Obj);
  EndUpdate();
}

void TStringList::Assign(const TStringList& Source) {
  if (this == &Source) return;
  BeginUpdate();
  Clear();
  if (FNameValueSeparator != Source.FNameValueSeparator) {
    FNameValueSeparator = Source.FNameValueSeparator;
    LinesChanged();
  }
  // Lines are added one by one, so a sorted target places them by its own comparison, whatever
  // order the source had.
  AddStrings(Source);
  EndUpdate();
}

bool TStringList::SameString(UnicodeStringView A, UnicodeStringView B) const {
  return FCaseSensitive ? A == B : AnsiSameText(A, B);
}

int TStringList::IndexOf(UnicodeStringView S) {
  for (int I = 0; I < Count(); ++I)
    if (SameString(FList[static_cast<size_t>(I)].S, S)) return I;
  return -1;
}

int TStringList::IndexOfName(UnicodeStringView Name) {
  for (int I = 0; I < Count(); ++I) {
    const UnicodeString& S = FList[static_cast<size_t>(I)].S;
    const size_t P = SeparatorPos(S);
    if (P != UnicodeString::npos && SameString(UnicodeStringView(S).substr(0, P), Name)) return I;
  }
  return -1;
}

UnicodeString TStringList::Names(int Index) const {
  const UnicodeString& S = Strings(Index);
  const size_t P = SeparatorPos(S);
  return P == UnicodeString::npos ? UnicodeString() : S.substr(0, P);
}

UnicodeString TStringList::ValueFromIndex(int Index) const {
  const UnicodeString& S = Strings(Index);
  const size_t P = SeparatorPos(S);
  return P == UnicodeString::npos ? UnicodeString() : S.substr(P + 1);
}

UnicodeString TStringList::GetValue(UnicodeStringView Name) {
  const int I = IndexOfName(Name);
  return I < 0 ? UnicodeString() : ValueFromIndex(I);
}

void TStringList::SetValue(UnicodeStringView Name, UnicodeStringView Value) {
  const int I = IndexOfName(Name);
  // An empty value removes the name's line, and adds nothing when the name is absent.
  if (Value.empty()) {
    if (I >= 0) Delete(I);
    return;
  }
  UnicodeString Line(Name);
  Line.push_back(FNameValueSeparator);
  Line.append(Value);
  if (I < 0)
    Add(Line);
  else
    Put(I, Line);
}

UnicodeString TStringList::Text() const {
  UnicodeString R;
  for (const auto& Item : FList) {
    R += Item.S;
    R += u"\r\n";
  }
  return R;
}

void TStringList::SetText(UnicodeStringView Text) {
  BeginUpdate();
  Clear();
  ForEachTextLine(Text, [this](UnicodeStringView Line) { Add(UnicodeString(Line)); });
  EndUpdate();
}

void TStringList::SetCaseSensitive(bool Value) {
  if (FCaseSensitive == Value) return;
  FCaseSensitive = Value;
  // The order depends on the comparison, so a sorted list must be sorted again or the binary
  // search in FindSortedPos would go astray.
  if (FSorted) Sort();
  Changed();
}

void TStringList::SetNameValueSeparator(char16_t Value) {
  if (FNameValueSeparator == Value) return;
  FNameValueSeparator = Value;
  LinesChanged();
  Changed();
}

int TStringList::CompareStrings(UnicodeStringView A, UnicodeStringView B) const {
  if (FCaseSensitive) return A.compare(B);
  const UnicodeString UA = AnsiUpperCase(A), UB = AnsiUpperCase(B);
  return UA.compare(UB);
}

// Finds the position after the last line not greater than S, so equal lines keep the order they
// were added in. For b in a, b, b, c: Mid 2 moves Lo to 3, Mid 3 moves Hi to 3, and the result is
// 3.
int TStringList::FindSortedPos(UnicodeStringView S) const {
  int Lo = 0, Hi = Count();
  while (Lo < Hi) {
    const int Mid = (Lo + Hi) / 2;
    if (CompareStrings(FList[static_cast<size_t>(Mid)].S, S) <= 0)
      Lo = Mid + 1;
    else
      Hi = Mid;
  }
  return Lo;
}

void TStringList::Sort() {
  std::stable_sort(FList.begin(), FList.end(),
                   [this](const TItem& A, const TItem& B) { return CompareStrings(A.S, B.S) < 0; });
  LinesChanged();
  Changed();
}

void TStringList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  if (Value) Sort();
  FSorted = Value;
}

void TStringList::EndUpdate() {
  // Only the outermost EndUpdate notifies, and it does so even if nothing was edited; a call
  // without a matching BeginUpdate does nothing.
  if (FUpdateCount > 0 && --FUpdateCount == 0) Changed();
}

void TStringList::Changed() {
  if (FUpdateCount == 0 && OnChange) OnChange(this);
}

UnicodeString DecodeTextFileBytes(std::string_view Bytes) {
  const auto B = [&](size_t I) { return static_cast<unsigned char>(Bytes[I]); };
  if (Bytes.size() >= 3 && B(0) == 0xEF && B(1) == 0xBB && B(2) == 0xBF) return Utf8ToUtf16(Bytes.substr(3));
  const bool LE = Bytes.size() >= 2 && B(0) == 0xFF && B(1) == 0xFE;
  const bool BE = Bytes.size() >= 2 && B(0) == 0xFE && B(1) == 0xFF;
  if (LE || BE) {
    UnicodeString R;
    R.reserve((Bytes.size() - 2) / 2);
    // A last odd byte is dropped. The bytes 41 00 after FF FE, or 00 41 after FE FF, both give
    // 0x0041.
    for (size_t I = 2; I + 1 < Bytes.size(); I += 2)
      R.push_back(static_cast<char16_t>(LE ? (B(I) | (B(I + 1) << 8)) : ((B(I) << 8) | B(I + 1))));
    return R;
  }
  return DefaultCodePageToUtf16(Bytes);
}

void TStringList::LoadFromText(UnicodeStringView Text) { SetText(Text); }

void TStringList::LoadFromFile(const UnicodeString& FileName) {
  const std::string Bytes = ReadFileBytes(FileName);
  SetText(DecodeTextFileBytes(Bytes));
}

void TStringList::SaveToFile(const UnicodeString& FileName) const {
  std::string Bytes;
  for (const auto& Item : FList) {
    AppendUtf16ToUtf8(Item.S, Bytes);
    Bytes += "\r\n";
  }
  // The file is created only after all lines are converted, so a failure during conversion leaves
  // an existing file as it was.
  TFileStream F(FileName, fmCreate);
  F.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

}  // namespace quarnel
