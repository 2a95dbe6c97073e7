/*
 * Turns the names and numbers a program uses for pictures, fonts and colours into Qt objects. A
 * picture name is reduced to a bare lower-case key and looked up in a fixed table of compiled
 * SVGs; if the table has no such key, the name is tried as a file path. IconFor and ImageFor run
 * InitArtwork before they look anything up, because the compiled pictures must be registered
 * before a ":/" path opens. FontFor and ColorOf are plain conversions that keep no state.
 */
#include "platform/view/qt/artwork.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QString>
#include <QSvgRenderer>
#include <map>
#include <string>

// The resource initialiser must be referenced from outside any namespace, or a static library
// drops the compiled resources at link time.
static void InitArtworkResources() { Q_INIT_RESOURCE(artwork); }

namespace view::qt {

namespace {

// Artwork by base name (lower case, extension dropped).
const std::map<std::string, const char*>& Table() {
  // Keys must be lower case without folder or extension, the form ResourceOf searches for. The
  // value names the SVG, so two keys may share one picture, as "qbe" and "qkqbe" do.
  static const std::map<std::string, const char*> table = {
      {"aceptar", "aceptar"}, {"cancelar", "cancelar"}, {"salir", "salir"},
      {"a", "a"},             {"b", "b"},               {"c", "c"},
      {"qbe", "qbe"},         {"qkqbe", "qbe"},         {"qkload", "load"},
      {"elegir", "elegir"},   {"export", "export"},     {"mail", "mail"},
      {"calendar", "calendar"}, {"clock", "clock"},     {"logo", "logo"},
      {"logo2", "wallpaper"}, {"pared", "pared"},
  };
  return table;
}

// "Art\LOGO2.GIF" becomes "logo2" and gives ":/brulvek/icons/wallpaper.svg". An empty answer sends
// the caller on to FileOf.
QString ResourceOf(std::string_view name) {
  std::string key;
  for (char c : name) key.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  // The folder goes before the extension, so a dot in a folder name ("v1.2/logo") is not taken for
  // the start of an extension.
  const auto slash = key.find_last_of("/\\");
  if (slash != std::string::npos) key.erase(0, slash + 1);
  const auto dot = key.find_last_of('.');
  if (dot != std::string::npos) key.erase(dot);
  const auto it = Table().find(key);
  if (it == Table().end()) return {};
  return QStringLiteral(":/brulvek/icons/%1.svg").arg(QLatin1String(it->second));
}

QPixmap Render(const QString& resource, QSize size) {
  QSvgRenderer renderer(resource);
  if (!renderer.isValid()) return {};
  // QSize() is invalid, which is how ImageFor asks for the drawing's own size.
  if (!size.isValid()) size = renderer.defaultSize();
  QPixmap pixmap(size);
  // A new pixmap holds undefined pixels, which would show through wherever the drawing paints
  // nothing.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

QString FileOf(std::string_view name) {
  const QString path = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
  return QFileInfo(path).isFile() ? path : QString();
}

}  // namespace

void InitArtwork() {
  static bool done = false;
  if (done) return;
  done = true;
  InitArtworkResources();
  QFont::insertSubstitution(QStringLiteral("Arial"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Liberation Sans"));
  QFont::insertSubstitution(QStringLiteral("Courier New"), QStringLiteral("Liberation Mono"));
  QFont::insertSubstitution(QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"));
}

QIcon IconFor(std::string_view name) {
  if (name.empty()) return {};
  InitArtwork();
  const QString resource = ResourceOf(name);
  if (!resource.isEmpty()) {
    QIcon icon;
    // Each size is drawn from the SVG itself, so small icons are not shrunk from a larger bitmap.
    for (int side : {16, 24, 32, 48}) icon.addPixmap(Render(resource, QSize(side, side)));
    return icon;
  }
  const QString file = FileOf(name);
  if (!file.isEmpty()) {
    QIcon icon(file);
    // A QIcon can be made from a file that holds no readable picture; having no sizes gives that
    // away.
    if (!icon.availableSizes().isEmpty()) return icon;
  }
  return {};
}

QPixmap ImageFor(std::string_view name) {
  if (name.empty()) return {};
  InitArtwork();
  const QString resource = ResourceOf(name);
  if (!resource.isEmpty()) return Render(resource, QSize());
  const QString file = FileOf(name);
  if (!file.isEmpty()) return QPixmap(file);
  return {};
}

// Bold and italic are only switched on: a base that is already bold stays bold when `font` is not.
QFont FontFor(const rt::Font& font, const QFont& base) {
  QFont f = base;
  if (!font.name.empty()) f.setFamily(QString::fromStdString(font.name));
  if (font.size > 0) f.setPointSize(font.size);
  if (font.bold) f.setBold(true);
  if (font.italic) f.setItalic(true);
  return f;
}

QColor ColorOf(rt::Color color) {
  if (color == rt::kNoColor || color < 0) return {};
  // Red is the low byte: 0x000080FF gives red 255, green 128, blue 0.
  return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

}  // namespace view::qt
