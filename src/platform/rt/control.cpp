/*
 * Answers questions about a control from its kind alone: its numeric code, its name, whether it
 * takes the focus and whether its text is edited. No state is involved, so the same kind gives the
 * same answer each time. A new kind needs an entry in both the code and the name switch, or it
 * falls through to their fallback values.
 */
#include "platform/rt/control.h"

namespace rt {

int TypeCode(ControlKind kind) {
  // The six codes the focus navigator singles out are the platform's; the rest only need to be
  // distinct from those and from the codes it reserves (15, 21, 33, 34, 40).
  switch (kind) {
    case ControlKind::Entry: return 8;
    case ControlKind::Button: return 9;
    case ControlKind::Check: return 12;
    case ControlKind::List: return 14;
    case ControlKind::Spin: return 16;
    case ControlKind::Text: return 17;
    // These codes run from 60 to 73 without gaps, above the highest reserved code, 40.
    case ControlKind::Prompt: return 60;
    case ControlKind::String: return 61;
    case ControlKind::Sheet: return 62;
    case ControlKind::Tab: return 63;
    case ControlKind::Group: return 64;
    case ControlKind::Line: return 65;
    case ControlKind::Box: return 66;
    case ControlKind::Image: return 67;
    case ControlKind::Progress: return 68;
    case ControlKind::MenuBar: return 69;
    case ControlKind::Menu: return 70;
    case ControlKind::Item: return 71;
    case ControlKind::Separator: return 72;
    case ControlKind::Toolbar: return 73;
  }
  // Reached only by a value that is none of the enumerators, such as a cast integer; no kind has
  // code 0.
  return 0;
}

std::string_view KindName(ControlKind kind) {
  switch (kind) {
    case ControlKind::Prompt: return "prompt";
    case ControlKind::String: return "string";
    case ControlKind::Entry: return "entry";
    case ControlKind::Spin: return "spin";
    case ControlKind::Button: return "button";
    case ControlKind::Check: return "check";
    case ControlKind::List: return "list";
    case ControlKind::Sheet: return "sheet";
    case ControlKind::Tab: return "tab";
    case ControlKind::Group: return "group";
    case ControlKind::Line: return "line";
    case ControlKind::Box: return "box";
    case ControlKind::Image: return "image";
    case ControlKind::Text: return "text";
    case ControlKind::Progress: return "progress";
    case ControlKind::MenuBar: return "menubar";
    case ControlKind::Menu: return "menu";
    case ControlKind::Item: return "item";
    case ControlKind::Separator: return "separator";
    case ControlKind::Toolbar: return "toolbar";
  }
  return "?";
}

bool IsFocusable(ControlKind kind) {
  switch (kind) {
    case ControlKind::Entry:
    case ControlKind::Spin:
    case ControlKind::Button:
    case ControlKind::Check:
    case ControlKind::List:
    case ControlKind::Text:
      return true;
    // A kind not listed above can't take the focus until it is added there.
    default:
      return false;
  }
}

bool IsEditable(ControlKind kind) {
  // A subset of the focusable kinds: buttons, checks and lists take the focus but hold no typed
  // text.
  return kind == ControlKind::Entry || kind == ControlKind::Spin || kind == ControlKind::Text;
}

}  // namespace rt
