// A growable list of 32-bit integers with an optional sorted mode.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/Streams.h"
#include "platform/SysUtils.h"
#include "platform/UnicodeString.h"

namespace quarnel {

QUARNEL_EXCEPTION(EIntListError, Exception);

using TIntArray = std::vector<int32_t>;
// Told after Exchange swapped two values.
using TExchangeItemsEvent = std::function<void(int32_t Index1, int32_t Index2)>;

class TIntList {
 public:
  TIntList() = default;

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return FCapacity; }
  // Raises "List capacity out of bounds (%d)" below Count; new slots are zero.
  void SetCapacity(int32_t NewCapacity);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  bool NoDuplicates() const { return FNoDuplicates; }
  void SetNoDuplicates(bool Value);

  int32_t GetValue(int32_t Index) const;
  void SetValue(int32_t Index, int32_t Value);  // does not re-sort
  int32_t operator[](int32_t Index) const { return GetValue(Index); }
  void IncValue(int32_t Index, int32_t N);      // 32-bit wrap-around
  void DecValue(int32_t Index, int32_t N);

  int32_t Add(int32_t Value);
  // Inserts where the order is kept; -1 (nothing added) when Unique and Value is present.
  int32_t AddSorted(int32_t Value, bool Unique);
  void Insert(int32_t Index, int32_t Value);  // Index 0..Count; not on a sorted list
  void Delete(int32_t Index);                 // keeps the capacity
  void Clear();                               // releases the storage of a non-empty list
  void Exchange(int32_t Index1, int32_t Index2);

  int32_t IndexOf(int32_t Value) const;
  int32_t Find(int32_t Value) const;
  int32_t FindSorted(int32_t Value) const;  // the lowest index holding Value, or -1
  void Sort();
  void SortRange(int32_t L, int32_t R);
  void Assign(const TIntList& Source);  // values only; Sorted and NoDuplicates stay

  // Count values as 4-byte little-endian integers, no header.
  void SaveToStream(TStream& Stream) const;
  // Reads whole values from the stream's position to its end; a trailing partial value is left.
  void LoadFromStream(TStream& Stream);
  void SaveToFile(const UnicodeString& FileName) const;
  void LoadFromFile(const UnicodeString& FileName);

  TExchangeItemsEvent OnExchangeItems;

 private:
  TIntArray FList;  // its length is the capacity
  int32_t FCount = 0;
  int32_t FCapacity = 0;
  bool FSorted = false;
  bool FNoDuplicates = false;

  void CheckIndex(int32_t Index) const;
  void Grow();
  void InsertAt(int32_t Index, int32_t Value);
  // Binary search: where Value goes to keep the order, Met when an equal value was seen. Runs
  // on to the lowest equal index, or with StopAtEqual ends at the first equal value it meets.
  int32_t SearchSorted(int32_t Value, bool StopAtEqual, bool& Met) const;
  void QuickSort(int32_t L, int32_t R);
  void RemoveDuplicates();
};

}  // namespace quarnel
