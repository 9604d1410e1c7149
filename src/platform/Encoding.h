// Encoding objects: turn UTF-16 text into bytes and back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/UnicodeString.h"

namespace quarnel {

// Byte sequences are std::string / std::string_view throughout: the bytes, not text.
class TEncoding {
 public:
  virtual ~TEncoding() = default;
  TEncoding() = default;
  TEncoding(const TEncoding&) = delete;
  TEncoding& operator=(const TEncoding&) = delete;

  virtual std::unique_ptr<TEncoding> Clone() const = 0;
  virtual int CodePage() const = 0;
  virtual bool IsSingleByte() const { return false; }
  virtual int GetMaxByteCount(int CharCount) const = 0;
  virtual int GetMaxCharCount(int ByteCount) const = 0;
  // The byte-order mark written before the text; empty when the encoding has none.
  virtual std::string_view GetPreamble() const = 0;

  // Decodes Bytes and appends the text to Out. A strict encoding rejects malformed input as a
  // whole: it returns false and leaves Out as it was.
  virtual bool AppendString(std::string_view Bytes, UnicodeString& Out) const = 0;
  virtual void AppendBytes(UnicodeStringView Chars, std::string& Out) const = 0;
  // Encodes whole characters of Chars into Dest while they fit; returns the bytes written and sets
  // CharsUsed. A character that does not fit in what is left of Dest is not started. A high
  // surrogate at the very end of Chars is encoded as a lone one (it has no partner in Chars).
  virtual size_t EncodeInto(UnicodeStringView Chars, size_t& CharsUsed, uint8_t* Dest, size_t DestSize) const = 0;
  // How many bytes at the end of Bytes begin a character that the bytes do not complete (0 when
  // the bytes end on a character boundary or in malformed input); Missing gets the number of bytes
  // still needed (at least 1 when the result is not 0). A block reader uses this to finish a
  // character cut by its block boundary without decoding the block twice.
  virtual size_t IncompleteTail(std::string_view Bytes, size_t& Missing) const;

  UnicodeString GetString(std::string_view Bytes) const;
  std::string GetBytes(UnicodeStringView Chars) const;
  int GetByteCount(UnicodeStringView Chars) const;
  int GetCharCount(std::string_view Bytes) const;

  // Shared objects that live for the whole program; never free them.
  static TEncoding* UTF8();              // strict standard UTF-8: malformed input yields no text
  static TEncoding* Unicode();           // UTF-16 little-endian
  static TEncoding* BigEndianUnicode();  // UTF-16 big-endian
  // The system's 8-bit code page: UTF-8 when the bytes are valid UTF-8, else Windows-1252;
  // it writes UTF-8 without a byte-order mark.
  static TEncoding* ANSI();
  static TEncoding* Default() { return ANSI(); }
  // True for the shared objects above, which nobody may free.
  static bool IsStandardEncoding(const TEncoding* AEncoding);
};

class TUTF8Encoding : public TEncoding {
 public:
  TUTF8Encoding() = default;
  std::unique_ptr<TEncoding> Clone() const override;
  int CodePage() const override { return 65001; }
  int GetMaxByteCount(int CharCount) const override { return (CharCount + 1) * 3; }
  int GetMaxCharCount(int ByteCount) const override { return ByteCount + 1; }
  std::string_view GetPreamble() const override { return "\xEF\xBB\xBF"; }
  bool AppendString(std::string_view Bytes, UnicodeString& Out) const override;
  void AppendBytes(UnicodeStringView Chars, std::string& Out) const override;
  size_t EncodeInto(UnicodeStringView Chars, size_t& CharsUsed, uint8_t* Dest, size_t DestSize) const override;
  size_t IncompleteTail(std::string_view Bytes, size_t& Missing) const override;
  // Encodes all of Chars into Dest, which must hold 3 bytes per code unit; returns the bytes
  // written. The same bytes as EncodeInto, for callers that know the room is there.
  static size_t EncodeUnchecked(UnicodeStringView Chars, uint8_t* Dest);

 protected:
  // Lenient decoding turns each malformed sequence into U+FFFD instead of rejecting the input.
  virtual bool Lenient() const { return false; }
};

// UTF-8 with lenient decoding: every malformed or truncated sequence becomes U+FFFD and the rest
// of the text stays. The line writer and the line reader use it.
class TFixedUTF8Encoding : public TUTF8Encoding {
 public:
  TFixedUTF8Encoding() = default;
  // A standard (strict) UTF-8 object, as the platform's own clone gives.
  std::unique_ptr<TEncoding> Clone() const override;

 protected:
  bool Lenient() const override { return true; }
};

// UTF-16 in either byte order. Lone surrogates pass through unchanged in both directions; an odd
// byte at the end of the input becomes U+FFFD.
class TUnicodeEncoding : public TEncoding {
 public:
  explicit TUnicodeEncoding(bool ABigEndian = false) : FBigEndian(ABigEndian) {}
  std::unique_ptr<TEncoding> Clone() const override;
  int CodePage() const override { return FBigEndian ? 1201 : 1200; }
  int GetMaxByteCount(int CharCount) const override { return (CharCount + 1) * 2; }
  int GetMaxCharCount(int ByteCount) const override { return ByteCount / 2 + (ByteCount & 1) + 1; }
  std::string_view GetPreamble() const override { return FBigEndian ? "\xFE\xFF" : "\xFF\xFE"; }
  bool AppendString(std::string_view Bytes, UnicodeString& Out) const override;
  void AppendBytes(UnicodeStringView Chars, std::string& Out) const override;
  size_t EncodeInto(UnicodeStringView Chars, size_t& CharsUsed, uint8_t* Dest, size_t DestSize) const override;
  size_t IncompleteTail(std::string_view Bytes, size_t& Missing) const override;

 private:
  bool FBigEndian;
};

}  // namespace quarnel
