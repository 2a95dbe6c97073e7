// Text conditions of a view (what a query by example asks of a text column): the records read are
// exactly those meeting them, in every order and direction, with and without read-ahead, whatever
// the texts hold (Windows-1252 letters, the LIKE wildcards and escape, a '?', a character another
// tool stored that Windows-1252 lacks, trailing blanks another tool left in a column, a text
// another tool stored as a BLOB).
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "driver_test_support.h"
#include "platform/driver/view.h"

namespace {

using driver::File;
using driver::View;
using drivertest::Item;
using drivertest::ItemDecl;
using drivertest::MakeItem;
using Op = View::TextCondition::Op;

// The Windows-1252 capital of a byte, written out independently of the driver.
unsigned char Capital(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return static_cast<unsigned char>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;
    case 0x9C: return 0x8C;
    case 0x9E: return 0x8E;
    case 0xFF: return 0x9F;
    default: return c;
  }
}

bool Meets(std::string text, const View::TextCondition& c) {
  while (!text.empty() && text.back() == ' ') text.pop_back();
  if (c.foldCase)
    for (char& ch : text) ch = static_cast<char>(Capital(static_cast<unsigned char>(ch)));
  switch (c.op) {
    case Op::Equal: return text == c.value;
    case Op::Begins: return text.rfind(c.value, 0) == 0;
    case Op::Contains: return text.find(c.value) != std::string::npos;
  }
  return false;
}

class DriverViewConditions : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(drivertest::CreateAndOpen(file));
    const char* names[] = {"\xF1" "and\xFA",  // ñandú
                           "\xD1u",            // Ñu
                           "nube", "NUBE", "Nubes", "50%_off", "50x_off", "a\\b", "d?x", "Diag 12", "DIAG 12",
                           "diag 123", "  lead", "", "\xFF" "a", "\x9F" "A"};
    int id = 0;
    for (const char* n : names) {
      ++id;
      rec = MakeItem(id, n, "C", id);
      ASSERT_TRUE(file.Add()) << file.fileErrorText();
    }
    file.Close();
    {
      // Another tool: trailing blanks in a column, and a character Windows-1252 does not have
      // (it reads as '?').
      drivertest::Raw raw(ItemDecl().diskName);
      ASSERT_EQ(raw.Exec("UPDATE Item SET NAME = 'nube   ' WHERE ID = 3"), SQLITE_OK);
      ASSERT_EQ(raw.Exec("INSERT INTO Item (ID, CODE, NAME, CAT, brulvek_key_NAME, brulvek_key_CAT) "
                         "VALUES (99, 99, 'd\xC4\x81x', 'C', CAST('D?X       ' AS BLOB), CAST('C   ' AS BLOB))"),
                SQLITE_OK);
      ASSERT_EQ(raw.Exec("INSERT INTO Item (ID, CODE, NAME, CAT, brulvek_key_NAME, brulvek_key_CAT) "
                         "VALUES (98, 98, CAST('nubes' AS BLOB), 'C', CAST('NUBES     ' AS BLOB), "
                         "CAST('C   ' AS BLOB))"),
                SQLITE_OK);
    }
    ASSERT_TRUE(file.Open()) << file.fileErrorText();
    // Everything, read without conditions: the reference the conditions are checked against.
    View all(file);
    ASSERT_TRUE(all.Open());
    while (all.Next()) texts.push_back({+rec.ID, std::string(rec.NAME.raw()), std::string(rec.CAT.raw())});
    ASSERT_EQ(texts.size(), 18u);
  }

  // `nameKey`: in the order of K_NAME, which leaves out the records without a name.
  std::vector<int> Expected(const std::vector<View::TextCondition>& cs, bool nameKey = false) const {
    std::vector<int> out;
    const int name = ItemDecl().fieldNumber("NAME");
    for (const Stored& r : texts) {
      if (nameKey && r.name.find_first_not_of(' ') == std::string::npos) continue;
      if (std::all_of(cs.begin(), cs.end(), [&](const auto& c) { return Meets(c.field == name ? r.name : r.cat, c); }))
        out.push_back(r.id);
    }
    std::sort(out.begin(), out.end());
    return out;
  }

  std::vector<int> Read(View& v, bool forward) {
    std::vector<int> out;
    while (forward ? v.Next() : v.Previous()) out.push_back(+rec.ID);
    EXPECT_EQ(v.errorCode(), driver::kEndOfFile) << v.status().fileText;
    std::sort(out.begin(), out.end());
    return out;
  }

  drivertest::TempFolder folder;
  Item rec;
  File file{ItemDecl(), &rec};
  struct Stored {
    int id;
    std::string name, cat;
  };
  std::vector<Stored> texts;
};

struct Case {
  const char* what;
  std::vector<View::TextCondition> conditions;
};

TEST_F(DriverViewConditions, ReadExactlyTheRecordsMeetingThemInEveryOrderAndDirection) {
  const int name = ItemDecl().fieldNumber("NAME");
  const int cat = ItemDecl().fieldNumber("CAT");
  const std::vector<Case> cases = {
      {"equal, folded", {{name, Op::Equal, "NUBE", true}}},
      {"equal, as stored", {{name, Op::Equal, "nube", false}}},
      {"equal, an accented capital", {{name, Op::Equal, "\xD1U", true}}},
      {"equal, \xFF folds to \x9F", {{name, Op::Equal, "\x9F" "A", true}}},
      {"equal, empty", {{name, Op::Equal, "", false}}},
      {"equal, leading blanks count", {{name, Op::Equal, "LEAD", true}}},
      {"equal, a '?' matches a '?' only", {{name, Op::Equal, "D?X", true}}},
      {"equal, with a trailing blank never", {{name, Op::Equal, "NUBE ", true}}},
      {"begins, an accented letter", {{name, Op::Begins, "\xD1", true}}},
      {"begins, '%' is itself", {{name, Op::Begins, "50%", false}}},
      {"begins, '_' is itself", {{name, Op::Begins, "50_", false}}},
      {"begins, '\\' is itself", {{name, Op::Begins, "a\\", false}}},
      {"begins, empty", {{name, Op::Begins, "", true}}},
      {"begins, case counts", {{name, Op::Begins, "Diag", false}}},
      {"contains, folded", {{name, Op::Contains, "IAG 1", true}}},
      {"contains, wildcards", {{name, Op::Contains, "%_", false}}},
      {"contains, a '?'", {{name, Op::Contains, "?", false}}},
      {"contains, accented", {{name, Op::Contains, "ND\xDA", true}}},
      {"two conditions", {{name, Op::Begins, "D", true}, {name, Op::Contains, "12", false}}},
      {"two fields", {{name, Op::Begins, "NUB", true}, {cat, Op::Equal, "C", false}}},
      {"nothing", {{name, Op::Equal, "ZZZ", true}}},
  };
  const int nameKey = ItemDecl().keyNumber("K_NAME");
  for (const Case& c : cases) {
    for (int order : {0, nameKey, ItemDecl().keyNumber("K_ID")})
      for (const char* quick : {"QUICKSCAN=on", "QUICKSCAN=off"})
        for (bool forward : {true, false}) {
          SCOPED_TRACE(std::string(c.what) + ", order " + std::to_string(order) + ", " + quick +
                       (forward ? ", forward" : ", backward"));
          View v(file);
          v.SetOrder(order);
          ASSERT_TRUE(v.SetConditions(c.conditions));
          ASSERT_TRUE(v.Open());
          file.Send(quick);
          EXPECT_EQ(Read(v, forward), Expected(c.conditions, order == nameKey));
        }
  }
  // Each text in the table is met by at least one case, so the table tells something.
  EXPECT_EQ(Expected({{name, Op::Equal, "NUBE", true}}), (std::vector<int>{3, 4}));
  EXPECT_EQ(Expected({{name, Op::Begins, "NUB", true}}), (std::vector<int>{3, 4, 5, 98}));
  EXPECT_EQ(Expected({{name, Op::Contains, "?", false}}), (std::vector<int>{9, 99}));
}

TEST_F(DriverViewConditions, ApplyToTheViewsReadsOnlyAndTogetherWithTheFilter) {
  const int name = ItemDecl().fieldNumber("NAME");
  View v(file);
  v.SetOrder(ItemDecl().keyNumber("K_ID"));
  ASSERT_TRUE(v.SetConditions({{name, Op::Begins, "NUBE", true}}));
  ASSERT_TRUE(v.SetFilter("it:id <> 4"));
  ASSERT_TRUE(v.Open());
  file.Send("QUICKSCAN=on");
  EXPECT_EQ(Read(v, true), (std::vector<int>{3, 5, 98}));
  // The same File read directly between the view's reads is not narrowed.
  file.SetOrder(0);
  int n = 0;
  while (file.Next()) ++n;
  EXPECT_EQ(n, 18);
  // First and Last honour them too.
  ASSERT_TRUE(v.First());
  EXPECT_EQ(+rec.ID, 3);
  ASSERT_TRUE(v.Last());
  EXPECT_EQ(+rec.ID, 98);
  // Removed, the view reads everything the filter passes.
  v.Close();
  ASSERT_TRUE(v.SetConditions({}));
  ASSERT_TRUE(v.Open());
  EXPECT_EQ(Read(v, true).size(), 17u);
}

TEST_F(DriverViewConditions, AConditionOnAFieldThatIsNoTextIsRefused) {
  View v(file);
  EXPECT_FALSE(v.SetConditions({{ItemDecl().fieldNumber("CODE"), Op::Equal, "1", false}}));
  EXPECT_EQ(v.errorCode(), driver::kFileSystemError);
  EXPECT_FALSE(v.SetConditions({{0, Op::Equal, "1", false}}));
  EXPECT_TRUE(v.conditions().empty());
}

// A page read ahead that met the end ends there: the other direction goes on from the last
// record read, and a record this instance adds afterwards is read.
TEST_F(DriverViewConditions, ReadAheadThatMetTheEndGoesBackAndSeesOwnAdds) {
  file.Send("QUICKSCAN=on");
  file.SetOrder(ItemDecl().keyNumber("K_ID"));
  int last = 0;
  while (file.Next()) last = +rec.ID;
  ASSERT_EQ(file.errorCode(), driver::kEndOfFile);
  EXPECT_FALSE(file.Next());
  EXPECT_EQ(last, 99);
  ASSERT_TRUE(file.Previous());
  EXPECT_EQ(+rec.ID, 98);
  while (file.Next()) {
  }
  rec = MakeItem(100, "new", "C", 100);
  ASSERT_TRUE(file.Add()) << file.fileErrorText();
  file.SetToStart();
  int count = 0;
  while (file.Next()) ++count;
  EXPECT_EQ(count, 19);
}

}  // namespace
