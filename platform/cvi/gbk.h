// GBK text helpers: the model holds texts as GBK bytes; the Qt view and panel
// files speak UTF-8.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace cvi::gbk {

// True when `byte` starts a GBK double-byte character.
inline bool IsLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// Bytes taken by the character at `position`: 2 for a whole double-byte
// character, else 1 (a lead byte at the end stands alone).
inline std::size_t CharacterWidth(std::string_view text, std::size_t position) {
    return IsLeadByte(static_cast<unsigned char>(text[position])) && position + 1 < text.size() ? 2
                                                                                                : 1;
}

// The number of characters in `text`.
std::size_t CharacterCount(std::string_view text);

// The longest prefix of `text` of at most `maxBytes` bytes that does not split a
// double-byte character.
std::size_t CutLength(std::string_view text, std::size_t maxBytes);

// For showing a GBK text: a byte that is no GBK character shows as '?'.
std::string ToUtf8(std::string_view gbk);
// Nothing when the text is no UTF-8 or holds a character GBK cannot hold: a
// character is never replaced unseen (a password "????" must not match one typed
// in another script).
std::optional<std::string> FromUtf8(std::string_view utf8);

}  // namespace cvi::gbk
