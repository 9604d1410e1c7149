// Text as the system sees it: UTF-16 code units; UTF-8 only at the edges.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

using UnicodeString = std::u16string;
using UnicodeStringView = std::u16string_view;

// Malformed input becomes U+FFFD (one per maximal ill-formed subsequence); never throws.
UnicodeString Utf8ToUtf16(std::string_view Utf8);
// Appends instead of returning, so a caller can reuse its buffer.
void AppendUtf8ToUtf16(std::string_view Utf8, UnicodeString& Out);
// Lone surrogates become U+FFFD: UTF-8 cannot hold them.
std::string Utf16ToUtf8(UnicodeStringView Utf16);
void AppendUtf16ToUtf8(UnicodeStringView Utf16, std::string& Out);

bool IsValidUtf8(std::string_view Bytes);
// The Windows-1252 code page, the fallback of the default 8-bit code page.
UnicodeString Windows1252ToUtf16(std::string_view Bytes);
// The system's default 8-bit code page: UTF-8 when the bytes are valid UTF-8, else Windows-1252.
UnicodeString DefaultCodePageToUtf16(std::string_view Bytes);

UnicodeString IntToStr(int64_t Value);

// u"…" literals are UnicodeString already; this helps with narrow ASCII text in code.
UnicodeString AsciiToUnicode(std::string_view Ascii);

}  // namespace quarnel
