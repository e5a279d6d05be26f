// Helpers for zero-terminated 8-bit strings, with the game's own rules for
// bounds, blanks, case and ordering. A null text reads as empty where the
// helpers compare or measure.
#pragma once

namespace core {

// Copies at most size - 1 characters, pads a shorter text with zeros up to
// size - 1 and stores a terminator at size - 1. A null src leaves dst empty.
// A size of 0 or less copies nothing (there is no room to copy into).
// Returns dst; null dst does nothing and returns null.
char* StrCopyN(char* dst, const char* src, int size);
// Removes leading and trailing blanks and tabs in place; returns the new
// length (0 for null).
int StrTrim(char* text);
// A new copy (free with delete[]); null for null. With limit > 0 the copy
// holds at most limit - 1 characters.
char* StrDup(const char* text, int limit);
// A to Z become a to z in place; other bytes stay.
void StrToLower(char* text);
// 1 when byte-exact equal, else 0.
int StrEqual(const char* a, const char* b);
// 1 when equal but for the case of letters A to Z, else 0.
int StrEqualNoCase(const char* a, const char* b);
// -1, 0 or 1 at the first differing byte, bytes compared as signed values:
// bytes 128 to 255 sort before the ASCII range, as the game's name orders
// expect.
int StrCompare(const char* a, const char* b);
// For an 8-byte name field: the field itself when its eighth byte is 0;
// otherwise its 8 bytes with a terminator in this thread's scratch name area,
// valid until the thread unpacks another name there. Null field gives "".
const char* Name8ToString(const char* field);

}  // namespace core
