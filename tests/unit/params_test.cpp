// Command-line questions: positional parameters, switches and switch values.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/params.h"
#include "platform/start/cmdline.h"

namespace {

// Replaces the whole command line with the given words. Both vectors are static, so the pointers
// in argv still lead to live text after the return and until the next call, which lets one test
// set several command lines in turn. A failed ASSERT here leaves only this helper, not the test
// that called it.
void SetArgs(std::vector<std::string> args) {
  static std::vector<std::string> keep;
  keep = std::move(args);
  keep.insert(keep.begin(), "disklist");
  static std::vector<char*> argv;
  argv.clear();
  // Pointers are taken only now, after the program's name went in front: that insert shifts the
  // strings, and a pointer taken earlier would lead to the wrong word. The closing null pointer is
  // left out of the count passed below, as in main.
  for (auto& a : keep) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  std::string error;
  ASSERT_EQ(CommandLineStart(int(keep.size()), argv.data(), error), 0) << error;
}

TEST(Params, NoParameters) {
  SetArgs({});
  EXPECT_EQ(CommandLineText(), "");
  EXPECT_EQ(PositionalParam(1), "");
  EXPECT_EQ(LastPositionalParam(), "");
  EXPECT_FALSE(HasSwitch("/All"));
  EXPECT_EQ(SwitchValue("/Skip="), "");
}

TEST(Params, PositionalParametersAndSwitches) {
  SetArgs({"c:\\work", "/l", "list.txt"});
  EXPECT_EQ(CommandLineText(), " c:\\work /l list.txt");
  struct Row {
    const char* name;
    int16_t n;
    const char* want;
  } rows[] = {
      {"first, upper case", 1, "C:\\WORK"},
      {"second skips the switch", 2, "LIST.TXT"},
      {"beyond the last", 3, ""},
      {"zero gives the first", 0, "C:\\WORK"},
      {"negative gives the first", -4, "C:\\WORK"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(PositionalParam(row.n), row.want);
  }
  EXPECT_EQ(LastPositionalParam(), "LIST.TXT");
  EXPECT_TRUE(HasSwitch("/L"));
  // Blanks around the asked switch and letter case don't count, but the whole word does: /l on the
  // line doesn't answer for /Long.
  EXPECT_TRUE(HasSwitch(" /l "));
  EXPECT_FALSE(HasSwitch("/Long"));
}

TEST(Params, MinusWordsAreNeitherSwitchNorParameter) {
  SetArgs({"-5", "-All", "out.txt"});
  // Both minus words are passed over in the numbering, so the third word answers to number 1.
  EXPECT_EQ(PositionalParam(1), "OUT.TXT");
  EXPECT_EQ(LastPositionalParam(), "OUT.TXT");
  EXPECT_FALSE(HasSwitch("/All"));
  SetArgs({"/LONG"});
  EXPECT_FALSE(HasSwitch("/L"));
  EXPECT_TRUE(HasSwitch("/Long"));
}

TEST(Params, SwitchValues) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* want;
    const char* firstPositional;
  } rows[] = {
      {"value upper-cased", {"/skip=d:\\x.skp"}, "D:\\X.SKP", ""},
      {"empty value", {"/Skip="}, "", ""},
      {"value after a space is a parameter", {"/Skip=", "names.skp"}, "", "NAMES.SKP"},
      {"first occurrence wins", {"/Skip=a", "/Skip=b"}, "A", ""},
      {"shorter word never matches", {"/Sk"}, "", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetArgs(row.args);
    EXPECT_EQ(SwitchValue("/Skip="), row.want);
    // The same line is asked both ways: a value has to sit in the switch's own word, so with
    // /Skip= names.skp the name counts as positional parameter 1.
    EXPECT_EQ(PositionalParam(1), row.firstPositional);
  }
}

TEST(Params, PathsTypedWithSlashes) {
  struct Row {
    const char* name;
    const char* typed;
    const char* want;
  } rows[] = {
      {"slash inside", "data/doc", "DATA\\DOC"},
      {"output name in a new folder", "newdir/list.txt", "NEWDIR\\LIST.TXT"},
      {"drive and slashes", "D:/SUB/", "D:\\SUB\\"},
      {"doubled backslash", "D:\\SUB\\\\", "D:\\SUB\\"},
      {"doubled slash and mixed run", "a//b/\\c", "A\\B\\C"},
      {"relative start", "./sub", ".\\SUB"},
      {"backslashes alone untouched", "c:\\work", "C:\\WORK"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SetArgs({row.typed, "list.txt"});
    EXPECT_EQ(PositionalParam(1), row.want);
  }
  // A word beginning with '/' stays a switch, and is handed out as typed.
  SetArgs({"/tmp/data", "old.txt", "/l", "-x", "/Skip=a/b"});
  EXPECT_EQ(PositionalParam(1), "OLD.TXT");
  // Two separate numberings run over this line: old.txt is the only positional parameter, while
  // the three slash words count 1 to 3 past it and past -x.
  EXPECT_EQ(PositionalParam(2), "");
  EXPECT_EQ(SwitchWord(1), "/tmp/data");
  EXPECT_EQ(SwitchWord(2), "/l");
  EXPECT_EQ(SwitchWord(3), "/Skip=a/b");
  EXPECT_EQ(SwitchWord(4), "");
}

TEST(Params, CyrillicComesBackInUpperCase) {
  SetArgs({"файл.txt"});  // UTF-8 on the host, code page 866 inside
  EXPECT_EQ(PositionalParam(1), "\x94\x80\x89\x8B.TXT");
}

TEST(Params, AWordWithBlanksIsOneParameter) {
  SetArgs({"My Documents", "/Skip=my skip.txt", "lists/May List.txt"});
  EXPECT_EQ(PositionalParam(1), "MY DOCUMENTS");
  EXPECT_EQ(PositionalParam(2), "LISTS\\MAY LIST.TXT");
  // As typed keeps the letter case, yet the slash has still become a backslash.
  EXPECT_EQ(PositionalParamAsTyped(2), "lists\\May List.txt");
  EXPECT_EQ(SwitchValue("/Skip="), "MY SKIP.TXT");
  EXPECT_EQ(SwitchValueAsTyped("/skip="), "my skip.txt");
}

TEST(Params, LastWordOfAFullCommandLineIsWhole) {
  // 249 + 1 + 5 = 255 characters joined, the longest line the program takes.
  SetArgs({std::string(249, 'a'), "x.txt"});
  EXPECT_EQ(PositionalParam(2), "X.TXT");
  EXPECT_EQ(LastPositionalParam(), "X.TXT");
  // 252 + 1 + 2 = 255, so a switch is the word at the very end; the next line fills the same
  // length with 243 + 1 + 11.
  SetArgs({std::string(252, 'a'), "/L"});
  EXPECT_TRUE(HasSwitch("/L"));
  SetArgs({std::string(243, 'a'), "/Skip=x.skp"});
  EXPECT_EQ(SwitchValue("/Skip="), "X.SKP");
  SetArgs({std::string(255, 'a')});
  EXPECT_EQ(PositionalParam(1), std::string(255, 'A'));
}

}  // namespace
