// DOS names of host entries: 8.3 names kept, aliases, collisions, code
// page 866; and the field-by-field wildcard match.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/names/dos_names.h"

namespace {

// Names in host byte order, as a directory hands them over once sorted.
std::vector<std::string> NamesOf(std::vector<std::string> hosts) {
  std::vector<std::string_view> views(hosts.begin(), hosts.end());
  std::vector<Str12> out;
  AssignDosNames(views, out);
  std::vector<std::string> r;
  for (const Str12& s : out) r.push_back(s.Str());
  return r;
}

TEST(DosNames, NameOfAloneInDirectory) {
  struct Row {
    const char* what;
    std::string host;
    std::string dos;
  } rows[] = {
      {"valid 8.3 upper-cased", "readme.txt", "README.TXT"},
      {"already upper", "AUTOEXEC.BAT", "AUTOEXEC.BAT"},
      {"no extension", "makefile", "MAKEFILE"},
      {"allowed punctuation", "$a{}~-@.!#%", "$A{}~-@.!#%"},
      {"long name with spaces", "Long File Name.html", "LOE9F5~1.HTM"},
      {"leading dot, no other", ".bashrc", "BA85B8~1"},
      {"leading dot with extension", ".config.json", "CO19D5~1.JSO"},
      {"only dots", "...", "1C19~1"},
      {"several dots: last one splits", "my.file.tar.gz", "MY3FEB~1.GZ"},
      {"space in a short name", "a b", "ABF9F2~1"},
      {"trailing dot", "readme.", "REB7AB~1"},
      {"Cyrillic 8.3 in code page 866", "\xD0\xBE\xD1\x82\xD1\x87\xD0\xB5\xD1\x82.txt",  // отчет.txt
       "\x8E\x92\x97\x85\x92.TXT"},                                                    // ОТЧЕТ.TXT
      {"long Cyrillic name",  // Документы за 2024.doc
       "\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B \xD0\xB7\xD0\xB0 2024.doc",
       "\x84\x8E" "3D65~1.DOC"},  // ДО3D65~1.DOC
      {"character code page 866 lacks", "caf\xC3\xA9.txt", "CA33CF~1.TXT"},  // café.txt
      {"not valid UTF-8", "caf\xE9.txt", "CABCAA~1.TXT"},
      {"invalid byte first becomes _", "\xFF" "ab.txt", "_A62AB~1.TXT"},
  };
  for (const Row& row : rows) EXPECT_EQ(LoneDosName(row.host).Str(), row.dos) << row.what;
  // A nine-character base is no 8.3 name: an alias of its own.
  std::string nine = LoneDosName("abcdefghi").Str();
  EXPECT_EQ(nine.size(), 8u);
  EXPECT_EQ(nine.substr(0, 2), "AB");
  EXPECT_EQ(nine.substr(6), "~1");
}

// A list line ends at CR or LF: a host name holding one must reach the
// list as an alias, or its line would read back as two.
TEST(DosNames, LineEndsInAHostNameGiveAnAlias) {
  for (const std::string host : {"a\nb.txt", "x\r", "\n", "two\r\nlines.txt"}) {
    SCOPED_TRACE(host);
    std::string dos = LoneDosName(host).Str();
    EXPECT_TRUE(IsValidShortName(dos)) << dos;
    EXPECT_EQ(dos.find_first_of("\r\n"), std::string::npos) << dos;
  }
  EXPECT_EQ(LoneDosName("a\nb.txt").Str().substr(0, 2), "A_");
}

TEST(DosNames, ValidShortNames) {
  struct Row {
    const char* name;
    bool valid;
  } rows[] = {
      {"A", true},          {"ABCDEFGH.IJK", true}, {"ABCDEFGHI", false}, {"A.BCDE", false},
      {".A", false},        {"A.", false},          {"A.B.C", false},     {"A B", false},
      {"A+B", false},       {"A[1]", false},        {"\x80\xFF", true},   {"", false},
      {"a.txt", true},      {"A\x01", false},
  };
  for (const Row& row : rows) EXPECT_EQ(IsValidShortName(row.name), row.valid) << row.name;
}

TEST(DosNames, CollisionsFirstInHostOrderKeepsTheName) {
  // "A.TXT" sorts before "a.txt": it keeps the name.
  EXPECT_EQ(NamesOf({"A.TXT", "a.txt"}), (std::vector<std::string>{"A.TXT", "A6DFA~1.TXT"}));
  // Three spellings of one name: two aliases, each from its own hash.
  std::vector<std::string> three = NamesOf({"README", "ReadMe", "readme"});
  EXPECT_EQ(three[0], "README");
  EXPECT_NE(three[1], three[2]);
  EXPECT_EQ(three[1].substr(0, 2), "RE");
  EXPECT_EQ(three[2].substr(0, 2), "RE");
}

TEST(DosNames, KeptNamesComeBeforeAliases) {
  // "Long File Name.html" sorts first in host order, yet the host file named
  // like its alias keeps that name, and the long name takes ~2.
  EXPECT_EQ(NamesOf({"Long File Name.html", "loe9f5~1.htm"}),
            (std::vector<std::string>{"LOE9F5~2.HTM", "LOE9F5~1.HTM"}));
}

TEST(DosNames, TwoDigitNumberLeavesOneBaseCharacter) {
  std::vector<std::string> hosts{"Long File Name.html"};
  for (int n = 1; n <= 9; n++) hosts.push_back("loe9f5~" + std::to_string(n) + ".htm");
  std::vector<std::string> dos = NamesOf(hosts);
  EXPECT_EQ(dos[0], "LE9F5~10.HTM");
  EXPECT_EQ(dos[9], "LOE9F5~9.HTM");
}

TEST(DosNames, AliasDependsOnItsOwnNameOnly) {
  // Other files coming and going leave an alias alone.
  std::vector<std::string> alone = NamesOf({"Long File Name.html"});
  std::vector<std::string> crowded = NamesOf({"Another long name.html", "Long File Name.html", "x.txt"});
  EXPECT_EQ(alone[0], crowded[1]);
}

// The DOS names of hosts (sorted here into host byte order) settled on parts threads.
std::vector<std::string> SettledInParts(std::vector<std::string> hosts, int parts) {
  std::sort(hosts.begin(), hosts.end());
  struct Names {
    std::vector<std::string>* Hosts;
    std::vector<char> Dos;
    std::vector<uint32_t> Links;
  } v{&hosts, std::vector<char>(hosts.size() * DosNameBytes), std::vector<uint32_t>(hosts.size())};
  DosNaming n{uint32_t(hosts.size()), &v,
              [](void* c, uint32_t i) { return std::string_view((*static_cast<Names*>(c)->Hosts)[i]); },
              [](void* c, uint32_t i) { return static_cast<Names*>(c)->Dos.data() + size_t(i) * DosNameBytes; },
              [](void* c, uint32_t i) { return &static_cast<Names*>(c)->Links[i]; }};
  std::vector<uint8_t> aliased(hosts.size());
  ProposeDosNames(n, aliased.data(), 0, n.Count);
  SettleDosNamesInParts(n, aliased.data(), parts);
  std::vector<std::string> r;
  for (size_t i = 0; i < hosts.size(); i++) r.push_back(std::string(v.Dos.data() + i * DosNameBytes, DosNameBytes));
  return r;
}

TEST(DosNames, SettledOnSeveralThreadsAsOnOne) {
  std::vector<std::string> spellings, longNames, aliasLike;
  for (int i = 0; i < 3000; i++) {
    std::string base = "file" + std::to_string(i % 1000);
    spellings.push_back(i < 1000 ? base + ".txt" : i < 2000 ? "FILE" + std::to_string(i % 1000) + ".TXT"
                                                            : "File" + std::to_string(i % 1000) + ".Txt");
  }
  // Enough long names of one base and extension that their hashes meet.
  for (int i = 0; i < 40000; i++) longNames.push_back("Long name " + std::to_string(i) + ".html");
  // Host files named as a long name's first nine aliases: its alias is the
  // tenth, of another family.
  aliasLike = longNames;
  aliasLike.resize(5000);
  aliasLike.push_back("Long File Name.html");
  for (int k = 1; k <= 9; k++) aliasLike.push_back("loe9f5~" + std::to_string(k) + ".htm");
  struct Row {
    const char* Name;
    std::vector<std::string> Hosts;
  } rows[] = {
      {"no names", {}},
      {"one name", {"Long File Name.html"}},
      {"kept names in three spellings", spellings},
      {"long names whose first aliases meet", longNames},
      {"a tenth alias", aliasLike},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::vector<std::string> one = SettledInParts(row.Hosts, 1);
    for (int parts : {2, 3, 16, 64}) EXPECT_EQ(SettledInParts(row.Hosts, parts), one) << parts << " parts";
  }
}

TEST(DosNames, PatternMatch) {
  struct Row {
    const char* pattern;
    const char* name;
    bool match;
  } rows[] = {
      {"*.*", "README.TXT", true}, {"*.*", "A", true},         {"*.*", ".", true},
      {"*.*", "..", true},         {"*", "A", true},           {"*", "README.TXT", false},
      {"*", ".", true},            {"*.EXE", "X.EXE", true},   {"*.EXE", "X.EX", false},
      {"*.EXE", "X", false},       {"*.exe", "X.EXE", true},   {"A?.*", "A", true},
      {"A?.*", "AB", true},        {"A?.*", "AB.C", true},     {"A?.*", "ABC", false},
      {"?", "A", true},            {"?", "AB", false},         {"*.?", "A", true},
      {"*.?", "A.B", true},        {"*.?", "A.BC", false},     {"README.TXT", "README.TXT", true},
      {"README.TXT", "README.TX", false}, {"AB*CD.*", "ABXYZ", true}, {"*.E*", "X.EXE", true},
      {"LONGFILENAME.HTML", "LONGFILE.HTM", true}, {"????????.???", "ABCDEFGH.IJK", true},
      {"*.EXE", ".", false},       {"", "A", false},           {"..", "..", true},
  };
  for (const Row& row : rows)
    EXPECT_EQ(MatchesFields(PatternFields(row.pattern), row.name), row.match)
        << row.pattern << " vs " << row.name;
}

}  // namespace
