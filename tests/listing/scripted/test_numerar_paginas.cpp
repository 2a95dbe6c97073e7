// The page numbers written over the placeholder of each page file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "listing/numerar_paginas.h"
#include "platform/rt/thread.h"
#include "platform/view/scripted/scripted.h"
#include "support/temp_folder.h"

namespace {

using listing::kPageMarker;
using listing::NumerarPaginas;
using listing::PageText;

std::string ReadAll(const std::string& name) {
  // Binary mode on both sides keeps line ends untranslated, so the tests can compare files byte
  // for byte. A name that cannot be opened reads as an empty string.
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& name, const std::string& bytes) {
  // Truncating lets a test write the same name again, as the loop over marker positions does with
  // p.svg, without bytes of the earlier page remaining.
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// `size` bytes of page-like text with the marker at each of `at`.
std::string PageBytes(std::size_t size, std::vector<std::size_t> at) {
  std::string bytes;
  const std::string filler = "<text x=\"10\" y=\"20\">Troquel 12345</text>\n";
  while (bytes.size() < size) bytes += filler;
  // The filler overshoots to a whole line; cutting it back gives exactly `size` bytes, which the
  // block boundary cases depend on.
  bytes.resize(size);
  // Each position must leave 18 bytes before the end: nearer to it the string would grow past
  // `size`, and a position beyond the end throws.
  for (std::size_t p : at) bytes.replace(p, 18, kPageMarker);
  return bytes;
}

class PageNumbering : public ::testing::Test {
 protected:
  // Numbers `pages` with `count` on a thread of its own and answers its message boxes with OK,
  // keeping their texts.
  std::vector<std::string> Number(const std::vector<std::string>& pages, rt::LONG count, int messages = 0) {
    // The lambda copies the list and the count, so the thread does not depend on the caller's
    // arguments.
    const int t = ui_.Start([pages, count] { NumerarPaginas(pages, count); });
    std::vector<std::string> shown;
    // `messages` must be the exact number expected, because each box is awaited and answered here
    // before the thread's end is awaited.
    for (int i = 0; i < messages; ++i) {
      view::scripted::MessageDriver m = ui_.WaitMessage();
      EXPECT_EQ(m.Caption(), "Preview");
      EXPECT_EQ(m.Buttons(), rt::Buttons(rt::Button::Ok));
      shown.push_back(m.Text());
      m.Press(rt::Button::Ok);
    }
    ui_.WaitThreadEnd(t);
    // With the default of 0 this is the check that a run stayed silent.
    EXPECT_EQ(ui_.MessagesShown().size(), static_cast<std::size_t>(messages));
    return shown;
  }

  testsupport::TempFolder folder_;
  view::scripted::ScriptedPresenter ui_;
};

// "Pagina 3 de 12" has 14 characters and gets 4 spaces; "Pagina 1000 de 1000" has 19, so its last
// digit is lost. The fixed width lets the text replace the marker without moving the bytes after
// it.
TEST(PageTextOf, IsEighteenCharactersPaddedOrCut) {
  struct Case {
    long page, count;
    const char* text;
  };
  for (const Case& c : std::vector<Case>{{3, 12, "Pagina 3 de 12    "},
                                         {1, 1, "Pagina 1 de 1     "},
                                         {10, 99, "Pagina 10 de 99   "},
                                         {999, 999, "Pagina 999 de 999 "},
                                         {1000, 1000, "Pagina 1000 de 100"}}) {
    EXPECT_EQ(PageText(c.page, c.count), c.text) << c.page << " of " << c.count;
  }
}

TEST_F(PageNumbering, EachPageGetsItsNumberAndTheCountAndKeepsEveryOtherByte) {
  // Page sizes around one block, the marker near each page's end as in a footer.
  const std::vector<std::size_t> sizes = {3000, 5000, 17000};
  std::vector<std::string> names, before;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    names.push_back("page" + std::to_string(i + 1) + ".svg");
    // The markers start at 2700, 4700 and 16700: in a page shorter than a block, in one of exactly
    // a block, and in the last, partial block of a longer one.
    before.push_back(PageBytes(sizes[i], {sizes[i] - 300}));
    WriteAll(names.back(), before.back());
  }
  Number(names, 3);
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Building the expectation from the whole original page also catches a changed length or a
    // stray write elsewhere.
    std::string expected = before[i];
    expected.replace(sizes[i] - 300, 18, PageText(static_cast<long>(i + 1), 3));
    EXPECT_EQ(ReadAll(names[i]), expected) << names[i];
  }
}

TEST_F(PageNumbering, AMarkerIsFoundWhereverItLiesAgainstTheBlocks) {
  // Where the marker begins in a page of 12000 bytes (blocks 0-4999, 5000-9999, 10000-11999).
  for (std::size_t at : {std::size_t{0}, std::size_t{4981}, std::size_t{4982}, std::size_t{4990},
                         std::size_t{4999}, std::size_t{5000}, std::size_t{9983}, std::size_t{9995},
                         std::size_t{11982}}) {
    // At 4982 the marker ends on the first block's last byte, 4999. At 4990 it is split 10 and 8
    // bytes, at 4999 it is split 1 and 17, and at 9983 just its last byte falls in the third
    // block. At 11982 it ends with the file.
    SCOPED_TRACE(at);
    const std::string before = PageBytes(12000, {at});
    WriteAll("p.svg", before);
    Number({"p.svg"}, 7);
    std::string expected = before;
    expected.replace(at, 18, PageText(1, 7));
    EXPECT_EQ(ReadAll("p.svg"), expected);
  }
}

TEST_F(PageNumbering, OnlyTheMarkerNearestTheEndBlockwiseIsReplaced) {
  // Two markers in the last block: its first one; one in an earlier block stays.
  const std::string before = PageBytes(11000, {1000, 10100, 10500});
  WriteAll("p.svg", before);
  Number({"p.svg"}, 2);
  std::string expected = before;
  // Comparing the full page afterwards proves that the markers at 1000 and 10500 are still there.
  expected.replace(10100, 18, PageText(1, 2));
  EXPECT_EQ(ReadAll("p.svg"), expected);
}

TEST_F(PageNumbering, APageWithoutMarkerIsLeftAsItWasWithoutAMessage) {
  const std::string plain = PageBytes(12000, {});
  // The marker's first 17 characters at the file's very end are no marker either.
  std::string cut = PageBytes(6000, {});
  // The explicit length drops the marker's last character; the piece fills bytes 5983 to 5999, so
  // the page stays 6000 bytes long.
  cut.replace(6000 - 17, 17, std::string(kPageMarker, 17));
  WriteAll("a.svg", plain);
  WriteAll("b.svg", cut);
  WriteAll("c.svg", PageBytes(900, {400}));
  Number({"a.svg", "b.svg", "c.svg"}, 3);
  EXPECT_EQ(ReadAll("a.svg"), plain);
  EXPECT_EQ(ReadAll("b.svg"), cut);
  // The number comes from the place in the list, so pages left unchanged still count and this one
  // is 3.
  EXPECT_EQ(ReadAll("c.svg").substr(400, 18), PageText(3, 3));
}

TEST_F(PageNumbering, APageThatCannotBeOpenedGivesTwoMessagesAndTheOthersAreNumbered) {
  WriteAll("1.svg", PageBytes(2000, {1500}));
  WriteAll("3.svg", PageBytes(2000, {1500}));
  // One missing page gives two boxes, first for the open and then for the access, both naming its
  // position counted from 1.
  const std::vector<std::string> shown = Number({"1.svg", "missing.svg", "3.svg"}, 3, 2);
  EXPECT_EQ(shown, (std::vector<std::string>{"Error: File Not Found\nNo puede abrirse la pagina:2",
                                             "Error: File Not Open\nNo se puede Acceder a la pag.:2"}));
  EXPECT_EQ(ReadAll("1.svg").substr(1500, 18), PageText(1, 3));
  EXPECT_EQ(ReadAll("3.svg").substr(1500, 18), PageText(3, 3));
  // A failed open must not leave a new, empty file behind.
  EXPECT_FALSE(std::filesystem::exists("missing.svg"));
}

TEST_F(PageNumbering, APageHeldByAnotherWriterIsReportedAndKeepsItsMarker) {
  const std::string before = PageBytes(2000, {1500});
  WriteAll("held.svg", before);
  driver::BlockFile other(100);
  other.setName("held.svg");
  // An assertion, since without this hold the two boxes that Number waits for would have no cause
  // to appear.
  ASSERT_TRUE(other.Open(driver::Access::ReadWrite, driver::Share::DenyWrite));
  const std::vector<std::string> shown = Number({"held.svg"}, 1, 2);
  other.Close();
  EXPECT_EQ(shown, (std::vector<std::string>{"Error: Access Denied\nNo puede abrirse la pagina:1",
                                             "Error: File Not Open\nNo se puede Acceder a la pag.:1"}));
  EXPECT_EQ(ReadAll("held.svg"), before);
}

TEST_F(PageNumbering, AnEmptyPageFileCannotBeAccessed) {
  WriteAll("empty.svg", "");
  // Just one box here: an empty file does open, so the message about opening is absent and the
  // access message stands alone.
  const std::vector<std::string> shown = Number({"empty.svg"}, 1, 1);
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].rfind("Error: ", 0), 0u) << shown[0];
  EXPECT_NE(shown[0].find("\nNo se puede Acceder a la pag.:1"), std::string::npos) << shown[0];
  EXPECT_EQ(std::filesystem::file_size("empty.svg"), 0u);
}

TEST_F(PageNumbering, ACountOfNothingOpensNothingAndACountBeyondTheListStopsAtIt) {
  // Had the missing page been tried, its boxes would break the expectation of none.
  Number({"missing.svg"}, 0);
  WriteAll("only.svg", PageBytes(1000, {10}));
  Number({"only.svg"}, 2);
  // The text shows the count as passed, "Pagina 1 de 2", although the list holds a single page.
  EXPECT_EQ(ReadAll("only.svg").substr(10, 18), PageText(1, 2));
}

TEST_F(PageNumbering, TwoThreadsNumberTheirOwnPagesAtTheSameTime) {
  constexpr int kPages = 40;
  std::vector<std::string> a, b;
  for (int i = 0; i < kPages; ++i) {
    a.push_back("a" + std::to_string(i) + ".svg");
    b.push_back("b" + std::to_string(i) + ".svg");
    // Sizes run from 7000 to 7507 bytes, with the marker at 6900 in the second block throughout.
    WriteAll(a.back(), PageBytes(7000 + 13 * i, {6900}));
    WriteAll(b.back(), PageBytes(7000 + 13 * i, {6900}));
  }
  const int ta = ui_.Start([a] { NumerarPaginas(a, kPages); });
  // The differing count makes the texts of the two runs distinct, "de 40" against "de 41", so any
  // mixing between the threads shows. Both are started before either is awaited, which Number
  // could not do.
  const int tb = ui_.Start([b] { NumerarPaginas(b, kPages + 1); });
  ui_.WaitThreadEnd(ta);
  ui_.WaitThreadEnd(tb);
  EXPECT_TRUE(ui_.MessagesShown().empty());
  for (int i = 0; i < kPages; ++i) {
    EXPECT_EQ(ReadAll(a[i]).substr(6900, 18), PageText(i + 1, kPages)) << a[i];
    EXPECT_EQ(ReadAll(b[i]).substr(6900, 18), PageText(i + 1, kPages + 1)) << b[i];
  }
}

}  // namespace
