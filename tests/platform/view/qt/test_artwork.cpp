// Pictures and fonts by the names the program uses.
#include <QFontInfo>

#include "qt_support.h"

namespace {

using namespace qt_support;

TEST(QtArtwork, EveryPictureTheProgramNamesHasArtwork) {
  App();
  for (const char* name : {"aceptar.ico", "cancelar.ico", "salir.ico", "a.ico", "b.ico", "c.ico", "qbe.ico",
                           "elegir.ico", "export.ico", "mail.ico", "calendar.ico", "clock.ico", "logo.ico",
                           "QkQBE.ico", "QkLoad.ico"}) {
    const QIcon icon = view::qt::IconFor(name);
    EXPECT_FALSE(icon.isNull()) << name;
    // An icon can be non-null and still render nothing, so a real 16 by 16 picture is asked for as
    // well.
    EXPECT_FALSE(icon.pixmap(16, 16).isNull()) << name;
  }
  for (const char* name : {"logo.gif", "LOGO2.gif", "pared.gif"})
    EXPECT_FALSE(view::qt::ImageFor(name).isNull()) << name;
}

TEST(QtArtwork, NamesMatchWhateverTheirCaseAndUnknownNamesGiveNothing) {
  App();
  // QPixmap has no comparison by content, so both go through QImage, whose equality compares the
  // pixels.
  EXPECT_EQ(view::qt::ImageFor("ACEPTAR.ICO").toImage(), view::qt::ImageFor("aceptar.ico").toImage());
  EXPECT_EQ(view::qt::ImageFor("logo2.GIF").size(), view::qt::ImageFor("LOGO2.gif").size());
  EXPECT_TRUE(view::qt::IconFor("nada.ico").isNull());
  EXPECT_TRUE(view::qt::ImageFor("nada.gif").isNull());
  EXPECT_TRUE(view::qt::IconFor("").isNull());
}

TEST(QtArtwork, WindowsFontsComeOutAsLiberationFonts) {
  App();
  const QFont base = QApplication::font();
  // QFontInfo tells the family the system really matched, while QFont::family() would just repeat
  // the name asked for. The Liberation fonts must therefore be available where this runs.
  EXPECT_EQ(QFontInfo(view::qt::FontFor(rt::Font{"Arial", 9, false, false}, base)).family(), "Liberation Sans");
  EXPECT_EQ(QFontInfo(view::qt::FontFor(rt::Font{"Courier New", 7, false, false}, base)).family(), "Liberation Mono");
  const QFont bold = view::qt::FontFor(rt::Font{"Arial", 16, true, false}, base);
  EXPECT_TRUE(bold.bold());
  EXPECT_EQ(bold.pointSize(), 16);
}

TEST(QtArtwork, ColoursAreReadAsWindowsWritesThem) {
  EXPECT_EQ(view::qt::ColorOf(rt::kRed), QColor(255, 0, 0));
  // Red sits in the lowest byte and blue in the third, so 0xFF0000 is pure blue; read as Qt's own
  // RRGGBB it would be red.
  EXPECT_EQ(view::qt::ColorOf(0xFF0000), QColor(0, 0, 255));
  // "No colour" becomes an invalid QColor, which keeps it distinct from black.
  EXPECT_FALSE(view::qt::ColorOf(rt::kNoColor).isValid());
}

}  // namespace
