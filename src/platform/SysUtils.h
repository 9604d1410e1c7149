// Exceptions with the platform's messages, formatting, integer reading and letter case.
#pragma once

#include <cstdint>
#include <exception>
#include <initializer_list>
#include <string>
#include <variant>

#include "platform/UnicodeString.h"

namespace quarnel {

// Base of every error the system raises; carries a formatted, user-visible message.
class Exception : public std::exception {
 public:
  explicit Exception(UnicodeString AMessage);
  const UnicodeString& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FWhat.c_str(); }

 private:
  UnicodeString FMessage;
  std::string FWhat;
};

#define QUARNEL_EXCEPTION(Name, Base)          \
  class Name : public Base {                   \
   public:                                     \
    using Base::Base;                          \
  }

QUARNEL_EXCEPTION(EConvertError, Exception);
QUARNEL_EXCEPTION(EArgumentException, Exception);
QUARNEL_EXCEPTION(EArgumentNilException, EArgumentException);
QUARNEL_EXCEPTION(EListError, Exception);
QUARNEL_EXCEPTION(EOutOfMemory, Exception);
QUARNEL_EXCEPTION(EStreamError, Exception);
QUARNEL_EXCEPTION(EFileStreamError, EStreamError);
QUARNEL_EXCEPTION(EFCreateError, EFileStreamError);
QUARNEL_EXCEPTION(EFOpenError, EFileStreamError);
QUARNEL_EXCEPTION(EWriteError, EStreamError);
QUARNEL_EXCEPTION(EReadError, EStreamError);
QUARNEL_EXCEPTION(EInOutError, Exception);

// The platform's message texts.
inline constexpr char16_t SListIndexError[] = u"List index out of bounds (%d)";
inline constexpr char16_t SListCapacityError[] = u"List capacity out of bounds (%d)";
inline constexpr char16_t SSortedListError[] = u"Operation not allowed on sorted list";
inline constexpr char16_t SFCreateErrorEx[] = u"Cannot create file \"%s\". %s";
inline constexpr char16_t SFOpenErrorEx[] = u"Cannot open file \"%s\". %s";
inline constexpr char16_t SWriteError[] = u"Stream write error";
inline constexpr char16_t SReadError[] = u"Stream read error";
inline constexpr char16_t SInvalidInteger[] = u"''%s'' is not a valid integer value";
inline constexpr char16_t SParamIsNil[] = u"Parameter %s cannot be nil";
inline constexpr char16_t SOutOfMemory[] = u"Out of memory";
inline constexpr char16_t SUnknownException[] = u"Unknown exception";

// printf-like formatting of the message texts: %s, %d (also %u, %x with an integer), %%.
// A width such as %4d or %.2d pads with zeros/blanks as printf does for integers.
using FormatArg = std::variant<int64_t, UnicodeString>;
UnicodeString Format(UnicodeStringView Fmt, std::initializer_list<FormatArg> Args);

// The user-visible message of the exception being handled: its own message, "Out of memory" for
// an allocation failure, "Unknown exception" for anything else. Call it only inside a catch block.
UnicodeString CurrentExceptionMessage();

// The system's text for an errno value.
UnicodeString SysErrorMessage(int ErrorCode);

// Integer reading: leading blanks, an optional sign, "$" or "0x" for hexadecimal; any other
// text, trailing blanks included, or a value out of range is not an integer. Hexadecimal may
// use the full unsigned width and wraps into the signed type.
bool TryStrToInt(UnicodeStringView S, int32_t& Value);
bool TryStrToInt64(UnicodeStringView S, int64_t& Value);
// Raises EConvertError "''%s'' is not a valid integer value".
int32_t StrToInt(UnicodeStringView S);
int64_t StrToInt64(UnicodeStringView S);
int32_t StrToIntDef(UnicodeStringView S, int32_t Default);
int64_t StrToInt64Def(UnicodeStringView S, int64_t Default);

// Letter case. The Ansi forms follow the Unicode simple case mapping of each code unit;
// the plain forms touch only a..z / A..Z.
char16_t AnsiUpperChar(char16_t C);
UnicodeString AnsiUpperCase(UnicodeStringView S);
UnicodeString AnsiLowerCase(UnicodeStringView S);
bool AnsiSameText(UnicodeStringView A, UnicodeStringView B);
UnicodeString UpperCase(UnicodeStringView S);
UnicodeString LowerCase(UnicodeStringView S);
bool SameText(UnicodeStringView A, UnicodeStringView B);

UnicodeString Trim(UnicodeStringView S);  // blanks and control characters at both ends

// Every occurrence of OldPattern replaced; IgnoreCase compares letters a..z without case.
UnicodeString StringReplaceAll(UnicodeStringView S, UnicodeStringView OldPattern, UnicodeStringView NewPattern,
                               bool IgnoreCase = false);

}  // namespace quarnel
