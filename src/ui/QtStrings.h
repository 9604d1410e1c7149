// Text crossing between the system's strings and Qt's: both are UTF-16, so nothing is lost.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/Classes.h"
#include "platform/UnicodeString.h"

namespace quarnel {

inline QString QStr(UnicodeStringView S) {
  return QString(reinterpret_cast<const QChar*>(S.data()), static_cast<qsizetype>(S.size()));
}
inline UnicodeString UStr(const QString& S) { return S.toStdU16String(); }

// A line, cell or heading shows at most this many characters, the rest as an ellipsis: no
// screen is wide enough for more, and laying out a text of megabytes at every paint would stall
// the window.
inline constexpr size_t MaxShownChars = 4096;
inline QString ShownText(UnicodeStringView S) {
  if (S.size() <= MaxShownChars) return QStr(S);
  size_t N = MaxShownChars;
  if (S[N - 1] >= 0xD800 && S[N - 1] <= 0xDBFF) --N;  // not half a surrogate pair
  return QStr(S.substr(0, N)) + QChar(0x2026);
}

inline QStringList QStrList(const TStringList& L) {
  QStringList R;
  R.reserve(L.Count());
  for (int I = 0; I < L.Count(); ++I) R.append(QStr(L[I]));
  return R;
}

}  // namespace quarnel
