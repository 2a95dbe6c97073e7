// Controls of a window: their kinds and the state a presenter shows.
//
// A ControlState is plain data: the window (rt/window.h) owns one per control and changes it
// only on the window's own thread; presenters receive copies (rt/presenter.h). All texts are
// UTF-8. Control numbers are 1..n in declaration order; 0 means "none" or "the window".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/keys.h"

namespace rt {

enum class ControlKind {
  Prompt,     // a label, usually in front of an entry
  String,     // a fixed or variable text shown, never focused
  Entry,      // single-line input through a picture
  Spin,       // entry with up/down arrows over a range
  Button,
  Check,      // check box: its variable holds the true or the false value
  List,       // rows and columns
  Sheet,      // a set of tabs
  Tab,        // one page of a sheet; its parent is the sheet
  Group,      // frames other controls (optionally boxed with a caption)
  Line,
  Box,
  Image,
  Text,       // multi-line text
  Progress,   // progress bar over a range
  MenuBar,
  Menu,       // a menu of a menu bar, or a submenu
  Item,       // a menu item
  Separator,  // a menu separator
  Toolbar,    // holds controls shown in the frame's toolbar
};

// The platform's control-type code of a kind, as the focus navigator tells kinds apart: entry 8,
// button 9, check 12, list 14, spin 16, text 17. The other kinds have codes of their own that
// none of those tables uses.
int TypeCode(ControlKind kind);
std::string_view KindName(ControlKind kind);

// Kinds that can hold the keyboard focus (when visible and enabled).
bool IsFocusable(ControlKind kind);
// Kinds whose screen text the user edits and that are taken through their picture on leaving.
bool IsEditable(ControlKind kind);

// A colour as Windows writes it: 0x00BBGGRR, so 255 is red. kNoColor: the presenter's default.
using Color = std::int32_t;
inline constexpr Color kNoColor = -1;
inline constexpr Color kRed = 0x0000FF;

enum class Align { Default, Left, Center, Right };

// Alert slots 1..255, each 0 or a key code (rt/keys.h). Writing a slot replaces its key.
class AlertSlots {
 public:
  static constexpr int kSlots = 255;

  // Slots outside 1..255 are ignored (reads give 0).
  void Set(int slot, int key) {
    if (slot >= 1 && slot <= kSlots) slots_[slot - 1] = static_cast<std::uint16_t>(key);
  }
  int Get(int slot) const { return slot >= 1 && slot <= kSlots ? slots_[slot - 1] : 0; }
  void Clear() { slots_.fill(0); }
  // True when some slot holds `key` (0 is never alerted).
  bool Has(int key) const {
    if (key == 0) return false;
    for (std::uint16_t k : slots_)
      if (k == key) return true;
    return false;
  }
  bool operator==(const AlertSlots&) const = default;

 private:
  std::array<std::uint16_t, kSlots> slots_{};
};

struct Font {
  std::string name;  // empty: the window's font
  int size = 0;      // points; 0: the window's size
  bool bold = false;
  bool italic = false;
  bool operator==(const Font&) const = default;
};

// Position and size in dialog units; 0 width/height: the presenter's natural size.
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const Rect&) const = default;
};

struct ListColumn {
  std::string heading;
  std::string picture;       // how the column's values were formatted ("@n-14")
  int width = 0;             // dialog units
  Align align = Align::Left;
  Align headingAlign = Align::Left;
  bool resizable = true;
  bool rightBorder = true;
  bool operator==(const ListColumn&) const = default;
};

// An item of a list's popup menu (shown on a right click of the list).
struct PopupItem {
  std::string text;      // "&Insert"; '&' marks the mnemonic letter
  bool enabled = true;
  bool operator==(const PopupItem&) const = default;
};

struct ListRow {
  std::vector<std::string> cells;  // formatted texts, one per column
  bool operator==(const ListRow&) const = default;
};

struct ControlState {
  // Declaration.
  int number = 0;
  std::string label;            // as the window declares it: "?GLO:MES", "?Ok"
  ControlKind kind = ControlKind::String;
  int parent = 0;               // the containing sheet/tab/group/menu/toolbar, 0 for the window
  std::string picture;          // "@s20", "@n-14" ...; empty for controls without one
  bool bound = false;           // shows a variable (the window holds the binding)

  // What is shown.
  std::string text;             // caption of prompts, buttons, checks, tabs, groups, items;
                                // screen text of strings, entries, spins and texts. '&' marks
                                // the mnemonic letter ("&Agregar"); "&&" is a literal '&'.
  bool hidden = false;
  bool disabled = false;
  bool readOnly = false;
  bool upperCase = false;       // entries: typed letters are upper-cased
  Color color = kNoColor;       // text colour
  Color background = kNoColor;
  Font font;
  Rect rect;
  Align align = Align::Default;
  std::string icon;             // buttons, items: "aceptar.ico"
  std::string image;            // images: "logo.gif"
  std::string tip;              // tooltip
  std::string message;          // menu items: the help line
  bool isDefault = false;       // buttons: pressed by Enter when nothing else takes it
  bool boxed = false;           // groups: drawn with a frame and caption
  AlertSlots alerts;

  // Check boxes and menu items.
  bool checked = false;
  // Spins and progress bars.
  double rangeLow = 0;
  double rangeHigh = 0;
  double step = 1;              // spins
  double progress = 0;          // progress bars: the value within the range
  // Multi-line texts: Up/Down/Enter move between controls instead of inside the text.
  bool arrowNavigation = false;

  // Lists.
  std::vector<ListColumn> columns;
  std::vector<ListRow> rows;
  int selectedRow = 0;          // 1-based; 0: none
  int scrollThumb = 0;          // 0..100, where the thumb of the vertical scroll bar stands
  bool hasVerticalScroll = true;
  // The popup menu a right click on the list shows (none when empty, or when the list alerts
  // the right mouse button); the item chosen is the list's Accepted with Event::value = the
  // item's 1-based number.
  std::vector<PopupItem> popup;

  // Sheets.
  int selectedTab = 0;          // 1-based index among the sheet's tabs; 0: none

  bool operator==(const ControlState&) const = default;
};

}  // namespace rt
