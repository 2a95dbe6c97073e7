// The conditions a query by example hands to the view (so that SQLite passes over the records it
// does not want) select exactly the records its filter selects, whatever the operator, the case
// folding and the texts (Windows-1252 letters, LIKE's wildcards, blanks).
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "dictionary/files.h"
#include "dictionary/records.h"
#include "platform/abc/errormanager.h"
#include "platform/abc/inimanager.h"
#include "platform/abc/querymanager.h"
#include "platform/driver/file.h"
#include "platform/driver/view.h"
#include "support/temp_folder.h"

namespace {

// Proves that narrowing a view by conditions never changes a query's answer. SetUp stores eleven
// records with awkward texts, and each case builds a query that Read runs twice, once with the
// filter alone and once with the conditions added. The two sets of CONTROL numbers must be equal.
// The filter's count is also compared with a fixed number, so two equally wrong results do not
// pass. The file and the view share one record buffer, which Add stores from and Next fills.
struct Condition {
  int item;
  const char* op;
  const char* value;  // as typed (UTF-8)
};

struct Case {
  const char* what;
  bool foldCase;
  std::vector<Condition> conditions;
  std::size_t matches;  // how many records the filter alone selects
};

class QueryConditions : public ::testing::Test {
 protected:
  void SetUp() override {
    const driver::FileDecl& d = dictionary::CabeceraDecl();
    ASSERT_TRUE(file.Create()) << file.fileErrorText();
    ASSERT_TRUE(file.Open()) << file.fileErrorText();
    // Stored texts are Windows-1252 bytes, while the conditions are typed in UTF-8. The literal
    // after \xF1 is split because the following "a" would otherwise be read as another hex digit.
    const char* diagnoses[] = {"Diag 12", "DIAG 12", "diag 123", "\xF1" "and\xFA", "\xD1u", "50%_off",
                               "50x_off", "d?x",     "",         "  lead",       "a\\b"};
    int n = 0;
    for (const char* text : diagnoses) {
      ++n;
      rec.clear();
      // CONTROL is the running number from 1 to 11, so it identifies a record in the sets that
      // Read returns.
      rec.CONTROL = n;
      rec.N_RECETA = n;
      rec.REGIO = 1;
      rec.DIAGNOSTICO = text;
      // Odd records get "af1" and even ones "AF2", so folding matters in this column too.
      rec.AFILIADO = n % 2 ? "af1" : "AF2";
      ASSERT_TRUE(file.Add()) << file.fileErrorText();
    }
    order = d.keyNumber("POR_NUMERO");
  }

  std::set<int> Read(abc::QueryManager& q, bool withConditions) {
    driver::View v(file);
    v.SetOrder(order);
    EXPECT_TRUE(v.SetFilter(q.Filter())) << v.status().fileText;
    if (withConditions) {
      EXPECT_TRUE(v.SetConditions(q.Conditions()));
    }
    EXPECT_TRUE(v.Open()) << v.status().fileText;
    file.Send("QUICKSCAN=on");
    std::set<int> out;
    while (v.Next()) out.insert(+rec.CONTROL);
    // Next also stops on an error; only the end-of-file code shows that the set is complete.
    EXPECT_EQ(v.errorCode(), driver::kEndOfFile) << v.status().fileText;
    return out;
  }

  // Order matters: the file is built with the address of rec and is destroyed before both rec and
  // the folder.
  testsupport::TempFolder folder;
  dictionary::PrescriptionRecord rec;
  driver::File file{dictionary::CabeceraDecl(), &rec};
  int order = 0;
};

TEST_F(QueryConditions, SelectExactlyWhatTheFilterSelects) {
  // Counts can be traced by hand. "begins 50_" expects 0 because no text holds a literal
  // underscore there, while as a LIKE wildcard it would match both "50%_off" and "50x_off". In
  // "two columns", records 1, 2, 3 and 8 begin with d, and of these only 1 and 3 have "af1",
  // giving 2.
  const std::vector<Case> cases = {
      {"= folded", true, {{1, "=", "diag 12"}}, 2},
      {"= as typed", false, {{1, "=", "Diag 12"}}, 1},
      {"= an accented word, folded", true, {{1, "=", "ñu"}}, 1},
      {"= with blanks around the value", true, {{1, "=", "  DIAG 12  "}}, 2},
      {"= leading blanks of the record count", true, {{1, "=", "lead"}}, 0},
      {"= a '?'", true, {{1, "=", "D?X"}}, 1},
      {"begins, accented, folded", true, {{1, "Begins", "Ñ"}}, 2},
      {"begins, '%' is itself", false, {{1, "begins", "50%"}}, 1},
      {"begins, '_' is itself", false, {{1, "begins", "50_"}}, 0},
      {"begins, '\\' is itself", false, {{1, "begins", "a\\"}}, 1},
      {"begins, case counts unfolded", false, {{1, "begins", "diag"}}, 1},
      {"contains, folded", true, {{1, "Contains", "iag 1"}}, 3},
      {"contains, wildcards", false, {{1, "contains", "%_"}}, 1},
      {"contains, accented", true, {{1, "contains", "ndú"}}, 1},
      {"two columns", true, {{1, "begins", "d"}, {2, "=", "AF1"}}, 2},
      {"other operators stay the filter's", true, {{1, "<>", "diag 12"}, {2, ">=", "af2"}}, 4},
      {"a number column", true, {{3, "=", "5"}}, 1},
      {"a number column and a text", true, {{3, ">=", "2"}, {1, "contains", "_"}}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new manager for each case keeps conditions from carrying over into the next.
    abc::QueryManager q;
    q.Init(file, "query_conditions", abc::GlobalIniManager(), abc::GlobalErrorManager());
    // The order of these calls gives the item numbers used in the cases: 1 for DIAGNOSTICO, 2 for
    // AFILIADO, 3 for N_RECETA.
    q.AddItem(dictionary::CabeceraDecl().fieldNumber("DIAGNOSTICO"), "Diagnostico", "@s50");
    q.AddItem(dictionary::CabeceraDecl().fieldNumber("AFILIADO"), "Afiliado", "@s20");
    q.AddItem(dictionary::CabeceraDecl().fieldNumber("N_RECETA"), "Nº Receta", "@n-14");
    q.SetFoldCase(c.foldCase);
    for (const Condition& k : c.conditions) {
      std::string error;
      ASSERT_TRUE(q.SetCondition(k.item, k.op, k.value, &error)) << error;
    }
    const std::set<int> byFilter = Read(q, false);
    EXPECT_EQ(byFilter.size(), c.matches);
    EXPECT_EQ(Read(q, true), byFilter);
  }
}

}  // namespace
