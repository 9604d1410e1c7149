// The window layer's texts that a translation may replace, kept apart from the code.
#pragma once

namespace quarnel {

inline constexpr char16_t SPleaseEnter[] = u"Please, enter %s";
inline constexpr char16_t SBitEdition[] = u"%d-Bit Edition";
inline constexpr char16_t SCopyrightYear[] = u"Copyright (c) %.4d";
inline constexpr char16_t SCopyrightYears[] = u"Copyright (c) %.4d-%.2d";
inline constexpr char16_t SItemAlreadyExists[] = u"%s \"%s\" already exists.";
inline constexpr char16_t SDeleteItemConfirm[] = u"Delete \"%s\".\"\r\n\r\nAre you sure?";
inline constexpr char16_t SOKButton[] = u"OK";
inline constexpr char16_t SCancelButton[] = u"Cancel";

}  // namespace quarnel
