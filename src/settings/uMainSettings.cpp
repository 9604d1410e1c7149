#include "settings/uMainSettings.h"

namespace quarnel {

TMainSettings::TMainSettings() {
  Columns.Add(u"Column1=[0-9]{6}");
  Columns.Add(u"Column2=[A-Z]{5,10}");
}

}  // namespace quarnel
