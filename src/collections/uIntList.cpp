/*
 * Stores 32-bit integers in a vector whose length is the capacity, while FCount tells how many
 * leading slots are in use. Additions end in InsertAt, which grows the storage when it is full. In
 * sorted mode Add and Find use the shared binary search, and turning the mode on sorts the values
 * first. Saving and loading go through explicit bytes, so the format does not depend on the
 * machine's byte order.
 */
#include "collections/uIntList.h"

#include <algorithm>
#include <climits>

namespace quarnel {

namespace {
[[noreturn]] void IndexError(int32_t Index) { throw EIntListError(Format(SListIndexError, {int64_t(Index)})); }
}  // namespace

void TIntList::CheckIndex(int32_t Index) const {
  // Slots from FCount up to the capacity exist in the vector but count as out of range.
  if (Index < 0 || Index >= FCount) IndexError(Index);
}

void TIntList::SetCapacity(int32_t NewCapacity) {
  if (NewCapacity < FCount) throw EIntListError(Format(SListCapacityError, {int64_t(NewCapacity)}));
  if (NewCapacity == FCapacity) return;
  FList.resize(static_cast<size_t>(NewCapacity), 0);
  // Shrinking a vector's length does not give memory back, so this asks for it.
  if (NewCapacity < FCapacity) FList.shrink_to_fit();
  FCapacity = NewCapacity;
}

void TIntList::Grow() {
  // From empty the capacity runs 4, 8, 12, 28, 44, 60, 76, 95: small fixed steps first, then a
  // quarter at a time.
  int64_t Delta = FCapacity > 64 ? FCapacity / 4 : FCapacity > 8 ? 16 : 4;
  const int64_t NewCapacity = std::min<int64_t>(int64_t(FCapacity) + Delta, INT32_MAX);
  // Reached when the capacity is already INT32_MAX and the cap above left no room.
  if (NewCapacity <= FCapacity) throw EIntListError(Format(SListCapacityError, {NewCapacity + 1}));
  SetCapacity(static_cast<int32_t>(NewCapacity));
}

// Does not check Index; callers must pass 0 to FCount.
void TIntList::InsertAt(int32_t Index, int32_t Value) {
  if (FCount == FCapacity) Grow();
  // Copies from the end because the ranges overlap; going forward would overwrite values not yet
  // moved.
  std::copy_backward(FList.begin() + Index, FList.begin() + FCount, FList.begin() + FCount + 1);
  FList[static_cast<size_t>(Index)] = Value;
  ++FCount;
}

int32_t TIntList::GetValue(int32_t Index) const {
  CheckIndex(Index);
  return FList[static_cast<size_t>(Index)];
}

void TIntList::SetValue(int32_t Index, int32_t Value) {
  CheckIndex(Index);
  FList[static_cast<size_t>(Index)] = Value;
}

void TIntList::IncValue(int32_t Index, int32_t N) {
  CheckIndex(Index);
  int32_t& V = FList[static_cast<size_t>(Index)];
  // Goes through unsigned because signed overflow is undefined; INT32_MAX plus 1 becomes
  // INT32_MIN.
  V = static_cast<int32_t>(static_cast<uint32_t>(V) + static_cast<uint32_t>(N));
}

void TIntList::DecValue(int32_t Index, int32_t N) {
  CheckIndex(Index);
  int32_t& V = FList[static_cast<size_t>(Index)];
  V = static_cast<int32_t>(static_cast<uint32_t>(V) - static_cast<uint32_t>(N));
}

int32_t TIntList::Add(int32_t Value) {
  // The first value needs no search. With NoDuplicates set, the result can be -1.
  if (FSorted && FCount > 0) return AddSorted(Value, FNoDuplicates);
  InsertAt(FCount, Value);
  return FCount - 1;
}

int32_t TIntList::AddSorted(int32_t Value, bool Unique) {
  bool Met;
  // Any place beside an equal value keeps the order, so the search may stop early. Adding 5 to 5,
  // 5, 5 inserts at index 1.
  const int32_t At = SearchSorted(Value, true, Met);
  if (Met && Unique) return -1;
  InsertAt(At, Value);
  return At;
}

void TIntList::Insert(int32_t Index, int32_t Value) {
  // A free choice of position could break the order that the binary search relies on.
  if (FSorted) throw EIntListError(SSortedListError);
  if (Index < 0 || Index > FCount) IndexError(Index);
  InsertAt(Index, Value);
}

void TIntList::Delete(int32_t Index) {
  CheckIndex(Index);
  std::copy(FList.begin() + Index + 1, FList.begin() + FCount, FList.begin() + Index);
  --FCount;
}

void TIntList::Clear() {
  if (FCount == 0) return;
  // Must precede SetCapacity, which refuses a capacity below the count.
  FCount = 0;
  SetCapacity(0);
}

void TIntList::Exchange(int32_t Index1, int32_t Index2) {
  CheckIndex(Index1);
  CheckIndex(Index2);
  if (Index1 == Index2) return;
  std::swap(FList[static_cast<size_t>(Index1)], FList[static_cast<size_t>(Index2)]);
  if (OnExchangeItems) OnExchangeItems(Index1, Index2);
}

int32_t TIntList::IndexOf(int32_t Value) const {
  for (int32_t I = 0; I < FCount; ++I)
    if (FList[static_cast<size_t>(I)] == Value) return I;
  return -1;
}

// Both ways return the lowest matching index, or -1.
int32_t TIntList::Find(int32_t Value) const { return FSorted ? FindSorted(Value) : IndexOf(Value); }

// Needs ascending values but does not check the Sorted flag.
int32_t TIntList::FindSorted(int32_t Value) const {
  bool Met;
  const int32_t At = SearchSorted(Value, false, Met);
  return Met ? At : -1;
}

int32_t TIntList::SearchSorted(int32_t Value, bool StopAtEqual, bool& Met) const {
  int32_t Lo = 0, Hi = FCount - 1;
  Met = false;
  while (Lo <= Hi) {
    // The sum is taken in 64 bits so that it cannot overflow on a very long list.
    const int32_t Mid = static_cast<int32_t>((int64_t(Lo) + Hi) / 2);
    const int32_t V = FList[static_cast<size_t>(Mid)];
    if (Value > V) {
      Lo = Mid + 1;
    } else {
      // Moves left even on an equal value, which leads to the lowest one. In 2, 4, 4, 7 a search
      // for 4 meets index 1, then index 0, and ends with Lo = 1; a search for 5 ends with Lo = 3
      // and Met false.
      Hi = Mid - 1;
      if (V == Value) {
        Met = true;
        if (StopAtEqual) return Mid;
      }
    }
  }
  return Lo;
}

// Middle pivot tracked by index, Hoare-style partition. Of the two parts, the smaller is sorted
// by recursion and the larger by the loop, so the stack stays logarithmic even on inputs that
// defeat the middle pivot; the parts themselves are the same as recursing on the left always.
void TIntList::QuickSort(int32_t L, int32_t R) {
  int32_t* A = FList.data();
  while (L < R) {
    int32_t I = L, J = R;
    int32_t P = static_cast<int32_t>((int64_t(L) + R) / 2);
    do {
      while (A[I] < A[P]) ++I;
      while (A[J] > A[P]) --J;
      if (I <= J) {
        // The pivot is read through its index P, so P must follow when a swap moves it. With 3, 1,
        // 2 the pivot is the 1 at index 1; swapping gives 1, 3, 2 and P becomes 0.
        if (I != J) std::swap(A[I], A[J]);
        if (P == I)
          P = J;
        else if (P == J)
          P = I;
        ++I;
        --J;
      }
    } while (I <= J);
    if (int64_t(J) - L < int64_t(R) - I) {
      if (L < J) QuickSort(L, J);
      L = I;
    } else {
      if (I < R) QuickSort(I, R);
      R = J;
    }
  }
}

// Compares with the last kept value, so equal values must be adjacent, as after a sort: 1, 1, 2,
// 2, 3 becomes 1, 2, 3. The capacity stays.
void TIntList::RemoveDuplicates() {
  if (FCount < 2) return;
  int32_t Kept = 1;
  for (int32_t I = 1; I < FCount; ++I)
    if (FList[static_cast<size_t>(I)] != FList[static_cast<size_t>(Kept - 1)])
      FList[static_cast<size_t>(Kept++)] = FList[static_cast<size_t>(I)];
  FCount = Kept;
}

void TIntList::Sort() {
  if (FCount < 2) return;
  QuickSort(0, FCount - 1);
  if (FNoDuplicates) RemoveDuplicates();
}

void TIntList::SortRange(int32_t L, int32_t R) {
  CheckIndex(L);
  CheckIndex(R);
  // Duplicates stay even with NoDuplicates set, unlike in Sort.
  if (L < R) QuickSort(L, R);
}

void TIntList::SetSorted(bool Value) {
  if (FSorted == Value) return;
  if (Value) Sort();
  FSorted = Value;
}

void TIntList::SetNoDuplicates(bool Value) {
  if (FNoDuplicates == Value) return;
  // On an unsorted list only the flag changes; duplicates then go at the next Sort.
  if (Value && FSorted && FCount > 1) RemoveDuplicates();
  FNoDuplicates = Value;
}

void TIntList::Assign(const TIntList& Source) {
  if (this == &Source) return;
  FList = Source.FList;
  FCount = Source.FCount;
  // Copied along with the vector so that its length still equals the capacity.
  FCapacity = Source.FCapacity;
}

void TIntList::SaveToStream(TStream& Stream) const {
  if (FCount == 0) return;
  std::vector<uint8_t> Bytes(static_cast<size_t>(FCount) * 4);
  for (int32_t I = 0; I < FCount; ++I) {
    const uint32_t V = static_cast<uint32_t>(FList[static_cast<size_t>(I)]);
    // Lowest byte first: 258 is written as 2, 1, 0, 0.
    for (int B = 0; B < 4; ++B) Bytes[static_cast<size_t>(I) * 4 + B] = static_cast<uint8_t>(V >> (8 * B));
  }
  Stream.WriteBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
}

void TIntList::LoadFromStream(TStream& Stream) {
  // A position past the end counts as nothing to read. With 10 bytes left, N is 2 and 8 bytes are
  // consumed.
  const int64_t Avail = std::max<int64_t>(0, Stream.Size() - Stream.Position());
  const int64_t N = Avail / 4;
  if (N > INT32_MAX) throw EIntListError(Format(SListCapacityError, {N}));
  // Read into a fresh buffer first: a failed read leaves the list as it was.
  std::vector<uint8_t> Bytes(static_cast<size_t>(N) * 4);
  Stream.ReadBuffer(Bytes.data(), static_cast<int64_t>(Bytes.size()));
  TIntArray Values(static_cast<size_t>(N));
  for (size_t I = 0; I < Values.size(); ++I) {
    uint32_t V = 0;
    for (int B = 0; B < 4; ++B) V |= uint32_t(Bytes[I * 4 + B]) << (8 * B);
    Values[I] = static_cast<int32_t>(V);
  }
  FList.swap(Values);
  // The new vector has exactly N slots, so the next Add has to grow it.
  FCount = FCapacity = static_cast<int32_t>(N);
}

void TIntList::SaveToFile(const UnicodeString& FileName) const {
  TFileStream F(FileName, fmCreate);
  SaveToStream(F);
}

void TIntList::LoadFromFile(const UnicodeString& FileName) {
  // Others may read the file meanwhile but not write to it, so the size measured at the start
  // stays true.
  TFileStream F(FileName, fmOpenRead | fmShareDenyWrite);
  LoadFromStream(F);
}

}  // namespace quarnel
