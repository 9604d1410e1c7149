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

inline QStringList QStrList(const TStringList& L) {
  QStringList R;
  R.reserve(L.Count());
  for (int I = 0; I < L.Count(); ++I) R.append(QStr(L[I]));
  return R;
}

}  // namespace quarnel
