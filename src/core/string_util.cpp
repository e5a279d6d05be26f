// String helpers.
#include "core/string_util.h"

#include <cstring>
#include <new>

#include "core/thread_scratch.h"

namespace core {

namespace {
// Copies, trims, lowers and compares zero-terminated byte strings, with case folding for A to Z
// only. The three comparisons send both arguments through OrEmpty, so null equals an empty text
// there, while the functions that write or copy return early on null. Name8ToString borrows the
// thread's scratch block only when its field has no terminator.
const char* OrEmpty(const char* s) { return s ? s : ""; }
char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
}  // namespace

char* StrCopyN(char* dst, const char* src, int size) {
  if (!dst) return nullptr;
  if (size <= 0) return dst;
  if (!src) {
    dst[0] = '\0';
    return dst;
  }
  // strncpy semantics: zero padding up to size - 1, then the terminator.
  int i = 0;
  for (; i < size - 1 && src[i]; ++i) dst[i] = src[i];
  for (; i < size - 1; ++i) dst[i] = '\0';
  dst[size - 1] = '\0';
  return dst;
}

int StrTrim(char* text) {
  if (!text) return 0;
  size_t start = 0;
  while (IsBlank(text[start])) start++;
  size_t len = std::strlen(text + start);
  while (len > 0 && IsBlank(text[start + len - 1])) len--;
  // The ranges overlap, so memcpy would not do. For "  ab " start is 2 and len 2, and the
  // terminator lands at index 2.
  std::memmove(text, text + start, len);
  text[len] = '\0';
  return static_cast<int>(len);
}

char* StrDup(const char* text, int limit) {
  if (!text) return nullptr;
  size_t len = std::strlen(text);
  // The limit counts the terminator: 4 cuts "abcdef" to "abc", and 1 gives an empty copy.
  if (limit > 0 && len > static_cast<size_t>(limit - 1)) len = static_cast<size_t>(limit - 1);
  char* copy = new (std::nothrow) char[len + 1];
  if (!copy) return nullptr;
  std::memcpy(copy, text, len);
  copy[len] = '\0';
  return copy;
}

void StrToLower(char* text) {
  if (!text) return;
  for (; *text; ++text) *text = Lower(*text);
}

int StrEqual(const char* a, const char* b) { return std::strcmp(OrEmpty(a), OrEmpty(b)) == 0 ? 1 : 0; }

int StrEqualNoCase(const char* a, const char* b) {
  a = OrEmpty(a);
  b = OrEmpty(b);
  for (;; ++a, ++b) {
    if (*a != *b && Lower(*a) != Lower(*b)) return 0;
    if (!*a) return 1;
  }
}

int StrCompare(const char* a, const char* b) {
  a = OrEmpty(a);
  b = OrEmpty(b);
  for (;; ++a, ++b) {
    // Plain char may be unsigned on some platforms. As signed, byte 200 is -56, below even the
    // terminator, so "a" sorts after "a" followed by that byte.
    const auto ca = static_cast<signed char>(*a);
    const auto cb = static_cast<signed char>(*b);
    if (ca != cb) return ca < cb ? -1 : 1;
    if (!ca) return 0;
  }
}

const char* Name8ToString(const char* field) {
  if (!field) return "";
  if (field[7] == '\0') return field;
  ThreadScratch* s = GetThreadScratch();
  if (!s) return "";
  std::memcpy(s->name, field, 8);
  s->name[8] = '\0';
  return s->name;
}

}  // namespace core
