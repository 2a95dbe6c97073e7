// Dialog units: the measure in which window and control places and sizes are declared.
//
// A dialog unit is a quarter of the average character width and an eighth of the character
// height of the window's font, so a window keeps its proportions whatever font and screen it
// gets. Conversions are exact in both directions for every whole value as long as a unit is at
// least one pixel (true for every font a window uses), so a place written back to the program
// reads the same on the next open. Plain value type, any thread.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <cmath>

#include "platform/rt/control.h"

namespace view::qt {

class Dlu {
 public:
  Dlu() = default;
  Dlu(int baseX, int baseY) : baseX_(baseX < 4 ? 4 : baseX), baseY_(baseY < 8 ? 8 : baseY) {}

  // The base units of `font`: average width of the Latin letters and the line height.
  static Dlu ForFont(const QFont& font) {
    const QFontMetrics fm(font);
    const int width = fm.horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return Dlu((width / 26 + 1) / 2, fm.height());
  }

  int ToPxX(int dlu) const { return Div(dlu * baseX_, 4); }
  int ToPxY(int dlu) const { return Div(dlu * baseY_, 8); }
  int ToDluX(int px) const { return Div(px * 4, baseX_); }
  int ToDluY(int px) const { return Div(px * 8, baseY_); }

  QPoint ToPx(int x, int y) const { return {ToPxX(x), ToPxY(y)}; }
  QSize ToPx(QSize dlu) const { return {ToPxX(dlu.width()), ToPxY(dlu.height())}; }
  QRect ToPx(const rt::Rect& r) const { return {ToPxX(r.x), ToPxY(r.y), ToPxX(r.width), ToPxY(r.height)}; }
  rt::Rect ToDlu(const QRect& r) const { return {ToDluX(r.x()), ToDluY(r.y()), ToDluX(r.width()), ToDluY(r.height())}; }

  int baseX() const { return baseX_; }
  int baseY() const { return baseY_; }

 private:
  // Rounds to the nearest whole pixel or unit, halves away from zero.
  static int Div(int num, int den) {
    return num >= 0 ? (2 * num + den) / (2 * den) : -((-2 * num + den) / (2 * den));
  }
  int baseX_ = 6;
  int baseY_ = 14;
};

}  // namespace view::qt
