// The listing of a billing month through its windows, as the pharmacy uses it: the month window,
// the progress window and the preview of the numbered pages, whose text is read back from the
// page files the preview was given.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "app/frame_test_support.h"
#include "listing/listado_preview.h"
#include "listing/listing.h"
#include "listing/listing_test_support.h"
#include "listing/numerar_paginas.h"
#include "platform/rt/window.h"

namespace {

using listing_test::LineRow;
using listing_test::PageTexts;
using listing_test::RxRow;
using view::scripted::PagesDriver;
using view::scripted::WindowDriver;

std::string Amount(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%s$%.2f", value < 0 ? "-" : "", std::fabs(value));
  return text;
}

// Prescriptions of March 2024 with their lines, and neighbours the listing must leave out. Every
// troquel is different, so a troquel in the pages tells which line was listed.
std::vector<RxRow> March() {
  std::vector<RxRow> rows = {
      // The same number in two branches: two prescriptions, two groups.
      {1, 101, 4, "3", "2024", 3300, {{901, 11.0, 3}}},
      {2, 101, 1, "3", "2024", 5550, {{902, 20.5, 1}, {903, 7.25, 2}}},
      // An amount of 10.00 over three lines counts 10.00 once.
      {3, 104, 1, "3", "2024", 1000, {{904, 1.0, 1}, {905, 2.0, 2}, {906, 3.0, 3}}},
      // Other months, and a line whose prescription is missing.
      {4, 102, 1, "4", "2024", 9900, {{951, 99.0, 1}}},
      {5, 103, 1, "3", "2023", 9900, {{952, 99.0, 1}}},
      {6, 100, 1, "3", "2024", 9900, {{953, 99.0, 1}}},
  };
  // Enough prescriptions of the month for several pages, written in no particular order.
  for (int i = 0; i < 12; ++i) {
    const rt::LONG number = 130 - 2 * ((i * 5) % 12);
    std::vector<LineRow> lines;
    for (int k = 0; k <= i % 4; ++k)
      lines.push_back({static_cast<rt::ULONG>(1000 + 10 * i + k), 5.0 + i + 0.25 * k, 1 + k % 3});
    rows.push_back({10 + i, number, 2, "3", "2024", 1000 + 111 * i, lines});
  }
  return rows;
}
const std::vector<rt::LONG> kWithoutPrescription = {6};

bool Listed(const RxRow& r) { return r.mes == std::string("3") && r.ano == std::string("2024") && r.control != 6; }

// What one page shows, taken from its texts.
struct Page {
  std::vector<std::string> texts;
  // The text after the first `label` (the value printed right after it), "" when none.
  std::string After(const std::string& label) const {
    for (std::size_t i = 0; i + 1 < texts.size(); ++i)
      if (texts[i] == label) return texts[i + 1];
    return {};
  }
  std::vector<std::string> AllAfter(const std::string& label) const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i + 1 < texts.size(); ++i)
      if (texts[i] == label) out.push_back(texts[i + 1]);
    return out;
  }
  bool Has(const std::string& text) const {
    for (const std::string& t : texts)
      if (t == text) return true;
    return false;
  }
};

class Listing : public frame_test::FrameTest {
 protected:
  Listing() {
    // The report's page folders go under a folder of the test's own, to see them come and go.
    std::filesystem::create_directory(folder_.path() / "tmp");
    tmp_ = (folder_.path() / "tmp").string();
    setenv("TMPDIR", tmp_.c_str(), 1);
  }
  ~Listing() override { unsetenv("TMPDIR"); }

  // listXmes on its thread, the month entered and "&Aceptar" pressed.
  void StartListing(const char* mes, const char* ano) {
    thread_ = Start(listing::listXmes);
    ui_.WaitProcedure("listXmes").Enter("?GLO:MES", mes).Enter("?GLO:ANO", ano).Press("?OKBUTTON");
  }
  WindowDriver Month() { return ui_.WaitProcedure("listXmes"); }
  void CloseMonthWindow() {
    WindowDriver w = Month();
    w.WaitUntil([](const rt::WindowSnapshot& s) { return !s.window.held; }, "the month window taking input");
    w.Press("?CANCELBUTTON");
    ui_.WaitThreadEnd(thread_);
  }
  static std::vector<Page> Pages(const PagesDriver& preview) {
    std::vector<Page> pages;
    for (const std::string& svg : preview.Pages()) pages.push_back({PageTexts(svg)});
    return pages;
  }
  std::size_t PageFoldersLeft() const {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(tmp_)) ++n;
    return n;
  }

  std::string tmp_;
  int thread_ = 0;
};

TEST_F(Listing, TheMonthWindowOpensOnTheSharedMonthAndItsSpinsWriteIt) {
  GLO::MES.Set(rt::String<20>("7"));
  GLO::ANO.Set(rt::String<20>("2023"));
  thread_ = Start(listing::listXmes);
  WindowDriver w = Month();
  EXPECT_EQ(w.Caption(), "Listado de Carga de Recetarios");
  EXPECT_EQ(w.Text("?GLO:MES:PROMPT"), "Mes:");
  EXPECT_EQ(w.Text("?GLO:ANO:PROMPT"), "Año:");
  EXPECT_EQ(w.Text("?GLO:MES"), "7");
  EXPECT_EQ(w.Text("?GLO:ANO"), "2023");
  EXPECT_EQ(w.Control("?GLO:MES").rangeLow, 1);
  EXPECT_EQ(w.Control("?GLO:MES").rangeHigh, 12);
  EXPECT_EQ(w.Control("?GLO:ANO").rangeLow, 2001);
  EXPECT_EQ(w.Control("?GLO:ANO").rangeHigh, 2050);
  EXPECT_EQ(w.Text("?OKBUTTON"), "&Aceptar");
  EXPECT_EQ(w.Control("?OKBUTTON").icon, "aceptar.ico");
  EXPECT_EQ(w.Text("?CANCELBUTTON"), "&Cancelar");
  EXPECT_EQ(w.Control("?CANCELBUTTON").icon, "cancelar.ico");
  w.Enter("?GLO:MES", "3").Enter("?GLO:ANO", "2024");
  EXPECT_EQ(GLO::MES.Get().view(), "3");
  EXPECT_EQ(GLO::ANO.Get().view(), "2024");
  CloseMonthWindow();
}

TEST_F(Listing, PagesHoldTheMonthGroupedByPrescriptionWithItsTotals) {
  const std::vector<RxRow> rows = March();
  listing_test::Write(rows, kWithoutPrescription);
  StartListing("3", "2024");
  PagesDriver preview = ui_.WaitPreview();
  const std::vector<Page> pages = Pages(preview);
  ASSERT_GE(pages.size(), 3u);

  // What the month holds, by troquel and by prescription (number, branch) in key order.
  std::map<std::string, double> priceOf;  // troquel text -> price
  std::map<std::pair<long, long>, const RxRow*> groups;
  double monthSum = 0, presented = 0;
  for (const RxRow& r : rows) {
    if (!Listed(r)) continue;
    groups[{r.number, r.branch}] = &r;
    presented += r.importHundredths / 100.0;
    for (const LineRow& l : r.lines) {
      priceOf[std::to_string(l.troquel)] = listing_test::PriceOf(l);
      monthSum += listing_test::PriceOf(l);
    }
  }

  std::vector<std::pair<std::string, std::string>> seenGroups;  // number, branch
  std::vector<std::string> totals;
  std::set<std::string> troquelsSeen;
  double sumSoFar = 0, presentedSoFar = 0;
  int countSoFar = 0;
  std::string stamp;
  for (std::size_t k = 0; k < pages.size(); ++k) {
    SCOPED_TRACE("page " + std::to_string(k + 1));
    const Page& p = pages[k];
    EXPECT_TRUE(p.Has("Listado de Facturación de Recetarios "));
    EXPECT_EQ(p.After("Mes a Facturar:"), "3");
    EXPECT_EQ(p.After("Año a Facturar:"), "2024");
    const std::vector<std::string> numbers = p.AllAfter("Nº Receta:");
    const std::vector<std::string> branches = p.AllAfter("Sucursal:");
    ASSERT_EQ(numbers.size(), branches.size());
    for (std::size_t g = 0; g < numbers.size(); ++g) {
      seenGroups.emplace_back(numbers[g], branches[g]);
      const RxRow* r = groups.at({std::stol(numbers[g]), std::stol(branches[g])});
      presentedSoFar += r->importHundredths / 100.0;
      ++countSoFar;
    }
    for (const std::string& total : p.AllAfter("Total Receta:")) totals.push_back(total);
    for (const std::string& t : p.texts)
      if (priceOf.count(t)) {
        EXPECT_TRUE(troquelsSeen.insert(t).second) << "troquel " << t << " listed twice";
        sumSoFar += priceOf.at(t);
      }
    for (const char* other : {"951", "952", "953"}) EXPECT_FALSE(p.Has(other)) << other;
    // The running totals of the month up to this page.
    EXPECT_EQ(p.After("Monto Total:"), Amount(sumSoFar));
    EXPECT_EQ(p.After("Cant. Recetas Presentación:"), std::to_string(countSoFar));
    EXPECT_EQ(p.After("Monto Total Presentación: "), Amount(presentedSoFar));
    // The date and time of the start, the same on every page.
    std::string found;
    for (const std::string& t : p.texts)
      if (std::regex_match(t, std::regex(R"(\d\d/\d\d/\d{4} - \d\d:\d\d:\d\d)"))) found = t;
    EXPECT_FALSE(found.empty());
    if (k == 0) stamp = found;
    EXPECT_EQ(found, stamp);
    EXPECT_FALSE(p.Has("Fecha del Reporte:"));
    EXPECT_FALSE(p.Has("DatoEmpresa"));
    // Its number, over the marker, which is gone.
    EXPECT_TRUE(p.Has(listing::PageText(static_cast<long>(k + 1), static_cast<long>(pages.size()))));
    EXPECT_FALSE(p.Has(listing::kPageMarker));
  }
  EXPECT_EQ(troquelsSeen.size(), priceOf.size());

  // Every prescription once, in ascending number and branch; its total is its lines' sum.
  std::vector<std::pair<std::string, std::string>> expectedGroups;
  std::vector<std::string> expectedTotals;
  for (const auto& [key, r] : groups) {
    expectedGroups.emplace_back(std::to_string(key.first), std::to_string(key.second));
    double sum = 0;
    for (const LineRow& l : r->lines) sum += listing_test::PriceOf(l);
    expectedTotals.push_back(Amount(sum));
  }
  EXPECT_EQ(seenGroups, expectedGroups);
  EXPECT_EQ(totals, expectedTotals);
  EXPECT_EQ(pages.back().After("Monto Total:"), Amount(monthSum));
  EXPECT_EQ(pages.back().After("Cant. Recetas Presentación:"), std::to_string(groups.size()));
  EXPECT_EQ(pages.back().After("Monto Total Presentación: "), Amount(presented));

  preview.Close();
  CloseMonthWindow();
  EXPECT_EQ(PageFoldersLeft(), 0u);
}

TEST_F(Listing, TheMonthIsTheOneChosenWhenTheListingStarted) {
  listing_test::Write(March(), kWithoutPrescription);
  rt::PauseTimers(true);
  StartListing("3", "2024");
  WindowDriver progress = ui_.WaitProcedure("listado");
  EXPECT_EQ(progress.Caption(), "Progreso...");
  EXPECT_EQ(progress.Text("?PROGRESS:USERSTRING"), "");
  EXPECT_EQ(progress.Text("?PROGRESS:CANCEL"), "Cancelar");
  EXPECT_EQ(progress.Control("?PROGRESS:CANCEL").icon, "cancelar.ico");
  EXPECT_EQ(progress.Snapshot().window.wallpaper, "pared.gif");
  // What the prescription browse does when it opens on another thread meanwhile.
  GLO::MES.Set(rt::String<20>("0"));
  GLO::ANO.Set(rt::String<20>("0"));
  while (!ui_.DialogPending() && progress.IsOpen()) progress.Tick();
  rt::PauseTimers(false);
  PagesDriver preview = ui_.WaitPreview();
  const std::vector<Page> pages = Pages(preview);
  ASSERT_FALSE(pages.empty());
  EXPECT_EQ(pages.front().After("Mes a Facturar:"), "3");
  EXPECT_EQ(pages.back().After("Cant. Recetas Presentación:"), "15");
  preview.Print();
  CloseMonthWindow();
  EXPECT_EQ(PageFoldersLeft(), 0u);
}

TEST_F(Listing, CancelDuringTheProgressShowsNoPreviewAndLeavesNoPages) {
  listing_test::Write(March(), kWithoutPrescription);
  rt::PauseTimers(true);
  StartListing("3", "2024");
  ui_.WaitProcedure("listado").Press("?PROGRESS:CANCEL");
  rt::PauseTimers(false);
  WindowDriver w = Month();
  w.WaitUntil([](const rt::WindowSnapshot& s) { return !s.window.held; }, "the month window taking input");
  EXPECT_FALSE(ui_.DialogPending());
  EXPECT_EQ(PageFoldersLeft(), 0u);
  CloseMonthWindow();
  EXPECT_TRUE(ui_.MessagesShown().empty());
}

TEST_F(Listing, AMonthWithoutLinesSaysNoRecordsAndTheWindowStaysOpen) {
  listing_test::Write(March(), kWithoutPrescription);
  auto expectNoRecords = [this] {
    view::scripted::MessageDriver m = ui_.WaitMessage();
    EXPECT_EQ(m.Caption(), "No Records");
    EXPECT_EQ(m.Text(), "There are no records available to process.");
    m.Press(rt::Button::Ok);
    WindowDriver w = Month();
    w.WaitUntil([](const rt::WindowSnapshot& s) { return !s.window.held; }, "the month window taking input");
    EXPECT_FALSE(ui_.DialogPending());
  };
  StartListing("5", "2024");
  expectNoRecords();
  // The "0" the prescription browse leaves in both values when it opens on another thread.
  GLO::MES.Set(rt::String<20>("0"));
  GLO::ANO.Set(rt::String<20>("0"));
  Month().Press("?OKBUTTON");
  expectNoRecords();
  EXPECT_EQ(PageFoldersLeft(), 0u);
  CloseMonthWindow();
}

TEST_F(Listing, TwoListingsRunOneAfterTheOtherAndThePreviewKeepsItsPlace) {
  listing_test::Write(March(), kWithoutPrescription);
  StartListing("3", "2024");
  PagesDriver first = ui_.WaitPreview();
  const rt::PreviewRequest asked = first.Request();
  EXPECT_TRUE(asked.allowZoom);
  EXPECT_TRUE(asked.allowPrintCurrent);
  EXPECT_FALSE(asked.place.has_value());
  EXPECT_GE(first.Pages().size(), 3u);
  const rt::PreviewPlace leftAt{{40, 30, 700, 800}, false};
  first.CloseAt(leftAt);
  Month().Enter("?GLO:MES", "4").Press("?OKBUTTON");
  PagesDriver second = ui_.WaitPreview();
  EXPECT_EQ(second.Request().place, std::optional<rt::PreviewPlace>(leftAt));
  const std::vector<Page> april = Pages(second);
  ASSERT_EQ(april.size(), 1u);
  EXPECT_TRUE(april[0].Has("951"));
  EXPECT_EQ(april[0].After("Mes a Facturar:"), "4");
  EXPECT_TRUE(april[0].Has(listing::PageText(1, 1)));
  second.PrintPage(1);
  CloseMonthWindow();
  EXPECT_EQ(PageFoldersLeft(), 0u);
}

// The preview's numbering on page files that are not all there: the missing page is reported
// with its two messages, the others are numbered and the preview is shown all the same.
TEST_F(Listing, APageThatCannotBeOpenedIsReportedAndThePreviewStillShows) {
  for (const char* name : {"a.svg", "c.svg"}) {
    std::FILE* f = std::fopen(name, "wb");
    std::fputs("<svg><text>Evolution_Paginas_</text></svg>\n", f);
    std::fclose(f);
  }
  const int t = Start([] {
    rt::LONG pages = 0;
    listing::ListadoPreview preview(pages);
    preview.Display(std::vector<std::string>{"a.svg", "missing.svg", "c.svg"});
    EXPECT_EQ(pages, 3);
  });
  view::scripted::MessageDriver open = ui_.WaitMessage();
  EXPECT_EQ(open.Caption(), "Preview");
  EXPECT_EQ(open.Text(), "Error: File Not Found\nNo puede abrirse la pagina:2");
  open.Press(rt::Button::Ok);
  view::scripted::MessageDriver access = ui_.WaitMessage();
  EXPECT_EQ(access.Caption(), "Preview");
  EXPECT_EQ(access.Text(), "Error: File Not Open\nNo se puede Acceder a la pag.:2");
  access.Press(rt::Button::Ok);
  PagesDriver preview = ui_.WaitPreview();
  const std::vector<std::string> shown = preview.Pages();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(PageTexts(shown[0]), std::vector<std::string>{listing::PageText(1, 3)});
  EXPECT_EQ(PageTexts(shown[2]), std::vector<std::string>{listing::PageText(3, 3)});
  preview.Close();
  ui_.WaitThreadEnd(t);
}

TEST_F(Listing, PagesThatCannotBeWrittenAreReportedAndNoPreviewIsShown) {
  listing_test::Write(March(), kWithoutPrescription);
  // A folder where no folder for the pages can be made, whoever runs the test.
  setenv("TMPDIR", "/proc", 1);
  StartListing("3", "2024");
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), "Listado de Carga de Recetarios");
  EXPECT_EQ(m.Text().rfind("No se pudieron escribir las páginas del listado:\n", 0), 0u) << m.Text();
  m.Press(rt::Button::Ok);
  WindowDriver w = Month();
  w.WaitUntil([](const rt::WindowSnapshot& s) { return !s.window.held; }, "the month window taking input");
  EXPECT_FALSE(ui_.DialogPending());
  CloseMonthWindow();
}

}  // namespace
