// The preview of a three-page listing on the real screen under an X server (Xvfb): the month
// window's "&Aceptar" clicked, the listing run, its numbered pages shown. The first page as the
// preview draws it is kept as screenshots/listing_preview.png in the build folder for a person
// to look at; the test checks what a program can: three pages, each page file numbered, a page
// drawn, and the page files gone once the preview is left.
//
// Runs as the ctest entry listing_preview_xvfb (xvfb-run); elsewhere it is skipped.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPushButton>
#include <QTest>
#include <stdlib.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "app/globals.h"
#include "dictionary/managers.h"
#include "listing/listing.h"
#include "listing/listing_test_support.h"
#include "listing/numerar_paginas.h"
#include "platform/abc/inimanager.h"
#include "platform/view/qt/preview.h"
#include "platform/view/qt/qt_support.h"
#include "support/xvfb_screens.h"

namespace {

using namespace qt_support;

class ListingPreview : public testsupport::XvfbScreen {
 protected:
  void TearDown() override {
    XvfbScreen::TearDown();
    unsetenv("TMPDIR");
  }
};

std::string ReadAll(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(ListingPreview, AThreePageListingIsShownNumbered) {
  BRULVEK_SKIP_UNLESS_XVFB("listing_preview_xvfb");
  folder_ = std::make_unique<testsupport::TempFolder>();
  const std::filesystem::path tmp = folder_->path() / "tmp";
  std::filesystem::create_directory(tmp);
  setenv("TMPDIR", tmp.c_str(), 1);
  abc::GlobalIniManager().Init(".\\brulvek.INI");
  iniOpen_ = true;

  // Nine prescriptions of three lines: three to a page.
  std::vector<listing_test::RxRow> rows;
  for (int i = 0; i < 9; ++i) {
    const rt::ULONG t = static_cast<rt::ULONG>(100 * (i + 1));
    rows.push_back({i + 1, 2001 + i, 1 + i % 3, "3", "2024", 4200 + 150 * i,
                    {{t + 1, 12.5 + i, 1}, {t + 2, 3.75, 2}, {t + 3, 100.0 + 10 * i, 3}}});
  }
  listing_test::Write(rows);

  rt::Start([] {
    dictionary::DictionaryInit();
    GLO::MES.Set(rt::String<20>("3"));
    GLO::ANO.Set(rt::String<20>("2024"));
    listing::listXmes();
  });
  const rt::WindowId month = WaitWindow("listXmes");
  ASSERT_NE(month, 0u);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(ui().WindowWidget(month)));
  auto* ok = qobject_cast<QPushButton*>(ui().ControlWidget(month, 5));
  ASSERT_NE(ok, nullptr);
  EXPECT_EQ(ok->text().toStdString(), "&Aceptar");
  QTest::mouseClick(ok, Qt::LeftButton);

  auto* preview = WaitDialog<view::qt::PreviewWindow>("brulvekPreview");
  ASSERT_NE(preview, nullptr);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
  EXPECT_EQ(preview->pages(), 3);
  EXPECT_EQ(preview->page(), 1);

  // The page files of the preview, numbered before it showed them.
  std::vector<std::filesystem::path> files;
  for (const auto& dir : std::filesystem::directory_iterator(tmp))
    for (const auto& f : std::filesystem::directory_iterator(dir.path())) files.push_back(f.path());
  std::sort(files.begin(), files.end());
  ASSERT_EQ(files.size(), 3u);
  for (std::size_t k = 0; k < files.size(); ++k) {
    const std::string svg = ReadAll(files[k]);
    EXPECT_NE(svg.find(listing::PageText(static_cast<long>(k + 1), 3)), std::string::npos) << files[k];
    EXPECT_EQ(svg.find(listing::kPageMarker), std::string::npos) << files[k];
  }

  // Large enough to read, the page fitted to the window's width.
  preview->resize(900, 1000);
  preview->FitWidth();
  Settle(300ms);
  const QPixmap& page = preview->shownPage();
  ASSERT_FALSE(page.isNull());
  EXPECT_GT(page.width(), 300);
  QDir().mkpath(QStringLiteral(BRULVEK_BINARY_DIR "/screenshots"));
  const QString file = QStringLiteral(BRULVEK_BINARY_DIR "/screenshots/listing_preview.png");
  EXPECT_TRUE(page.toImage().save(file)) << file.toStdString();
  // Something is drawn on the page: not all of it is paper.
  const QImage image = page.toImage();
  int dark = 0;
  for (int y = 0; y < image.height(); y += 2)
    for (int x = 0; x < image.width(); x += 2)
      if (qGray(image.pixel(x, y)) < 128) ++dark;
  EXPECT_GT(dark, 200);

  preview->close();
  auto* cancel = qobject_cast<QPushButton*>(ui().ControlWidget(month, 6));
  ASSERT_NE(cancel, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return cancel->isEnabled() && cancel->window()->isEnabled(); }, 10000ms));
  QTest::mouseClick(cancel, Qt::LeftButton);
  ASSERT_TRUE(WaitUntil([] { return rt::RunningThreads() == 0; }, 10000ms));
  EXPECT_TRUE(std::filesystem::is_empty(tmp));
}

}  // namespace
