/*
 * Turns the value of a rotate line into the path of the file that TQuarnel::LoadRotates then
 * loads. RotateFileName passes an ordinary path straight through; a bracketed name is looked up in
 * the lists' folder, which is searched for relative to the running program unless the caller gives
 * one. No result is kept, so each call without a folder looks at the disk again.
 */
#include "generator/ReadyLists.h"

#include <algorithm>

#include "platform/FileOps.h"
#include "platform/SysUtils.h"

#ifndef QUARNEL_LISTS_FROM_BINDIR
// Relative to the program's folder, since FindReadyListsFolder appends it to that; a build may
// define its own.
#define QUARNEL_LISTS_FROM_BINDIR "../share/quarnel/lists"
#endif

namespace quarnel {

namespace {

constexpr char16_t SListsFromBuildTree[] = u"../../share/quarnel/lists";
constexpr char16_t SListExt[] = u".tsv";

bool IsNameChar(char16_t C) {
  return (C >= u'a' && C <= u'z') || (C >= u'A' && C <= u'Z') || (C >= u'0' && C <= u'9') || C == u'-' || C == u'_';
}

}  // namespace

bool IsReadyListName(UnicodeStringView AValue) {
  // More than two characters, so "<>" is no list name and passes through as a path.
  return AValue.size() > 2 && AValue.front() == u'<' && AValue.back() == u'>' &&
         std::all_of(AValue.begin() + 1, AValue.end() - 1, IsNameChar);
}

UnicodeString FindReadyListsFolder(const UnicodeString& AProgramFolder) {
  const UnicodeString Base = IncludeTrailingPathDelimiter(AProgramFolder);
  for (const UnicodeString& Relative : {Utf8ToUtf16(QUARNEL_LISTS_FROM_BINDIR), UnicodeString(SListsFromBuildTree)}) {
    const UnicodeString Folder = Base + Relative;
    if (DirectoryExists(Folder)) return Folder;
  }
  return {};
}

UnicodeString ReadyListsFolder() { return FindReadyListsFolder(ExtractFileDir(ParamStr0())); }

UnicodeString ReadySetsFileName(const UnicodeString& AListsFolder) {
  const UnicodeString Folder = AListsFolder.empty() ? ReadyListsFolder() : AListsFolder;
  if (Folder.empty()) return {};
  // Trailing slashes must go before the last part is cut off: "/x/lists//" gives
  // "/x/column-sets.txt". A lone "/" stays.
  UnicodeString Lists = Folder;
  while (Lists.size() > 1 && Lists.back() == u'/') Lists.pop_back();
  return IncludeTrailingPathDelimiter(ExtractFileDir(Lists)) + u"column-sets.txt";
}

std::vector<UnicodeString> ReadyListNames(const UnicodeString& AFolder) {
  std::vector<UnicodeString> Names;
  for (const UnicodeString& File : FindFiles(AFolder, UnicodeString(u"*") + SListExt))
    Names.push_back(File.substr(0, File.size() - std::char_traits<char16_t>::length(SListExt)));
  std::sort(Names.begin(), Names.end());
  return Names;
}

UnicodeString RotateFileName(const UnicodeString& AValue, const UnicodeString& AFolder) {
  if (!IsReadyListName(AValue)) return AValue;
  const UnicodeString Folder = AFolder.empty() ? ReadyListsFolder() : AFolder;
  if (Folder.empty())
    throw EFOpenError(Format(SFOpenErrorEx, {AValue, u"The ready lists are not installed (share/quarnel/lists "
                                                     u"beside the program's folder)."}));
  // The name check has let through no slash or dot, so the file lies directly in Folder:
  // "<Cities>" becomes "cities.tsv".
  const UnicodeString Name = LowerCase(UnicodeStringView(AValue).substr(1, AValue.size() - 2));
  const UnicodeString File = IncludeTrailingPathDelimiter(Folder) + Name + SListExt;
  if (FileExists(File)) return File;
  UnicodeString Reason = u"There is no ready list of that name; the ready lists are:";
  // A space before the first name, commas before the later ones.
  const char16_t* Separator = u" ";
  for (const UnicodeString& Each : ReadyListNames(Folder)) {
    Reason += Separator;
    Reason += Each;
    Separator = u", ";
  }
  Reason += u'.';
  throw EFOpenError(Format(SFOpenErrorEx, {AValue, Reason}));
}

}  // namespace quarnel
