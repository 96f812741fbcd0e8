// The note's rules and the names of the files of one PDF each.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "generation/handout_note.h"
#include "generation/split_folder.h"

namespace lintaro {
namespace {

TEST(HandoutNoteTest, LinesSplitAtBackslashNAndTheRulesHold) {
  EXPECT_EQ(SplitNote("Network: Cafe"), std::vector<std::string>{"Network: Cafe"});
  EXPECT_EQ(SplitNote("Sign in at https://school.example\\nRoom 12\\n"),
            (std::vector<std::string>{"Sign in at https://school.example", "Room 12", ""}));
  // A lone backslash is text; 300 characters of Cyrillic are 600 bytes and fit.
  EXPECT_EQ(SplitNote("C:\\temp"), std::vector<std::string>{"C:\\temp"});
  std::string cyrillic;
  for (int i = 0; i < 300; ++i) cyrillic += "ж";
  EXPECT_EQ(SplitNote(cyrillic).front(), cyrillic);

  struct Case {
    std::string note;
    std::string error;
  };
  const std::string control =
      "the note has a line break or another control character; separate its lines with \\n";
  const Case refused[] = {
      {"", "the note is empty; without '--note' the sheet has none"},
      {"a\\nb\\nc\\nd", "the note has more than 3 lines (separate them with \\n)"},
      {std::string(301, 'x'), "the note has more than 300 characters"},
      {std::string(150, 'x') + "\\n" + std::string(151, 'y'),
       "the note has more than 300 characters"},
      {cyrillic + "ж", "the note has more than 300 characters"},
      {"a\nb", control},
      {"a\r", control},
      {"tab\there", control},
      {"a\u2028b", control},
      {"a\xc2\x85"
       "b",
       control},
      {"\xff", "the note is not UTF-8 text"},
  };
  for (const Case& c : refused) {
    try {
      SplitNote(c.note);
      ADD_FAILURE() << "accepted: " << c.note;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(e.what(), c.error) << c.note;
    }
  }
}

TEST(SplitFileNamesTest, WhatNoFileNameCarriesIsReplacedAndTwinsGetNumbers) {
  struct Case {
    std::vector<std::string> logins;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {{"alice", "Иван Петров"}, {"alice.pdf", "Иван Петров.pdf"}},
      // No way out of the folder, and no hidden file.
      {{"../x", "..", ".profile", "a/b\\c"}, {"_._x.pdf", "_..pdf", "_profile.pdf", "a_b_c.pdf"}},
      {{"a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"},
       {"a_b.pdf", "a_b-2.pdf", "a_b-3.pdf", "a_b-4.pdf", "a_b-5.pdf", "a_b-6.pdf", "a_b-7.pdf"}},
      // Windows takes case as one, and a number never takes a name someone has.
      {{"Alice/x", "alice_x", "alice_x-2"}, {"Alice_x.pdf", "alice_x-3.pdf", "alice_x-2.pdf"}},
      {{"CON", "lpt1.x", "com10", "nul"}, {"CON_.pdf", "lpt1.x_.pdf", "com10.pdf", "nul_.pdf"}},
      {{"tab\there", "rlo\u202Etxt"}, {"tab_here.pdf", "rlo_txt.pdf"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitFileNames(c.logins, ".pdf"), c.names);

  // A login too long for a file name is cut where a character ends, and still apart.
  std::string longName;
  for (int i = 0; i < 150; ++i) longName += "ж";
  const auto cut = SplitFileNames(std::vector<std::string>{longName + "1", longName + "2"}, ".pdf");
  EXPECT_LE(cut[0].size(), 255u);
  EXPECT_NE(cut[0], cut[1]);
  EXPECT_EQ(cut[1], cut[0].substr(0, cut[0].size() - 4) + "-2.pdf");
}

}  // namespace
}  // namespace lintaro
