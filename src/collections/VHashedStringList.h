// A string list whose whole-string and name lookups go through chained hash tables.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/Classes.h"
#include "platform/UnicodeString.h"

namespace quarnel {

struct TVHashItem {
  TVHashItem* Next = nullptr;
  UnicodeString Key;
  int32_t Value = 0;
  uint32_t Hash = 0;   // KeyHash(Key), kept so that growing needs no rehash
  uint32_t Check = 0;  // a second, multiplicative hash: skips most unequal keys without reading them
};

// Chained hash table: string keys, integer values, duplicates allowed (the last added is found
// first). A key lives in chain KeyHash(Key) mod BucketCount(). The table starts with the
// requested number of chains and doubles them once it holds more than two nodes per chain, so
// that a long list does not degrade into long walks; a chain keeps its nodes' relative order
// across growth, so "last added wins" survives it.
class TVStringHash {
 public:
  explicit TVStringHash(uint32_t Size);
  virtual ~TVStringHash();
  TVStringHash(const TVStringHash&) = delete;
  TVStringHash& operator=(const TVStringHash&) = delete;

  virtual uint32_t KeyHash(UnicodeStringView Key) const;

  void Add(const UnicodeString& Key, int32_t Value);
  int32_t ValueOf(UnicodeStringView Key) const;
  bool Delete(UnicodeStringView Key, int32_t Value);
  void DecValues(int32_t Value);
  void IncValues(int32_t Value);
  void Clear();
  // Grows the table ahead of adding about N nodes, so a rebuild does not re-chain as it goes.
  void Reserve(size_t N);

  uint32_t BucketCount() const { return static_cast<uint32_t>(FBuckets.size()); }
  uint32_t BucketOf(UnicodeStringView Key) const { return KeyHash(Key) % BucketCount(); }
  size_t NodeCount() const { return FNodeCount; }

 private:
  // Heads of the chains; the table owns every node reachable from them.
  std::vector<TVHashItem*> FBuckets;
  size_t FNodeCount = 0;

  // The link (chain head or a node's Next) that points at the first node with Key, or at the
  // null that ends the chain.
  TVHashItem** Find(UnicodeStringView Key);
  void Grow();
  void Rehash(size_t NewSize);
};

class TVHashedStringList : public TStringList {
 public:
  explicit TVHashedStringList(uint32_t BucketsSize = 256);
  ~TVHashedStringList() override;
  TVHashedStringList(const TVHashedStringList&) = delete;
  TVHashedStringList& operator=(const TVHashedStringList&) = delete;

  void Put(int Index, const UnicodeString& S) override;
  void PutObject(int Index, TObject* AObject) override;
  void Clear() override;
  void Delete(int Index) override;
  int IndexOf(UnicodeStringView S) override;
  int IndexOfName(UnicodeStringView Name) override;
  UnicodeString GetValue(UnicodeStringView Name) override;
  void SetValue(UnicodeStringView Name, UnicodeStringView Value) override;

  TObject* GetValueObject(UnicodeStringView Name);
  void SetValueObject(UnicodeStringView Name, TObject* AValue);

  void UpdateValueHash();
  void UpdateNameHash();

  bool OwnsObjects() const { return FOwnsObjects; }
  void SetOwnsObjects(bool Value) { FOwnsObjects = Value; }
  bool AutoUpdateHash() const { return FAutoUpdateHash; }
  void SetAutoUpdateHash(bool Value) { FAutoUpdateHash = Value; }

  // For tests: whether a table currently matches the list (no rebuild at the next lookup).
  bool ValueHashValid() const { return FValueHashValid; }
  bool NameHashValid() const { return FNameHashValid; }

 protected:
  void Changed() override;
  void InsertItem(int Index, const UnicodeString& S, TObject* AObject) override;

 private:
  uint32_t FBucketsSize;
  std::unique_ptr<TVStringHash> FValueHash;
  std::unique_ptr<TVStringHash> FNameHash;
  bool FValueHashValid = false;
  bool FNameHashValid = false;
  bool FOwnsObjects = false;
  bool FAutoUpdateHash = true;

  UnicodeString HashKey(UnicodeStringView S) const;
  // False when S has no separator; else Key is its (case-folded) name.
  bool NameKey(UnicodeStringView S, UnicodeString& Key) const;
  TVStringHash& EnsureTable(std::unique_ptr<TVStringHash>& Table);
  void FreeObjects();
};

}  // namespace quarnel
