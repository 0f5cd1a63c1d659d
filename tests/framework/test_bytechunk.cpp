#include "framework/ByteChunk.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace {

TEST(ByteChunk, WritesLittleEndianFieldsWithoutPadding)
{
  ByteChunk c;
  c.PutInt32(-2);
  c.PutDouble(1.0);
  c.PutStr("ab");
  const uint8_t expected[] = {0xFE, 0xFF, 0xFF, 0xFF,                         // -2
                              0, 0, 0, 0, 0, 0, 0xF0, 0x3F,                   // 1.0
                              2, 0, 0, 0, 'a', 'b'};                          // "ab"
  ASSERT_EQ(c.Size(), static_cast<int>(sizeof expected));
  EXPECT_EQ(std::memcmp(c.GetBytes(), expected, sizeof expected), 0);
}

TEST(ByteChunk, ReadsBackWhatItWrote)
{
  ByteChunk c;
  c.PutInt32(std::numeric_limits<int32_t>::min());
  c.PutDouble(-0.1);
  c.PutStr("/ir/cab.wav");
  int32_t i = 0;
  double d = 0;
  std::string s;
  int pos = c.GetInt32(&i, 0);
  pos = c.GetDouble(&d, pos);
  pos = c.GetStr(&s, pos);
  EXPECT_EQ(i, std::numeric_limits<int32_t>::min());
  EXPECT_EQ(d, -0.1);
  EXPECT_EQ(s, "/ir/cab.wav");
  EXPECT_EQ(pos, c.Size());
}

TEST(ByteChunk, NumbersFailAtAndPastTheBounds)
{
  ByteChunk c;
  c.PutDouble(2.0); // 8 bytes
  int32_t i = 7;
  double d = 7;
  EXPECT_EQ(c.GetInt32(&i, 4), 8);   // exactly fits
  EXPECT_EQ(c.GetInt32(&i, 5), -1);  // one byte short
  EXPECT_EQ(c.GetInt32(&i, -1), -1); // before the start
  EXPECT_EQ(c.GetDouble(&d, 0), 8);
  EXPECT_EQ(c.GetDouble(&d, 1), -1);
  EXPECT_EQ(c.GetDouble(&d, 8), -1);
  EXPECT_EQ(c.GetDouble(&d, -8), -1);
}

ByteChunk StringField(int32_t len, const char* bytes, int n)
{
  ByteChunk c;
  c.PutInt32(len);
  c.PutBytes(bytes, n);
  return c;
}

TEST(ByteChunk, StringLengthRules)
{
  std::string s = "unchanged";

  // Zero length: empty text, next field right after the length.
  ByteChunk zero = StringField(0, "xy", 2);
  EXPECT_EQ(zero.GetStr(&s, 0), 4);
  EXPECT_EQ(s, "");

  // Negative length: empty text, the position moves backwards.
  ByteChunk negative = StringField(-3, "xyzw", 4);
  s = "unchanged";
  EXPECT_EQ(negative.GetStr(&s, 0), 1);
  EXPECT_EQ(s, "");

  // A length running past the end: empty text and a position beyond the end.
  ByteChunk oversized = StringField(10, "abc", 3);
  s = "unchanged";
  EXPECT_EQ(oversized.GetStr(&s, 0), 14);
  EXPECT_EQ(s, "");
  double d;
  EXPECT_EQ(oversized.GetDouble(&d, 14), -1);

  // The text is cut at its first zero byte, the position still moves by the whole length.
  ByteChunk embedded = StringField(5, "ab\0cd", 5);
  EXPECT_EQ(embedded.GetStr(&s, 0), 9);
  EXPECT_EQ(s, "ab");

  // No room for the length itself.
  ByteChunk tiny;
  tiny.PutBytes("abc", 3);
  s = "unchanged";
  EXPECT_EQ(tiny.GetStr(&s, 0), -1);
  EXPECT_EQ(s, "");
}

TEST(ByteChunk, HugeLengthsDoNotWrapAround)
{
  ByteChunk c = StringField(std::numeric_limits<int32_t>::max(), "abcd", 4);
  std::string s;
  const int next = c.GetStr(&s, 0);
  EXPECT_EQ(s, "");
  double d;
  EXPECT_EQ(c.GetDouble(&d, next), -1);
}

} // namespace
