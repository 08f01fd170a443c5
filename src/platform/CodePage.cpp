// The ANSI code page of stored 8-bit text, on ICU converters. Single-byte code pages (all
// the Windows ones except the East Asian double-byte pages) are turned into two tables when
// chosen, 256 entries to UTF-16 and 65536 back, so converting, comparing and case mapping
// never reach ICU for them; multi-byte pages go through a converter opened per call.
//
// Every byte of a single-byte page round-trips: bytes the page leaves undefined map to
// the C1 control of the same value (0x80..0x9F, as Windows does for the five holes of
// Windows-1252) or else to the private-use character U+F700 + byte. Characters the page
// lacks become '?', one per code point (a surrogate pair is one '?').
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <cstring>

#include "platform/Locale.h"
#include "platform/LocaleState.h"

namespace platform::locale_internal {

namespace {

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using ConverterPtr = std::unique_ptr<UConverter, ConverterCloser>;

// Undecodable input of a multi-byte page becomes '?', like unmappable output.
void U_CALLCONV QuestionMarkToUnicode(const void*, UConverterToUnicodeArgs* args, const char*, int32_t,
                                      UConverterCallbackReason reason, UErrorCode* error) {
  if (reason > UCNV_IRREGULAR) {
    return;  // reset, close or clone: nothing to write
  }
  *error = U_ZERO_ERROR;
  const UChar questionMark = u'?';
  ucnv_cbToUWriteUChars(args, &questionMark, 1, 0, error);
}

ConverterPtr OpenConverter(const std::string& name) {
  UErrorCode error = U_ZERO_ERROR;
  ConverterPtr converter(ucnv_open(name.c_str(), &error));
  if (U_FAILURE(error)) {
    return nullptr;
  }
  return converter;
}

// A converter of a multi-byte page set up for '?' both ways.
ConverterPtr OpenSubstituting(const CodePage& page) {
  ConverterPtr converter = OpenConverter(page.ConverterName);
  if (!converter) {
    return nullptr;
  }
  UErrorCode error = U_ZERO_ERROR;
  ucnv_setSubstChars(converter.get(), "?", 1, &error);
  ucnv_setToUCallBack(converter.get(), QuestionMarkToUnicode, nullptr, nullptr, nullptr, &error);
  ucnv_setFallback(converter.get(), false);
  return converter;
}

std::u16string MultiByteToWide(const CodePage& page, std::string_view text) {
  std::u16string result;
  if (text.empty()) {
    return result;
  }
  ConverterPtr converter = OpenSubstituting(page);
  if (!converter) {
    return std::u16string(text.size(), u'?');
  }
  // No byte sequence of a Windows multi-byte page yields more than one UTF-16 unit per
  // byte except four-byte GB18030 sequences (two units): twice the size always fits.
  result.resize(text.size() * 2 + 1);
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length = ucnv_toUChars(converter.get(), reinterpret_cast<UChar*>(result.data()),
                                       static_cast<int32_t>(result.size()), text.data(),
                                       static_cast<int32_t>(text.size()), &error);
  if (U_FAILURE(error)) {
    return std::u16string(text.size(), u'?');
  }
  result.resize(static_cast<size_t>(length));
  return result;
}

std::string MultiByteToAnsi(const CodePage& page, std::u16string_view text) {
  std::string result;
  if (text.empty()) {
    return result;
  }
  ConverterPtr converter = OpenSubstituting(page);
  if (!converter) {
    return std::string(text.size(), '?');
  }
  result.resize(text.size() * static_cast<size_t>(ucnv_getMaxCharSize(converter.get())) + 1);
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length =
      ucnv_fromUChars(converter.get(), result.data(), static_cast<int32_t>(result.size()),
                      reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &error);
  if (U_FAILURE(error)) {
    return std::string(text.size(), '?');
  }
  result.resize(static_cast<size_t>(length));
  return result;
}

// Decodes one byte strictly; false when the page has no character for it.
bool DecodeByte(UConverter* converter, uint8_t byte, char16_t& character) {
  ucnv_reset(converter);
  const char input = static_cast<char>(byte);
  std::array<UChar, 4> output{};
  UErrorCode error = U_ZERO_ERROR;
  const int32_t length = ucnv_toUChars(converter, output.data(), static_cast<int32_t>(output.size()), &input, 1, &error);
  if (U_FAILURE(error) || length != 1) {
    return false;
  }
  character = output[0];
  return true;
}

// The bytes the fast paths read as ASCII: the terminating zero and the printable range.
// (ICU's Windows-932 swaps the controls 0x1A, 0x1C and 0x7F; nothing depends on those.)
bool IsAsciiByteThatMustStay(int byte) { return byte == 0 || (byte >= 0x20 && byte <= 0x7E); }

bool BuildSingleByteTables(UConverter* converter, CodePage& page) {
  UErrorCode error = U_ZERO_ERROR;
  ucnv_setToUCallBack(converter, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  std::vector<bool> used(65536, false);
  std::array<bool, 256> defined{};
  for (int byte = 0; byte < 256; ++byte) {
    char16_t character = 0;
    if (DecodeByte(converter, static_cast<uint8_t>(byte), character) && !used[character]) {
      page.ToWide[byte] = character;
      used[character] = true;
      defined[byte] = true;
    }
  }
  for (int byte = 0; byte < 256; ++byte) {
    if (defined[byte]) {
      continue;
    }
    char16_t stand = (byte >= 0x80 && byte <= 0x9F) ? static_cast<char16_t>(byte) : static_cast<char16_t>(0xF700 + byte);
    if (used[stand]) {
      stand = static_cast<char16_t>(0xF700 + byte);
    }
    if (used[stand]) {
      return false;
    }
    page.ToWide[byte] = stand;
    used[stand] = true;
  }
  for (int byte = 0; byte < 0x80; ++byte) {
    if (IsAsciiByteThatMustStay(byte) && page.ToWide[byte] != byte) {
      return false;  // not ASCII-compatible: the ASCII fast paths would be wrong
    }
  }
  page.FromWide.assign(65536, 0);
  for (int byte = 255; byte > 0; --byte) {
    page.FromWide[page.ToWide[byte]] = static_cast<uint8_t>(byte);
  }
  return true;
}

bool IsMultiByteAsciiCompatible(const CodePage& page) {
  std::string ascii(0x80, '\0');
  for (int byte = 0; byte < 0x80; ++byte) {
    ascii[byte] = static_cast<char>(byte);
  }
  const std::u16string wide = MultiByteToWide(page, ascii);
  if (wide.size() != ascii.size()) {
    return false;
  }
  for (int byte = 0; byte < 0x80; ++byte) {
    if (IsAsciiByteThatMustStay(byte) && wide[byte] != byte) {
      return false;
    }
  }
  return true;
}

// One code point of text at index, advancing index.
char32_t NextCodePoint(std::u16string_view text, size_t& index) {
  const char16_t lead = text[index++];
  if (U16_IS_LEAD(lead) && index < text.size() && U16_IS_TRAIL(text[index])) {
    return U16_GET_SUPPLEMENTARY(lead, text[index++]);
  }
  return lead;
}

}  // namespace

std::unique_ptr<CodePage> BuildCodePage(int32_t number) {
  if (number <= 0) {
    return nullptr;
  }
  std::vector<std::string> names;
  if (number == 65001) {
    names.push_back("UTF-8");
  }
  names.push_back("windows-" + std::to_string(number));
  names.push_back("cp" + std::to_string(number));
  for (const std::string& name : names) {
    ConverterPtr converter = OpenConverter(name);
    if (!converter) {
      continue;
    }
    auto page = std::make_unique<CodePage>();
    page->Number = number;
    page->ConverterName = name;
    page->SingleByte = ucnv_getMaxCharSize(converter.get()) == 1;
    const bool usable =
        page->SingleByte ? BuildSingleByteTables(converter.get(), *page) : IsMultiByteAsciiCompatible(*page);
    return usable ? std::move(page) : nullptr;
  }
  return nullptr;
}

void WideBuffer::Assign(const CodePage& page, const char* text, size_t length) {
  if (!page.SingleByte) {
    FHeap = MultiByteToWide(page, std::string_view(text, length));
    FData = FHeap.data();
    FSize = FHeap.size();
    return;
  }
  char16_t* target = FStack.data();
  if (length > FStack.size()) {
    FHeap.resize(length);
    target = FHeap.data();
  }
  for (size_t index = 0; index < length; ++index) {
    target[index] = page.ToWide[static_cast<uint8_t>(text[index])];
  }
  FData = target;
  FSize = length;
}

std::u16string ToWide(const CodePage& page, std::string_view text) {
  if (!page.SingleByte) {
    return MultiByteToWide(page, text);
  }
  std::u16string result(text.size(), u'\0');
  for (size_t index = 0; index < text.size(); ++index) {
    result[index] = page.ToWide[static_cast<uint8_t>(text[index])];
  }
  return result;
}

std::string ToAnsi(const CodePage& page, std::u16string_view text) {
  if (!page.SingleByte) {
    return MultiByteToAnsi(page, text);
  }
  std::string result;
  result.reserve(text.size());
  for (size_t index = 0; index < text.size();) {
    const char32_t codePoint = NextCodePoint(text, index);
    if (codePoint > 0xFFFF) {
      result.push_back('?');
      continue;
    }
    const uint8_t byte = page.FromWide[codePoint];
    result.push_back(byte != 0 || codePoint == 0 ? static_cast<char>(byte) : '?');
  }
  return result;
}

bool IsEncodable(const CodePage& page, std::u16string_view text) {
  if (page.SingleByte) {
    for (const char16_t unit : text) {
      if (unit != 0 && page.FromWide[unit] == 0) {
        return false;
      }
    }
    return true;
  }
  ConverterPtr converter = OpenConverter(page.ConverterName);
  if (!converter) {
    return false;
  }
  UErrorCode error = U_ZERO_ERROR;
  ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
  ucnv_setFallback(converter.get(), false);
  std::string output(text.size() * static_cast<size_t>(ucnv_getMaxCharSize(converter.get())) + 1, '\0');
  ucnv_fromUChars(converter.get(), output.data(), static_cast<int32_t>(output.size()),
                  reinterpret_cast<const UChar*>(text.data()), static_cast<int32_t>(text.size()), &error);
  return U_SUCCESS(error);
}

}  // namespace platform::locale_internal

namespace platform {

std::u16string AnsiToWide(std::string_view text) {
  return locale_internal::ToWide(*locale_internal::Current().Page, text);
}

std::string WideToAnsi(std::u16string_view text) {
  return locale_internal::ToAnsi(*locale_internal::Current().Page, text);
}

}  // namespace platform
