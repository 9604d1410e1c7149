/*
 * Keeps a string list searchable through two chained hash tables, one over whole strings and one
 * over the name part before the separator. Lookups go through IndexOf or IndexOfName, which
 * rebuild a table whose valid flag is down and then ask it for an index. Edits pass to
 * TStringList, and Changed lowers both flags. Where auto-update allows it, the edit methods note
 * the flags beforehand, patch the tables and raise the flags again. When the list owns its
 * objects, they are freed through PutObject.
 */
#include "collections/VHashedStringList.h"

#include "platform/SysUtils.h"

namespace quarnel {

// ---- TVStringHash ----

TVStringHash::TVStringHash(uint32_t Size) : FBuckets(Size == 0 ? 1 : Size, nullptr) {}

TVStringHash::~TVStringHash() { Clear(); }

// Rotates left by two bits and xors in the next character. "AB" gives 65, then 260 xor 66 = 326,
// which lands in chain 70 of 256. An empty key hashes to 0.
uint32_t TVStringHash::KeyHash(UnicodeStringView Key) const {
  uint32_t H = 0;
  for (const char16_t C : Key) H = ((H << 2) | (H >> 30)) ^ static_cast<uint32_t>(C);
  return H;
}

namespace {
// The rotate-and-xor hash lets keys that differ only in a few trailing digits collide often
// (100,000 numbered keys share about 4,000 values). This one tells them apart cheaply.
uint32_t CheckHash(UnicodeStringView Key) {
  uint32_t H = 2166136261u;
  for (const char16_t C : Key) H = (H ^ C) * 16777619u;
  return H;
}
}  // namespace

TVHashItem** TVStringHash::Find(UnicodeStringView Key) {
  const uint32_t H = KeyHash(Key), C = CheckHash(Key);
  // Holding the link rather than the node lets an absent key come back as the null ending its
  // chain. The text is compared last, once both hashes agree.
  TVHashItem** Link = &FBuckets[H % FBuckets.size()];
  while (*Link && ((*Link)->Hash != H || (*Link)->Check != C || (*Link)->Key != Key)) Link = &(*Link)->Next;
  return Link;
}

void TVStringHash::Add(const UnicodeString& Key, int32_t Value) {
  // Growing must come before the chain is chosen, since it changes the modulus. With 256 chains,
  // the 513th node triggers it.
  if (FNodeCount >= FBuckets.size() * 2) Grow();
  const uint32_t H = KeyHash(Key);
  TVHashItem*& Head = FBuckets[H % FBuckets.size()];
  // The new node takes the old head as its Next, so it hides earlier nodes with an equal key.
  Head = new TVHashItem{Head, Key, Value, H, CheckHash(Key)};
  ++FNodeCount;
}

void TVStringHash::Grow() {
  // Beyond this size the table stays as it is and the chains simply get longer.
  if (FBuckets.size() <= (size_t(1) << 30)) Rehash(FBuckets.size() * 2);
}

// Never shrinks. For N = 1000 and 256 chains it stops at 512, since 512 * 2 already covers 1000.
void TVStringHash::Reserve(size_t N) {
  size_t Size = FBuckets.size();
  while (N > Size * 2 && Size <= (size_t(1) << 30)) Size *= 2;
  if (Size != FBuckets.size()) Rehash(Size);
}

void TVStringHash::Rehash(size_t NewSize) {
  std::vector<TVHashItem*> NewBuckets(NewSize, nullptr);
  // Each entry points at the link where that chain's next node goes. These are addresses inside
  // NewBuckets, which therefore must not be resized during the loop.
  std::vector<TVHashItem**> Tails(NewBuckets.size());
  for (size_t I = 0; I < NewBuckets.size(); ++I) Tails[I] = &NewBuckets[I];
  // Appending at the tails keeps the order of equal keys, which share an old chain.
  for (TVHashItem* Head : FBuckets) {
    while (Head) {
      TVHashItem* Next = Head->Next;
      const size_t B = Head->Hash % NewBuckets.size();
      // Next was saved above; clearing it here ends the new chain even if nothing follows.
      Head->Next = nullptr;
      *Tails[B] = Head;
      Tails[B] = &Head->Next;
      Head = Next;
    }
  }
  FBuckets.swap(NewBuckets);
}

int32_t TVStringHash::ValueOf(UnicodeStringView Key) const {
  // Find returns a writable link and so is not const; here the link is only read.
  const TVHashItem* P = *const_cast<TVStringHash*>(this)->Find(Key);
  return P ? P->Value : -1;
}

bool TVStringHash::Delete(UnicodeStringView Key, int32_t Value) {
  const uint32_t H = KeyHash(Key), C = CheckHash(Key);
  for (TVHashItem** Link = &FBuckets[H % FBuckets.size()]; *Link; Link = &(*Link)->Next) {
    TVHashItem* P = *Link;
    // Value is part of the match because equal keys may stand at several indexes, and just the one
    // for this index must go.
    if (P->Hash == H && P->Check == C && P->Value == Value && P->Key == Key) {
      *Link = P->Next;
      delete P;
      --FNodeCount;
      return true;
    }
  }
  return false;
}

// Closes the gap after a list item is removed: with Value 3, entries 4 and 5 become 3 and 4. It
// visits the whole table, so its cost grows with the list.
void TVStringHash::DecValues(int32_t Value) {
  for (TVHashItem* Head : FBuckets)
    for (TVHashItem* P = Head; P; P = P->Next)
      if (P->Value > Value) --P->Value;
}

void TVStringHash::IncValues(int32_t Value) {
  for (TVHashItem* Head : FBuckets)
    for (TVHashItem* P = Head; P; P = P->Next)
      if (P->Value > Value) ++P->Value;
}

void TVStringHash::Clear() {
  for (TVHashItem*& Head : FBuckets) {
    while (Head) {
      TVHashItem* Next = Head->Next;
      delete Head;
      Head = Next;
    }
  }
  // The chains are now empty but their number stays, so a refill starts at the size already
  // reached.
  FNodeCount = 0;
}

// ---- TVHashedStringList ----

TVHashedStringList::TVHashedStringList(uint32_t BucketsSize) : FBucketsSize(BucketsSize) {}

TVHashedStringList::~TVHashedStringList() {
  OnChange = nullptr;  // no listener should see a list that is half destroyed
  // Must run here, while PutObject still resolves to this class's version that deletes.
  FreeObjects();
}

void TVHashedStringList::FreeObjects() {
  if (!FOwnsObjects) return;
  for (int I = 0; I < Count(); ++I) PutObject(I, nullptr);
}

// Stored and searched keys both pass through here; folding just one side would make lookups miss.
UnicodeString TVHashedStringList::HashKey(UnicodeStringView S) const {
  return CaseSensitive() ? UnicodeString(S) : AnsiUpperCase(S);
}

bool TVHashedStringList::NameKey(UnicodeStringView S, UnicodeString& Key) const {
  const size_t P = SeparatorPos(S);
  // Key is left untouched in this case. A separator in first place is different: it yields an
  // empty name and true.
  if (P == UnicodeString::npos) return false;
  Key = HashKey(S.substr(0, P));
  return true;
}

TVStringHash& TVHashedStringList::EnsureTable(std::unique_ptr<TVStringHash>& Table) {
  if (!Table) Table = std::make_unique<TVStringHash>(FBucketsSize);
  return *Table;
}

void TVHashedStringList::UpdateValueHash() {
  if (FValueHashValid) return;
  if (FValueHash)
    FValueHash->Clear();
  else
    EnsureTable(FValueHash);
  FValueHash->Reserve(static_cast<size_t>(Count()));
  // Ascending order matters: later nodes go to the chain heads, so for "a", "b", "a" a lookup of
  // "a" gives 2.
  for (int I = 0; I < Count(); ++I) FValueHash->Add(HashKey(RawString(I)), I);
  // Set last, so a rebuild cut short by an exception is repeated at the next lookup.
  FValueHashValid = true;
}

void TVHashedStringList::UpdateNameHash() {
  if (FNameHashValid) return;
  if (FNameHash)
    FNameHash->Clear();
  else
    EnsureTable(FNameHash);
  FNameHash->Reserve(static_cast<size_t>(Count()));
  UnicodeString Key;
  for (int I = 0; I < Count(); ++I)
    if (NameKey(RawString(I), Key)) FNameHash->Add(Key, I);
  FNameHashValid = true;
}

void TVHashedStringList::Changed() {
  TStringList::Changed();
  FValueHashValid = false;
  FNameHashValid = false;
}

void TVHashedStringList::InsertItem(int Index, const UnicodeString& S, TObject* AObject) {
  // Must be worked out before the base call changes Count. An insertion further up shifts later
  // indexes, so it is not patched here.
  const bool Append = FAutoUpdateHash && Index == Count();
  const bool ValueValid = FValueHashValid, NameValid = FNameHashValid;
  TStringList::InsertItem(Index, S, AObject);
  if (!Append) return;
  if (ValueValid) {
    EnsureTable(FValueHash).Add(HashKey(S), Index);
    FValueHashValid = true;
  }
  if (NameValid) {
    UnicodeString Key;
    if (NameKey(S, Key)) EnsureTable(FNameHash).Add(Key, Index);
    // Holds also for a line without a separator: it has no entry in the name table, so the table
    // still matches.
    FNameHashValid = true;
  }
}

void TVHashedStringList::Put(int Index, const UnicodeString& S) {
  // A copy, because the old text is still needed to find its hash entries after the base call
  // replaces it.
  const UnicodeString Old = Strings(Index);  // raises for a bad index
  if (Old == S) return;
  const bool ValueValid = FAutoUpdateHash && FValueHashValid;
  const bool NameValid = FAutoUpdateHash && FNameHashValid;
  TStringList::Put(Index, S);
  if (ValueValid) {
    TVStringHash& T = EnsureTable(FValueHash);
    T.Delete(HashKey(Old), Index);
    T.Add(HashKey(S), Index);
    FValueHashValid = true;
  }
  if (NameValid) {
    TVStringHash& T = EnsureTable(FNameHash);
    UnicodeString Key;
    if (NameKey(Old, Key)) T.Delete(Key, Index);
    if (NameKey(S, Key)) T.Add(Key, Index);
    FNameHashValid = true;
  }
}

void TVHashedStringList::PutObject(int Index, TObject* AObject) {
  TObject* Old = Objects(Index);  // raises for a bad index
  // Stored before the old one is freed, so the list never holds a freed pointer.
  TStringList::PutObject(Index, AObject);
  // Storing the same object again must not delete it, hence the comparison.
  if (FOwnsObjects && Old && Old != AObject) delete Old;
}

void TVHashedStringList::Clear() {
  // Needs the items still in place, so it comes before the base call.
  FreeObjects();
  TStringList::Clear();
}

void TVHashedStringList::Delete(int Index) {
  const UnicodeString Old = Strings(Index);  // raises for a bad index
  // Noted before the object is freed: that notification does not touch the strings.
  const bool ValueValid = FAutoUpdateHash && FValueHashValid;
  const bool NameValid = FAutoUpdateHash && FNameHashValid;
  if (FOwnsObjects) PutObject(Index, nullptr);
  TStringList::Delete(Index);
  if (ValueValid) {
    TVStringHash& T = EnsureTable(FValueHash);
    T.Delete(HashKey(Old), Index);
    // Deleting index 2 of "a", "b", "c", "d" removes the entry for "c" and turns the 3 of "d" into
    // 2.
    T.DecValues(Index);
    FValueHashValid = true;
  }
  if (NameValid) {
    TVStringHash& T = EnsureTable(FNameHash);
    UnicodeString Key;
    if (NameKey(Old, Key)) T.Delete(Key, Index);
    // Needed even if the deleted line had no name, since the lines after it still move down.
    T.DecValues(Index);
    FNameHashValid = true;
  }
}

int TVHashedStringList::IndexOf(UnicodeStringView S) {
  UpdateValueHash();
  return FValueHash->ValueOf(HashKey(S));
}

int TVHashedStringList::IndexOfName(UnicodeStringView Name) {
  UpdateNameHash();
  return FNameHash->ValueOf(HashKey(Name));
}

UnicodeString TVHashedStringList::GetValue(UnicodeStringView Name) {
  const int I = IndexOfName(Name);
  if (I < 0) return UnicodeString();
  const UnicodeString& S = RawString(I);
  // Skips the name and separator: for "Host=pc" and "Host" the rest starts at 5, giving "pc". An
  // unknown name and an empty value both return an empty string.
  return Name.size() + 1 > S.size() ? UnicodeString() : S.substr(Name.size() + 1);
}

void TVHashedStringList::SetValue(UnicodeStringView Name, UnicodeStringView Value) {
  const int I = IndexOfName(Name);
  // An empty value removes the line instead of storing a bare "name=".
  if (Value.empty()) {
    if (I >= 0) Delete(I);
    return;
  }
  UnicodeString Line;
  Line.reserve(Name.size() + 1 + Value.size());
  Line.append(Name);
  Line.push_back(NameValueSeparator());
  Line.append(Value);
  if (I < 0)
    Add(Line);
  else
    Put(I, Line);
}

TObject* TVHashedStringList::GetValueObject(UnicodeStringView Name) {
  // Matches the whole string, not the part before a separator.
  const int I = IndexOf(Name);
  return I < 0 ? nullptr : Objects(I);
}

void TVHashedStringList::SetValueObject(UnicodeStringView Name, TObject* AValue) {
  const int I = IndexOf(Name);
  if (!AValue) {
    // A null object removes the string too, not just its object.
    if (I >= 0) Delete(I);
  } else if (I < 0) {
    AddObject(UnicodeString(Name), AValue);
  } else {
    PutObject(I, AValue);
  }
}

}  // namespace quarnel
