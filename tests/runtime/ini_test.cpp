/*
 * Exercises INI reading and writing on files in a fresh temporary folder: lookups with their
 * defaults first, then the exact bytes left by a series of writes.
 */
#include "platform/ini.h"

#include <gtest/gtest.h>

#include "test_support.h"

namespace {

TEST(Ini, ReadsWithProfileSemantics) {
  tbtest::TempDir dir;
  std::string path = dir.file("a.ini");
  // Mixes CR LF with bare line feeds, and puts blanks around a key and its value that the reads
  // must strip.
  tbtest::WriteFile(path, "; comment\r\n[First]\r\n  Key = value with blanks  \r\nnum=42abc\r\n[Second]\nkey=other\nquoted=\"q\"\n");
  EXPECT_EQ(tb::IniReadString(path, "first", "KEY", "d"), "value with blanks");
  EXPECT_EQ(tb::IniReadString(path, "Second", "key", "d"), "other");
  EXPECT_EQ(tb::IniReadString(path, "Second", "quoted", "d"), "q");
  EXPECT_EQ(tb::IniReadString(path, "Second", "missing", "d"), "d");
  EXPECT_EQ(tb::IniReadString(dir.file("none.ini"), "First", "Key", "d"), "d");
  // Leading digits count, so 42abc gives 42; a present value without any gives 0, not the default
  // 7.
  EXPECT_EQ(tb::IniReadInt(path, "First", "num", 7), 42);
  EXPECT_EQ(tb::IniReadInt(path, "First", "Key", 7), 0);
  EXPECT_EQ(tb::IniReadInt(path, "First", "missing", 7), 7);
}

TEST(Ini, WritesKeepEveryOtherLine) {
  tbtest::TempDir dir;
  std::string path = dir.file("b.ini");
  ASSERT_TRUE(tb::IniWriteString(path, "S", "k", "1"));
  ASSERT_TRUE(tb::IniWriteString(path, "T", "x", "2"));
  ASSERT_TRUE(tb::IniWriteString(path, "s", "K", "3"));  // same section and key, other case
  ASSERT_TRUE(tb::IniWriteString(path, "S", "new", "4"));
  // The third write replaced k=1 in place, taking the new spelling K but keeping the header [S];
  // new=4 went to the end of its section, ahead of [T].
  EXPECT_EQ(tbtest::ReadFile(path), "[S]\r\nK=3\r\nnew=4\r\n[T]\r\nx=2\r\n");
}

}  // namespace
