// The root object, notification events and the string list.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/UnicodeString.h"

namespace quarnel {

class TObject {
 public:
  virtual ~TObject() = default;
};

// An event bound to an object: the sender comes first.
using TNotifyEvent = std::function<void(TObject* Sender)>;

// An ordered list of strings, each with an optional borrowed object.
// Name is the text before the first NameValueSeparator, value the text after it; an entry
// without the separator has an empty name. Names are not trimmed; name lookup ignores
// letter case unless CaseSensitive. A derived list may override the virtual operations;
// every change ends in Changed, which fires OnChange outside BeginUpdate/EndUpdate blocks.
class TStringList : public TObject {
 public:
  TStringList() = default;
  TStringList(const TStringList& Other);
  TStringList& operator=(const TStringList& Other);
  ~TStringList() override = default;

  int Count() const { return static_cast<int>(FList.size()); }
  // Inline: the generation loop reads every value of every row through these.
  const UnicodeString& Strings(int Index) const {
    if (static_cast<size_t>(Index) >= FList.size()) RaiseIndexError(Index);
    return FList[static_cast<size_t>(Index)].S;
  }
  const UnicodeString& operator[](int Index) const { return Strings(Index); }
  virtual void Put(int Index, const UnicodeString& S);
  TObject* Objects(int Index) const {
    if (static_cast<size_t>(Index) >= FList.size()) RaiseIndexError(Index);
    return FList[static_cast<size_t>(Index)].Obj;
  }
  virtual void PutObject(int Index, TObject* AObject);

  int Add(const UnicodeString& S) { return AddObject(S, nullptr); }
  virtual int AddObject(const UnicodeString& S, TObject* AObject);
  void Insert(int Index, const UnicodeString& S) { InsertObject(Index, S, nullptr); }
  void InsertObject(int Index, const UnicodeString& S, TObject* AObject);
  virtual void Delete(int Index);
  virtual void Clear();
  void Exchange(int Index1, int Index2);
  void Move(int CurIndex, int NewIndex);
  void AddStrings(const TStringList& Strings);
  void Assign(const TStringList& Source);

  virtual int IndexOf(UnicodeStringView S);
  virtual int IndexOfName(UnicodeStringView Name);
  UnicodeString Names(int Index) const;
  UnicodeString ValueFromIndex(int Index) const;
  virtual UnicodeString GetValue(UnicodeStringView Name);
  // An empty value deletes the entry; otherwise the entry is replaced or appended.
  virtual void SetValue(UnicodeStringView Name, UnicodeStringView Value);

  // Every line followed by CR LF; setting splits at CR LF, LF or a lone CR.
  UnicodeString Text() const;
  void SetText(UnicodeStringView Text);

  bool CaseSensitive() const { return FCaseSensitive; }
  void SetCaseSensitive(bool Value);
  char16_t NameValueSeparator() const { return FNameValueSeparator; }
  void SetNameValueSeparator(char16_t Value);
  bool Sorted() const { return FSorted; }
  void SetSorted(bool Value);
  void Sort();

  void BeginUpdate() { ++FUpdateCount; }
  void EndUpdate();
  int UpdateCount() const { return FUpdateCount; }

  TNotifyEvent OnChange;

  // Reads a text file: a byte-order mark selects UTF-8 or UTF-16 (either byte order); without
  // one the default code page (UTF-8, else Windows-1252). Lines end at CR LF, LF or CR; a final
  // break adds no empty line. Raises EFOpenError when the file cannot be opened.
  void LoadFromFile(const UnicodeString& FileName);
  // Fills the list from decoded text with the same line rules.
  void LoadFromText(UnicodeStringView Text);
  // Writes every line followed by CR LF in the default code page (UTF-8, no byte-order mark).
  void SaveToFile(const UnicodeString& FileName) const;

  // Compares two strings the way this list does (CaseSensitive).
  bool SameString(UnicodeStringView A, UnicodeStringView B) const;

  // Takes a new value whenever the lines change (text, order, count or the name separator) and
  // never repeats, in this list or any other: two equal stamps mean equal lines, so whoever
  // derived something from the lines may keep it while the stamp stays. A copy keeps the stamp.
  uint64_t ChangeStamp() const { return FChangeStamp; }

 protected:
  virtual void InsertItem(int Index, const UnicodeString& S, TObject* AObject);
  virtual void Changed();
  void CheckIndex(int Index) const;
  // Position of the first separator in S, or npos.
  size_t SeparatorPos(UnicodeStringView S) const { return S.find(FNameValueSeparator); }
  // Direct access for derived lists that keep their own indexes in step.
  const UnicodeString& RawString(int Index) const { return FList[static_cast<size_t>(Index)].S; }

 private:
  struct TItem {
    UnicodeString S;
    TObject* Obj = nullptr;
  };
  std::vector<TItem> FList;
  bool FCaseSensitive = false;
  bool FSorted = false;
  char16_t FNameValueSeparator = u'=';
  int FUpdateCount = 0;
  uint64_t FChangeStamp = NewChangeStamp();

  static uint64_t NewChangeStamp();
  void LinesChanged() { FChangeStamp = NewChangeStamp(); }

  [[noreturn]] static void RaiseIndexError(int Index);
  int CompareStrings(UnicodeStringView A, UnicodeStringView B) const;
  int FindSortedPos(UnicodeStringView S) const;
};

using TStrings = TStringList;

// Splits decoded text into lines: CR LF, LF or a lone CR; a final break adds no empty line.
template <typename F>
void ForEachTextLine(UnicodeStringView Text, F&& Fn) {
  size_t Start = 0;
  const size_t N = Text.size();
  size_t I = 0;
  while (I < N) {
    const char16_t C = Text[I];
    if (C == u'\n' || C == u'\r') {
      Fn(Text.substr(Start, I - Start));
      I += (C == u'\r' && I + 1 < N && Text[I + 1] == u'\n') ? 2 : 1;
      Start = I;
    } else {
      ++I;
    }
  }
  if (Start < N) Fn(Text.substr(Start));
}

// Decodes the bytes of a whole text file by its byte-order mark, else the default code page.
UnicodeString DecodeTextFileBytes(std::string_view Bytes);

}  // namespace quarnel
