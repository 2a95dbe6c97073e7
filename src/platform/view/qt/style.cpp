/*
 * Wraps Qt's Fusion style in a proxy that shows the focus frame on focused controls and narrows
 * heading margins, and gives the application one font. The drawing overrides share one pattern:
 * Wants tests the option's state, a copy with State_KeyboardFocusChange added is drawn in its
 * place, and everything else passes on unchanged. InstallStyle needs an existing QApplication and
 * takes its font from ApplicationFont, which runs InitArtwork before it names the family.
 */
#include "platform/view/qt/style.h"

#include <QApplication>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>

#include "platform/view/qt/artwork.h"

namespace view::qt {

namespace {

class ClerkStyle final : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_FrameFocusRect) {
      if (auto* o = qstyleoption_cast<const QStyleOptionFocusRect*>(option); o && Wants(o)) {
        // The option is const and belongs to the caller, so the flag goes on a copy. The copy has
        // the full subclass type, because a plain QStyleOption would lose the fields the base
        // style reads.
        QStyleOptionFocusRect copy(*o);
        copy.state |= State_KeyboardFocusChange;
        return QProxyStyle::drawPrimitive(element, &copy, painter, widget);
      }
    } else if (element == PE_PanelButtonCommand) {
      if (auto* o = qstyleoption_cast<const QStyleOptionButton*>(option); o && Wants(o)) {
        QStyleOptionButton copy(*o);
        copy.state |= State_KeyboardFocusChange;
        return QProxyStyle::drawPrimitive(element, &copy, painter, widget);
      }
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    switch (element) {
      case CE_PushButton:
      case CE_PushButtonBevel:
      case CE_CheckBox:
        if (auto* o = qstyleoption_cast<const QStyleOptionButton*>(option); o && Wants(o)) {
          QStyleOptionButton copy(*o);
          copy.state |= State_KeyboardFocusChange;
          return QProxyStyle::drawControl(element, &copy, painter, widget);
        }
        break;
      case CE_ItemViewItem:
        if (auto* o = qstyleoption_cast<const QStyleOptionViewItem*>(option); o && Wants(o)) {
          QStyleOptionViewItem copy(*o);
          copy.state |= State_KeyboardFocusChange;
          return QProxyStyle::drawControl(element, &copy, painter, widget);
        }
        break;
      default:
        break;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    // Headings keep the narrow margins of the desktop's list headings: the windows give their
    // columns' widths for the heading texts with those margins.
    if (metric == PM_HeaderMargin) return 2;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

 private:
  // A focused control drawn as if the focus had come by the keyboard, Qt's condition for the
  // focus frame.
  static bool Wants(const QStyleOption* o) {
    // An option that already carries the flag gives false, so parts drawn from a flagged copy are
    // not copied again.
    return (o->state & State_HasFocus) && !(o->state & State_KeyboardFocusChange);
  }
};

}  // namespace

QFont ApplicationFont() {
  InitArtwork();  // the font substitutions
  QFont font(QStringLiteral("Liberation Sans"), 9);
  font.setStyleHint(QFont::SansSerif);
  return font;
}

void InstallStyle() {
  if (!qApp) return;
  // On a repeated call the proxy is already in place and is not wrapped again; only the fonts are
  // set anew.
  if (!dynamic_cast<ClerkStyle*>(QApplication::style())) {
    QStyle* base = QStyleFactory::create(QStringLiteral("Fusion"));
    // The proxy takes ownership of base and the application takes ownership of the proxy, so
    // nothing is deleted here.
    QApplication::setStyle(new ClerkStyle(base));
  }
  const QFont font = ApplicationFont();
  // This comes before the loop because setting a font without a class name overrides fonts set
  // earlier for single classes.
  QApplication::setFont(font);
  for (const char* cls : {"QMenu", "QMenuBar", "QMessageBox", "QMessageBoxLabel", "QHeaderView", "QTipLabel",
                          "QCalendarWidget", "QTabBar", "QMdiSubWindowTitleBar", "QDockWidgetTitle"})
    QApplication::setFont(font, cls);
  QToolTip::setFont(font);
}

}  // namespace view::qt
