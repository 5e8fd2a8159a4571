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

// A byte where no GBK character starts (a byte 0x81-0xFF on its own, a lead byte
// whose next byte completes no character, a lead byte at the end) shows as a code
// point of its own, U+F700 + byte: U+F780-U+F7FF, private use, which no GBK
// character decodes to and which GBK cannot hold. An edited text gives it back as
// that byte, so a byte the operator left alone stays as it was. An edit must not
// put it beside a byte that completes a character with it (a lead byte before a
// trail byte of an assigned character, such as \x81 before 'X'): those bytes would
// read back as that character, not as the text the field showed (FromUtf8AsShown).
inline constexpr char32_t kKeptByteBase = 0xF700;
inline bool IsKeptByte(char32_t codePoint) {
    return codePoint >= kKeptByteBase + 0x80 && codePoint <= kKeptByteBase + 0xFF;
}

// For showing a GBK text: a byte where no character starts shows as its kept
// code point, never as '?'.
std::string ToUtf8(std::string_view gbk);
// Nothing when the text is no UTF-8 or holds a character GBK cannot hold (a kept
// byte's code point too): a character is never replaced unseen (a password "????"
// must not match one typed in another script). For texts that are UTF-8 of their
// own, such as panel files and paths.
std::optional<std::string> FromUtf8(std::string_view utf8);
// As FromUtf8, but a kept byte's code point gives back its byte: for a text that
// ToUtf8 gave, edited.
std::optional<std::string> FromUtf8KeepingBytes(std::string_view utf8);
// As FromUtf8KeepingBytes, but nothing also when the bytes read back (ToUtf8) as
// another text: a kept byte beside a byte it joins into a character. For what an
// edited field is to save.
std::optional<std::string> FromUtf8AsShown(std::string_view utf8);

}  // namespace cvi::gbk
