// The settings file: whatever a file holds, what the program saves after loading it loads and
// saves to the very same bytes.
//
// A text setting that is empty writes no key and so loads as its default (the documented rule:
// a cleared "Quote Char" shows a double quote again after a restart). The first file saved may
// therefore lack keys that the second one has, exactly those defaults; from the second save on,
// a load and a save change nothing (load, save, load is a fixed point).
//
// Input: the bytes of a settings file.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "collections/VHashedStringList.h"
#include "platform/Classes.h"
#include "settings/uMainSettings.h"
#include "settings/uStoredSettings.h"

using namespace quarnel;
using namespace quarnel::fuzz;

namespace {

// What LoadSettings and SaveSettings do between the file's bytes and the settings.
std::string LoadAndSave(std::string_view Bytes) {
  TVHashedStringList In(256);
  In.LoadFromText(DecodeTextFileBytes(Bytes));
  TMainSettings S;
  TStoredSettingsList Stored;
  LoadSettingsFromList(In, S, Stored);
  TVHashedStringList Out(256);
  SaveSettingsToList(Out, S, Stored);
  return SettingsFileBytes(Out);
}

std::vector<std::string> SortedLines(const std::string& Bytes) {
  std::vector<std::string> Lines;
  for (size_t Start = 0, End; (End = Bytes.find("\r\n", Start)) != std::string::npos; Start = End + 2)
    Lines.push_back(Bytes.substr(Start, End - Start));
  std::sort(Lines.begin(), Lines.end());
  return Lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::string First = LoadAndSave(std::string_view(reinterpret_cast<const char*>(Data), Size));
  const std::string Second = LoadAndSave(First);
  Check(LoadAndSave(Second) == Second, "a saved settings file loads to other settings");

  // Between the first and the second save only defaults of emptied text settings come in.
  const std::vector<std::string> A = SortedLines(First), B = SortedLines(Second);
  std::vector<std::string> Lost, Gained;
  std::set_difference(A.begin(), A.end(), B.begin(), B.end(), std::back_inserter(Lost));
  std::set_difference(B.begin(), B.end(), A.begin(), A.end(), std::back_inserter(Gained));
  Check(Lost.empty(), "a setting saved once is lost on the next load");
  for (const std::string& L : Gained)
    Check(L == "AliasSymbol=@" || L == "Delimiter=," || L == "QuoteChar=\"" || L == "Rows=1000",
          "a second save adds more than the defaults of emptied settings");
  return 0;
}
