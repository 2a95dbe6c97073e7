// The report engine on real page files: what each page's SVG holds, where, and with what values.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "platform/abc/report.h"
#include "platform/rt/binding.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using abc::Report;
using abc::ReportControl;
using abc::ReportPlace;

std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

struct PageText {
  int x;
  double baseline;
  std::string text;
  std::string attributes;
};

// The <text> elements of a page, in the order they were written.
std::vector<PageText> Texts(const std::string& svg) {
  static const std::regex text(R"re(<text x="(-?\d+)" y="([-\d.]+)"([^>]*)>([^<]*)</text>)re");
  std::vector<PageText> out;
  for (std::sregex_iterator it(svg.begin(), svg.end(), text), end; it != end; ++it)
    out.push_back({std::stoi((*it)[1]), std::stod((*it)[2]), (*it)[4], (*it)[3]});
  return out;
}

std::vector<std::string> Strings(const std::string& svg) {
  std::vector<std::string> out;
  for (const PageText& t : Texts(svg)) out.push_back(t.text);
  return out;
}

const PageText* FindText(const std::vector<PageText>& texts, const std::string& s) {
  for (const PageText& t : texts)
    if (t.text == s) return &t;
  return nullptr;
}

// A report of records {group, amount, once}: a page header, a body 1000 mils high in which five
// details of 200 fit, a group header and footer on `group`, a page footer with running totals.
class ReportTest : public ::testing::Test {
 protected:
  void Declare() {
    report_.PageHeader({1000, 500, 6000, 400}).Add(ReportControl::Text({0, 0, 3000, 200}, "Título <&>").Bold());
    report_.SetBody({1000, 1000, 6000, 1000});
    report_.AddBreak("porGrupo", {rt::Bind(group_)});
    report_.GroupHeader("porGrupo", 200)
        .Add(ReportControl::Text({0, 0, 800, 200}, "Grupo:"))
        .Add(ReportControl::Value({900, 0, 800, 200}, rt::Bind(group_), "@n3"));
    report_.AddDetail("detalle", 200)
        .Add(ReportControl::Value({100, 0, 1500, 200}, rt::Bind(amount_), "@n$-15.2").Right())
        .Add(ReportControl::Line({0, 190, 6000, 0}));
    report_.GroupFooter("porGrupo", 200)
        .Add(ReportControl::Text({0, 0, 1000, 200}, "Total:"))
        .Add(ReportControl::Sum({1000, 0, 1500, 200}, rt::Bind(amount_), "@n$-15.2", "porGrupo").Named("grupo"))
        .Add(ReportControl::Value({3000, 0, 800, 200}, rt::Bind(group_), "@n3").Named("ultimo"));
    report_.PageFooter({1000, 2100, 6000, 600})
        .Add(ReportControl::Text({0, 0, 1000, 150}, "Total:"))
        .Add(ReportControl::Sum({1000, 0, 1500, 150}, rt::Bind(amount_), "@n$-15.2").Named("corriente"))
        .Add(ReportControl::Sum({2500, 0, 1500, 150}, rt::Bind(amount_), "@n$-15.2", "page").Named("pagina"))
        .Add(ReportControl::Count({4000, 0, 500, 150}, "@n5", {}, "porGrupo").Named("grupos"))
        .Add(ReportControl::Sum({4500, 0, 1500, 150}, rt::Bind(once_), "@n$-15.2", {}, "porGrupo").Named("unaVez"))
        .Add(ReportControl::Text({0, 300, 3000, 150}, "MARKER_OF_18_BYTES").Named("marca"));
  }

  void Line(double group, double amount, double once = 0) {
    group_ = group;
    amount_ = amount;
    once_ = once;
    ASSERT_TRUE(report_.Print("detalle")) << report_.error();
  }

  std::vector<std::string> Pages() {
    std::vector<std::string> out;
    for (const std::string& f : report_.PageFiles()) out.push_back(FileText(f));
    return out;
  }

  testsupport::TempFolder temp_;
  Report report_;
  rt::REAL group_ = 0, amount_ = 0, once_ = 0;
};

TEST_F(ReportTest, BandsStandAtTheirPlacesInThousandthsOfAnInch) {
  Declare();
  ASSERT_TRUE(report_.Open());
  Line(7, 12.5);
  Line(7, -3);
  ASSERT_TRUE(report_.Finish());
  ASSERT_EQ(report_.pages(), 1);
  const std::string svg = Pages()[0];
  EXPECT_NE(svg.find("width=\"8.5in\" height=\"11in\" viewBox=\"0 0 8500 11000\""), std::string::npos);

  const auto texts = Texts(svg);
  const double size8 = 8 * 1000.0 / 72.0;
  // Each text's top is its band's place plus the control's place; the baseline lies below it.
  auto top = [&](const std::string& s) {
    const PageText* t = FindText(texts, s);
    EXPECT_NE(t, nullptr) << s;
    return t ? t->baseline - size8 * 0.9 : -1;
  };
  EXPECT_NEAR(top("Título &lt;&amp;&gt;"), 500, 1);   // page header at its own place
  EXPECT_NEAR(top("Grupo:"), 1000, 1);                // group header at the body's top
  EXPECT_NEAR(top("$12.50"), 1200, 1);                // first detail below it
  EXPECT_NEAR(top("-$3.00"), 1400, 1);
  EXPECT_NEAR(top("Total:"), 1600, 1);                // group footer after the details
  EXPECT_EQ(FindText(texts, "$12.50")->x, 1000 + 100 + 1500);  // right-aligned: anchored at the right edge
  EXPECT_NE(FindText(texts, "$12.50")->attributes.find("text-anchor=\"end\""), std::string::npos);
  EXPECT_NE(FindText(texts, "Título &lt;&amp;&gt;")->attributes.find("font-weight=\"bold\""), std::string::npos);
  // Lines of the detail band, at the detail's y plus 190.
  EXPECT_NE(svg.find("<line x1=\"1000\" y1=\"1390\" x2=\"7000\" y2=\"1390\""), std::string::npos);
  EXPECT_NE(svg.find("<line x1=\"1000\" y1=\"1590\" x2=\"7000\" y2=\"1590\""), std::string::npos);
  // The marker stands in the file as its own bytes, once.
  EXPECT_EQ(svg.find(">MARKER_OF_18_BYTES<"), svg.rfind(">MARKER_OF_18_BYTES<"));
  EXPECT_NE(svg.find(">MARKER_OF_18_BYTES<"), std::string::npos);
}

TEST_F(ReportTest, AFullBodyStartsANewPageWithItsHeaderAndFooter) {
  Declare();
  ASSERT_TRUE(report_.Open());
  // Group header + 4 details fill the body (5 x 200); the fifth detail goes to page 2.
  for (int i = 1; i <= 5; ++i) Line(1, i);
  ASSERT_TRUE(report_.Finish());
  ASSERT_EQ(report_.pages(), 2);
  const auto pages = Pages();
  const auto one = Texts(pages[0]);
  const auto two = Texts(pages[1]);
  EXPECT_NE(FindText(one, "$4.00"), nullptr);
  EXPECT_EQ(FindText(one, "$5.00"), nullptr);
  ASSERT_NE(FindText(two, "$5.00"), nullptr);
  EXPECT_NEAR(FindText(two, "$5.00")->baseline - 8 * 1000.0 / 72.0 * 0.9, 1000, 1);  // at the body's top
  EXPECT_EQ(FindText(two, "Grupo:"), nullptr);  // the group goes on: no new group header
  for (const auto& page : {one, two}) {
    EXPECT_NE(FindText(page, "Título &lt;&amp;&gt;"), nullptr);
    EXPECT_NE(FindText(page, "MARKER_OF_18_BYTES"), nullptr);
  }
  // Page 1's footer shows what page 1 holds; the running total of page 2 holds both pages.
  EXPECT_NE(FindText(one, "$10.00"), nullptr);     // 1+2+3+4 (running and page)
  EXPECT_NE(FindText(two, "$15.00"), nullptr);     // running
  EXPECT_NE(FindText(two, "$5.00"), nullptr);
  EXPECT_EQ(report_.TotalValue("pagina"), 0);      // reset after the last page ended
  EXPECT_EQ(report_.TotalValue("corriente"), 15);
}

TEST_F(ReportTest, TotalsCountAndResetByTheirRules) {
  Declare();
  ASSERT_TRUE(report_.Open());
  // Three groups; `once` is a value each group carries on every one of its lines.
  Line(1, 1.10, 10);
  Line(1, 2.20, 10);
  Line(1, 3.30, 10);
  Line(2, 0.01, 4);
  Line(3, 100, 6);
  Line(3, -50, 6);
  ASSERT_TRUE(report_.Finish());
  std::vector<std::string> all;
  for (const std::string& page : Pages())
    for (const std::string& s : Strings(page)) all.push_back(s);
  // Group footers: one total per group, with its own group's number beside it.
  std::vector<std::string> footers;
  for (std::size_t i = 0; i + 2 < all.size(); ++i)
    if (all[i] == "Total:" && all[i + 1].find('$') != std::string::npos && all[i + 2].size() <= 3)
      footers.push_back(all[i + 1] + " " + all[i + 2]);
  EXPECT_EQ(footers, (std::vector<std::string>{"$6.60 1", "$0.01 2", "$50.00 3"}));
  EXPECT_NEAR(report_.TotalValue("corriente"), 56.61, 1e-9);
  EXPECT_EQ(report_.TotalValue("grupos"), 3);
  EXPECT_EQ(report_.TotalValue("unaVez"), 20);  // 10 + 4 + 6: once per group, not once per line
  EXPECT_EQ(report_.TotalValue("grupo"), 0);   // reset when its group ended
  // The last page's footer carries the totals of the whole report.
  const auto last = Strings(Pages().back());
  EXPECT_NE(std::find(last.begin(), last.end(), "$56.61"), last.end());
  EXPECT_NE(std::find(last.begin(), last.end(), "3"), last.end());
  EXPECT_NE(std::find(last.begin(), last.end(), "$20.00"), last.end());
}

TEST_F(ReportTest, AGroupHeaderMovesToTheNextPageWithItsFirstDetail) {
  Declare();
  ASSERT_TRUE(report_.Open());
  Line(1, 1);
  Line(1, 2);
  Line(1, 3);  // header + 3 details: 800 of 1000; the footer fills it
  Line(2, 4);  // its header would fit alone, not with its detail
  ASSERT_TRUE(report_.Finish());
  ASSERT_EQ(report_.pages(), 2);
  const auto one = Strings(Pages()[0]);
  const auto two = Texts(Pages()[1]);
  EXPECT_EQ(std::count(one.begin(), one.end(), "Grupo:"), 1);
  ASSERT_NE(FindText(two, "Grupo:"), nullptr);
  EXPECT_NEAR(FindText(two, "Grupo:")->baseline - 8 * 1000.0 / 72.0 * 0.9, 1000, 1);
}

TEST(ReportPictures, ValuesAreShownThroughTheirPictures) {
  struct Case {
    const char* picture;
    rt::Value value;
    const char* shown;
  };
  const Case cases[] = {
      {"@n$-15.2", rt::Value::Number(-1234.5), "-$1234.50"},
      {"@n$-15.2", rt::Value::Number(0), "$0.00"},
      {"@n3", rt::Value::Number(12), "12"},
      {"@n-14", rt::Value::Number(30000001234), "30000001234"},
      {"@n10.2", rt::Value::Number(1234.5), "1234.50"},
      {"@d6", rt::Value::Number(80000), "09/01/2020"},  // a day number
      {"", rt::Value::Text("Sin formato & más"), "Sin formato &amp; más"},
  };
  testsupport::TempFolder temp;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture);
    rt::Value value = c.value;
    Report report;
    report.AddDetail("d", 200).Add(ReportControl::Value(
        {0, 0, 2000, 200}, rt::BindFunctions([&] { return value; }, [](const rt::Value&, std::string&) { return false; }),
        c.picture));
    ASSERT_TRUE(report.Open());
    ASSERT_TRUE(report.Print("d"));
    ASSERT_TRUE(report.Finish());
    EXPECT_EQ(Strings(FileText(report.PageFiles()[0])), std::vector<std::string>{c.shown});
  }
}

TEST(ReportText, UnderlinesAreDrawnAsLinesUnderTheirText) {
  testsupport::TempFolder temp;
  Report report;
  report.AddDetail("d", 400)
      .Add(ReportControl::Text({100, 0, 4000, 200}, "Subrayado").Underlined().Size(11))
      .Add(ReportControl::Text({100, 200, 4000, 200}, "Derecha").Underlined().Right());
  ASSERT_TRUE(report.Open());
  ASSERT_TRUE(report.Print("d"));
  ASSERT_TRUE(report.Finish());
  const std::string svg = FileText(report.PageFiles()[0]);
  EXPECT_EQ(svg.find("text-decoration"), std::string::npos);
  const auto texts = Texts(svg);
  ASSERT_EQ(texts.size(), 2u);
  static const std::regex line(R"re(<line x1="(\d+)" y1="([\d.]+)" x2="(\d+)" y2="([\d.]+)")re");
  std::vector<std::smatch> lines;
  for (std::sregex_iterator it(svg.begin(), svg.end(), line), end; it != end; ++it) lines.push_back(*it);
  ASSERT_EQ(lines.size(), 2u);
  abc::ReportFont f11;
  f11.size = 11;
  abc::ReportFont f8;
  // Left: from the text's start over its width, just below its baseline.
  const int x1 = std::stoi(lines[0][1]), x2 = std::stoi(lines[0][3]);
  EXPECT_EQ(x1, 1100);
  EXPECT_EQ(x2 - x1, abc::report_svg::TextWidth("Subrayado", f11));
  EXPECT_GT(std::stod(lines[0][2]), texts[0].baseline);
  EXPECT_LT(std::stod(lines[0][2]), texts[0].baseline + 11 * 1000.0 / 72.0 * 0.3);
  // Right-aligned: ends at the control's right edge.
  EXPECT_EQ(std::stoi(lines[1][3]), 1000 + 100 + 4000);
  EXPECT_EQ(std::stoi(lines[1][3]) - std::stoi(lines[1][1]), abc::report_svg::TextWidth("Derecha", f8));
}

TEST(ReportText, TextWidthsFollowTheFace) {
  abc::ReportFont arial;
  arial.size = 72;  // one em is 1000 mils
  EXPECT_EQ(abc::report_svg::TextWidth("ii", arial), 444);
  EXPECT_EQ(abc::report_svg::TextWidth("MW", arial), 833 + 944);
  abc::ReportFont courier = arial;
  courier.face = "Courier New";
  EXPECT_EQ(abc::report_svg::TextWidth("iiMW", courier), 2400);
  EXPECT_EQ(abc::report_svg::TextWidth("Año", courier), 1800);  // characters, not bytes
}

TEST(ReportText, LineBreaksInATextGiveRowsAndHiddenControlsPrintNothing) {
  testsupport::TempFolder temp;
  Report report;
  report.AddDetail("d", 400)
      .Add(ReportControl::Text({0, 0, 2000, 300}, "Total Receta:\n").Bold())
      .Add(ReportControl::Text({0, 0, 2000, 100}, "Fecha del Reporte:").Named("fecha"))
      .Add(ReportControl::Text({3000, 0, 2000, 100}, "DatoEmpresa").Named("dato"))
      .Add(ReportControl::Text({0, 100, 2000, 200}, "uno\ndos"));
  ASSERT_TRUE(report.Open());
  report.SetText("fecha", "17/12/2024 - 11:55:03");
  report.Hide("dato");
  ASSERT_TRUE(report.Print("d"));
  ASSERT_TRUE(report.Finish());
  const auto texts = Texts(FileText(report.PageFiles()[0]));
  std::vector<std::string> shown;
  for (const PageText& t : texts) shown.push_back(t.text);
  EXPECT_EQ(shown, (std::vector<std::string>{"Total Receta:", "17/12/2024 - 11:55:03", "uno", "dos"}));
  EXPECT_GT(texts[3].baseline, texts[2].baseline + 100);
}

TEST(ReportFolder, PagesLiveInAPrivateFolderThatDiscardRemoves) {
  testsupport::TempFolder temp;
  std::string folder;
  {
    Report report;
    report.AddDetail("d", 5000).Add(ReportControl::Text({0, 0, 100, 100}, "x"));
    ASSERT_TRUE(report.Open(temp.path().string()));
    folder = report.folder();
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ(fs::path(folder).parent_path(), temp.path());
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(report.Print("d"));  // one page each (body 9000)
    ASSERT_TRUE(report.Finish());
    ASSERT_EQ(report.pages(), 3);
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(fs::path(report.PageFiles()[i]).parent_path(), fs::path(folder));
      EXPECT_EQ(fs::path(report.PageFiles()[i]).filename(), "page-00000" + std::to_string(i + 1) + ".svg");
    }
    report.Discard();
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_TRUE(report.PageFiles().empty());
    // Opened again, it starts afresh in a new folder, which the destructor removes.
    ASSERT_TRUE(report.Open(temp.path().string()));
    ASSERT_TRUE(report.Print("d"));
    ASSERT_TRUE(report.Finish());
    EXPECT_EQ(report.pages(), 1);
    folder = report.folder();
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(temp.Entries().empty());
}

TEST(ReportFolder, ANothingPrintedReportHasNoPages) {
  testsupport::TempFolder temp;
  Report report;
  report.AddDetail("d", 200);
  ASSERT_TRUE(report.Open());
  ASSERT_TRUE(report.Finish());
  EXPECT_EQ(report.pages(), 0);
  EXPECT_FALSE(report.Print("d"));  // finished
}

TEST(ReportFolder, FailuresAreReportedNotCrashed) {
  testsupport::TempFolder temp;
  {
    Report report;
    EXPECT_FALSE(report.Open((temp.path() / "no" / "such").string()));
    EXPECT_FALSE(report.ok());
    EXPECT_NE(report.error().find("no/such"), std::string::npos);
    EXPECT_FALSE(report.Print("d"));
  }
  {
    // The page folder vanishes under a running report: the page cannot be written.
    Report report;
    report.AddDetail("d", 200).Add(ReportControl::Text({0, 0, 100, 100}, "x"));
    ASSERT_TRUE(report.Open(temp.path().string()));
    ASSERT_TRUE(report.Print("d"));
    fs::remove_all(report.folder());
    EXPECT_FALSE(report.Finish());
    EXPECT_FALSE(report.ok());
    EXPECT_NE(report.error().find("página 1"), std::string::npos) << report.error();
    EXPECT_EQ(report.pages(), 0);
    EXPECT_FALSE(report.Print("d"));
  }
  {
    Report report;
    report.AddDetail("d", 200);
    ASSERT_TRUE(report.Open(temp.path().string()));
    EXPECT_FALSE(report.Print("nada"));
    EXPECT_FALSE(report.ok());
  }
  for (const auto& [reset, tally] : {std::pair{"grupo", ""}, std::pair{"", "grupo"}, std::pair{"pagina", ""}}) {
    Report report;
    report.AddBreak("otro", {});
    report.AddDetail("d", 200).Add(ReportControl::Count({}, "@n5", reset, tally));
    EXPECT_THROW(report.Open(temp.path().string()), std::invalid_argument) << reset << tally;
    EXPECT_TRUE(temp.Entries().empty());
  }
}

}  // namespace
