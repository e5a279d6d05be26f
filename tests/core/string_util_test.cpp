// String helpers: bounds of the copy, trimming, case, ordering and the
// eight-byte name fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "core/string_util.h"
#include "core/thread_scratch.h"

namespace {

// The size counts the terminator: size 4 copies "abc" of "abcdef", and size 1 leaves just the
// terminator. With a size of 0 or less the destination is not touched, not even for a null source.
TEST(StringUtilTest, StrCopyNBounds) {
  struct Case {
    const char* src;
    int size;
    const char* expect;  // what dst holds afterwards (dst starts as "ZZZZZZZZZ")
  };
  const Case cases[] = {
      {"abcdef", 4, "abc"},
      {"ab", 6, "ab"},
      {"abcdef", 1, ""},
      {nullptr, 5, ""},
      {"abcdef", 0, "ZZZZZZZZZ"},   // nothing copied: no room was promised
      {"abcdef", -3, "ZZZZZZZZZ"},
      {nullptr, 0, "ZZZZZZZZZ"},
  };
  for (const Case& c : cases) {
    char dst[10] = "ZZZZZZZZZ";
    EXPECT_EQ(core::StrCopyN(dst, c.src, c.size), dst);
    EXPECT_STREQ(dst, c.expect) << (c.src ? c.src : "null") << " " << c.size;
  }
  char padded[8];
  std::memset(padded, 'Q', sizeof padded);
  core::StrCopyN(padded, "ab", 6);
  // Compared with memcmp because a string comparison would stop at the first zero. Bytes 2 to 5
  // are zeroed, and the two Q behind the given size of 6 must survive.
  EXPECT_EQ(std::memcmp(padded, "ab\0\0\0\0QQ", 8), 0);  // zero-padded to size - 1
  EXPECT_EQ(core::StrCopyN(nullptr, "x", 4), nullptr);
}

TEST(StringUtilTest, StrTrim) {
  struct Case {
    const char* in;
    const char* out;
    int len;
  };
  const Case cases[] = {
      {"  a b \t", "a b", 3}, {"   ", "", 0}, {"", "", 0}, {"x", "x", 1}, {"\tx\ny ", "x\ny", 3},
  };
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    // The result is the length after trimming. Blanks and line breaks inside the text stay.
    EXPECT_EQ(core::StrTrim(buf), c.len) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  EXPECT_EQ(core::StrTrim(nullptr), 0);
}

TEST(StringUtilTest, StrDupAndLower) {
  // A size of 0 copies the whole text. Otherwise it counts the terminator, so 3 gives "He", and a
  // size beyond the text does no harm.
  char* a = core::StrDup("Hello", 0);
  EXPECT_STREQ(a, "Hello");
  char* b = core::StrDup("Hello", 3);
  EXPECT_STREQ(b, "He");
  char* c = core::StrDup("Hi", 10);
  EXPECT_STREQ(c, "Hi");
  EXPECT_EQ(core::StrDup(nullptr, 0), nullptr);
  char mixed[] = "AbZ_\xC4z9";
  core::StrToLower(mixed);
  // The byte 0xC4 stays as it is: just the ASCII letters are changed.
  EXPECT_STREQ(mixed, "abz_\xC4z9");
  delete[] a;
  delete[] b;
  delete[] c;
}

TEST(StringUtilTest, EqualityAndOrder) {
  struct Case {
    const char* a;
    const char* b;
    int equal;
    int equalNoCase;
    // The order respects case and is exactly -1, 0 or 1: 'A' (65) sorts before 'a' (97), and '_'
    // (95) after '-' (45).
    int compare;
  };
  const Case cases[] = {
      {"abc", "abc", 1, 1, 0},
      {"ABC", "abc", 0, 1, -1},
      {"a_b", "a-b", 0, 0, 1},
      {"a", "ab", 0, 0, -1},
      {"ab", "a", 0, 0, 1},
      {"\xC8", "a", 0, 0, -1},  // byte 200 is negative: sorts before ASCII
      {"", "", 1, 1, 0},
      {"[", "{", 0, 0, -1},     // not letters: no case folding
  };
  for (const Case& c : cases) {
    EXPECT_EQ(core::StrEqual(c.a, c.b), c.equal) << c.a << " " << c.b;
    EXPECT_EQ(core::StrEqualNoCase(c.a, c.b), c.equalNoCase) << c.a << " " << c.b;
    EXPECT_EQ(core::StrCompare(c.a, c.b), c.compare) << c.a << " " << c.b;
  }
}

TEST(StringUtilTest, Name8ToString) {
  core::InitThreadScratch();
  const char full[8] = {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'};
  const char* s = core::Name8ToString(full);
  // Eight letters leave no room for a terminator, so the text is copied to the thread's scratch
  // area. The shorter name below ends in zeros and is returned in place.
  EXPECT_NE(s, full);
  EXPECT_STREQ(s, "abcdefgh");
  const char shortName[8] = {'a', 'b', 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(core::Name8ToString(shortName), shortName);
  // Each thread unpacks into its own area.
  std::string other;
  // The result is copied into a std::string inside the thread, because the area it points to
  // belongs to that thread.
  std::thread t([&] { other = core::Name8ToString("zyxwvuts"); });
  t.join();
  EXPECT_EQ(other, "zyxwvuts");
  EXPECT_STREQ(s, "abcdefgh");
  EXPECT_STREQ(core::Name8ToString(nullptr), "");
}

}  // namespace
