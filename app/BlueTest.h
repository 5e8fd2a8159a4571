// The device test interface, the hexadecimal conversions and the checks of the
// three Bluetooth address fields.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cvi.h"

// Buffer sizes of the device test interface, terminating zero included.
inline constexpr std::size_t TE_TEXT_SIZE = 64;  // version, address, name, load capacitance, trim
inline constexpr std::size_t TE_FREE_TEXT_SIZE = 256;     // free text read from the device
inline constexpr std::size_t TE_FREE_TEXT_IN_SIZE = 512;  // free text written to the device

// ---- device test interface --------------------------------------------------
// Called from the worker threads only, one call at a time. Nothing is kept from
// one call to the next; the callers zero-fill every output buffer before a call,
// and a text that comes back always ends inside its buffer.

// 0: not opened; any other value: open.
int OpenTestEngine(void);
// Harmless when nothing is open.
void CloseTestEngine(void);
// 1: the version text was read.
int ReadFwVersion(char (&version)[TE_TEXT_SIZE]);
// Address tokens, device name, "0x" load capacitance, decimal trim, free text.
int ReadAllParams(char (&btAdd)[TE_TEXT_SIZE], char (&btName)[TE_TEXT_SIZE],
                  char (&xtalLoadCap)[TE_TEXT_SIZE], char (&xtalTrim)[TE_TEXT_SIZE],
                  char (&freeText)[TE_FREE_TEXT_SIZE]);
// 0: not written; any other value: written. Needs no open before it.
int WriteBtNameToDevice(const char* btName);
// The writers below answer 1 for written.
int WriteBtAddToDevice(const char* lap, const char* uap, const char* nap);
int WriteXtalLoadCapToDevice(int xtalLoadCap);
int WriteXtalTrimToDevice(int xtalTrim);
int WriteAllToDevice(const char* lap, const char* uap, const char* nap, const char* btName,
                     int xtalLoadCap, int xtalTrim, const char* freeText);

// ---- hexadecimal text ---------------------------------------------------------

// Longest text HexStrToUInt64 converts; a longer one is taken as its first
// HEX_TEXT_MAX characters.
inline constexpr std::size_t HEX_TEXT_MAX = 128;
// HexWordsToUInt16 takes at most HEX_WORDS_MAX words of at most HEX_WORD_MAX
// characters; later words are left out and longer words are cut.
inline constexpr std::size_t HEX_WORDS_MAX = 64;
inline constexpr std::size_t HEX_WORD_MAX = 63;

// 1 when every character is 0-9, a-f or A-F (also for the empty text), else 0.
int IsHexString(const char* text);
// 0-9 for '0'-'9', 10-35 for 'a'-'z' and 'A'-'Z', -1 for every other byte.
int HexCharToInt(char character);
// Sum of digit x 16^place over the text, with wrap-around modulo 2^64; any
// character counts with its HexCharToInt value. NULL gives 2^64 - 1.
std::uint64_t HexStrToUInt64(const char* text);
// Splits `text` at every space and stores the low 16 bits of each word's value in
// values[k] (at most `count` entries); logs the words and the values.
void HexWordsToUInt16Sized(const char* text, std::uint16_t* values, std::size_t count);
template <std::size_t N>
void HexWordsToUInt16(const char* text, std::uint16_t (&values)[N]) {
    HexWordsToUInt16Sized(text, values, N);
}

// ---- address-field checks (main controls 10 NAP, 9 UAP, 8 LAP) -------------------
// On a value change, write a hint into main control 24 when the text has the wrong
// length or a character that is no hexadecimal digit. Return 0.
int CVICALLBACK BtAddVerify1(int panel, int control, int event, void* callbackData, int eventData1,
                             int eventData2);
int CVICALLBACK BtAddVerify2(int panel, int control, int event, void* callbackData, int eventData1,
                             int eventData2);
int CVICALLBACK BtAddVerify3(int panel, int control, int event, void* callbackData, int eventData1,
                             int eventData2);
