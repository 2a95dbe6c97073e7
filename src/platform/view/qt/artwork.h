// Pictures, icons, fonts and colours as the program names them, for the Qt screen.
//
// The program names its pictures the way its original platform did ("aceptar.ico", "logo.gif",
// "LOGO2.gif" ...). Those names map, case-insensitively and whatever their extension, to our own
// small SVG artwork compiled into the library; a name we have no artwork for is looked up as a
// picture file (relative to the current folder) and otherwise gives a null icon or pixmap, never
// an error. Fonts named "Arial" and "Courier New" come out as Liberation Sans and Liberation Mono.
//
// GUI thread only, after the QApplication exists. InitArtwork() is called by the presenter; it
// may be called any number of times.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QPixmap>
#include <string_view>

#include "platform/rt/control.h"

namespace view::qt {

void InitArtwork();

// Null when the name is empty or unknown.
QIcon IconFor(std::string_view name);
// The picture at its natural size; null when the name is empty or unknown.
QPixmap ImageFor(std::string_view name);

// `font` over `base`: an empty name or a size of 0 keeps the base's.
QFont FontFor(const rt::Font& font, const QFont& base);

// 0x00BBGGRR as Windows writes it; invalid QColor for rt::kNoColor.
QColor ColorOf(rt::Color color);

}  // namespace view::qt
