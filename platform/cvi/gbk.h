// GBK text helpers: the model holds texts as GBK bytes; the Qt view and panel
// files speak UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace cvi::gbk {

// True when `byte` starts a GBK double-byte character.
inline bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// The longest prefix of `text` of at most `maxBytes` bytes that does not split a
// double-byte character.
std::size_t CutLength(std::string_view text, std::size_t maxBytes);

// Conversions; bytes that do not convert become '?'.
std::string ToUtf8(std::string_view gbk);
std::string FromUtf8(std::string_view utf8);

}  // namespace cvi::gbk
