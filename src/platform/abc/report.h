// The report engine: a printed listing declared as bands, filled one detail at a time, written
// page by page as SVG files.
//
// Measures. Every place and size is in thousandths of an inch (mils), from the page's top left
// corner for the page bands and the body, from the band's top left corner for what a band holds.
// Font sizes are in points. The page is US letter portrait (8500 x 11000) unless SetPage says
// otherwise.
//
// Declaration (before Open). A report has at most one page header and one page footer, each at a
// fixed place on every page; a body (the area the flowing bands fill, top to bottom); any number
// of detail bands; and breaks, outermost first, each with an optional group header and group
// footer. A break is on one or more variables: a group is a run of consecutive details for which
// none of them changes. What a band holds is a list of ReportControl: fixed text, a bound value
// shown through a display picture (rt/picture.h), a total, a line, a box.
//
// Running. Open creates the run's page folder: a fresh folder under the system's temporary
// folder that only its owner may enter (mode 0700), so that another user of the machine can read
// neither the listing nor plant a page in it. Print(detail) then prints one detail band:
//   1. the breaks are looked at from the outermost in; at the first one whose variables differ
//      from those of the detail before, the open groups from the innermost out to that break
//      end (their footers print, with the values of the detail before, and their group totals
//      reset), then the groups from that break inwards start (their headers print);
//   2. the totals take the detail's values (see ReportTotal);
//   3. the detail band prints.
// A band prints into the body below the one before; when it does not fit in what is left of the
// body, the page ends (the page footer prints, the page's file is written, page totals reset) and
// a new page starts (the page header prints). A group header is kept with the band that follows
// it: it moves to the next page with it rather than stand alone at the bottom of a page. A band
// taller than the whole body is printed at the top of a page as it is (running past the body's
// foot) rather than starting page after page. A detail (and a group) is counted into the totals
// only once the page it lands on is known, so a page's footer never holds what the next page
// shows. Finish ends the open groups and the last page. Only the page being filled is held in
// memory: the memory a report uses does not grow with its number of pages.
//
// Controls print with the values their bindings give at the moment their band prints; the page
// header prints when its page starts. Footers print when the next detail has been read already:
// their bound values (not totals, which are the report's own) are taken after each detail, so
// a group footer shows its group's last detail and a page footer its page's last detail. A control may be found by its name
// to change its text or hide it while the report runs (a hidden control prints nothing).
//
// The page files. Page i is "<folder>/page-NNNNNN.svg" (i in six digits), SVG 1.1 in UTF-8, the
// page's size in inches and a view box in mils. Text is written as plain character data (XML
// escapes only for '<', '>', '&', '"', '\''), one <text> element per line of a control, so that
// a marker text stands in a page file as its own bytes and may be rewritten in place by a text
// of the same length (the page numbering does so) without breaking the file. An underline is
// drawn as a line under the text, its length estimated from the font's widths (SVG renderers
// differ in drawing text-decoration; some draw none). A font is named by the face given
// ("Arial", "Courier New"); the system's font configuration maps those names to the
// metric-compatible free faces, whose widths the underlines are measured with.
//
// The report owns its page folder: Discard, and the destructor, remove it with every page in it.
// A preview (PreviewManager) reads the pages and discards them when it is left.
//
// Failures. A page folder that cannot be made or a page that cannot be written is no crash: the
// report stops writing, ok() turns false and error() says what failed; Print and Finish then
// answer false. A report is used on one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/binding.h"

namespace abc {

struct ReportFont {
  std::string face = "Arial";
  int size = 8;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

enum class ReportAlign { Left, Center, Right };

// Place of a control in its band, or of a band on the page, in mils.
struct ReportPlace {
  int x = 0, y = 0, width = 0, height = 0;
};

// How a total counts and when it starts again.
//  - kind: Sum adds the value, Count adds one.
//  - tally: when it counts. Empty: once for every detail printed. The name of a break: once for
//    every group of that break, when the group starts (with the values of its first detail), so
//    that a value each group carries once is counted once, however many details the group has.
//  - reset: empty, never (a running total of the whole report); "page": when a page ends (after
//    its footer printed); the name of a break: when a group of that break ends (after its footer
//    printed).
struct ReportTotal {
  enum class Kind { Sum, Count };
  Kind kind = Kind::Sum;
  std::string tally;
  std::string reset;
};

struct ReportControl {
  enum class Kind { Text, Value, Total, Line, Box };
  Kind kind = Kind::Text;
  std::string name;          // to find it while running; "" none
  ReportPlace place;         // in the band; a line goes from (x, y) to (x + width, y + height)
  std::string text;          // Text: UTF-8, '\n' starts a new line
  rt::Binding value;         // Value: what is shown; Total: what is summed (unused by Count)
  std::string picture;       // Value and Total: display picture ("@n$-15.2"); "" plain text
  ReportTotal total;         // Total only
  std::optional<ReportFont> font;  // none: the report's font
  // What Bold(), Underlined(), Size() and Face() change in the font above (or the report's).
  struct FontChange {
    std::optional<std::string> face;
    int size = 0;  // 0 unchanged
    bool bold = false, underline = false;
  } fontChange;
  ReportAlign align = ReportAlign::Left;
  int lineWidth = 10;        // Line and Box: stroke in mils
  bool hidden = false;

  // Builders, so a band reads as its declaration.
  static ReportControl Text(ReportPlace place, std::string text);
  static ReportControl Value(ReportPlace place, rt::Binding value, std::string picture);
  static ReportControl Sum(ReportPlace place, rt::Binding value, std::string picture,
                           std::string reset = {}, std::string tally = {});
  static ReportControl Count(ReportPlace place, std::string picture, std::string reset = {},
                             std::string tally = {});
  static ReportControl Line(ReportPlace place);
  static ReportControl Box(ReportPlace place);
  ReportControl& Named(std::string n) { name = std::move(n); return *this; }
  ReportControl& Font(ReportFont f) { font = std::move(f); return *this; }
  ReportControl& Bold();                 // the report's font (or the one given), bold
  ReportControl& Underlined();
  ReportControl& Size(int points);
  ReportControl& Face(std::string face);
  ReportControl& Align(ReportAlign a) { align = a; return *this; }
  ReportControl& Right() { align = ReportAlign::Right; return *this; }
  ReportControl& Center() { align = ReportAlign::Center; return *this; }
  ReportControl& Hidden() { hidden = true; return *this; }
};

struct ReportBand {
  std::string name;
  ReportPlace place;   // page header and footer: on the page; flowing bands: only height counts
  std::vector<ReportControl> controls;
  ReportBand& Add(ReportControl control) { controls.push_back(std::move(control)); return *this; }
};

struct ReportBreak {
  std::string name;
  std::vector<rt::Binding> on;  // a group ends when any of them changes
  ReportBand* header = nullptr;  // owned by the report; nullptr none
  ReportBand* footer = nullptr;
};

class Report {
 public:
  Report();
  ~Report();  // Discard()
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // ---- declaration (before Open) ----
  void SetPage(int width, int height);          // default 8500 x 11000
  void SetFont(ReportFont font);                // default Arial 8
  ReportBand& PageHeader(ReportPlace place);
  ReportBand& PageFooter(ReportPlace place);
  void SetBody(ReportPlace place);              // default: the page less one inch all round
  ReportBand& AddDetail(std::string name, int height);
  // Breaks nest in the order they are added (the first is the outermost).
  ReportBreak& AddBreak(std::string name, std::vector<rt::Binding> on);
  ReportBand& GroupHeader(std::string_view breakName, int height);
  ReportBand& GroupFooter(std::string_view breakName, int height);

  // ---- running ----
  // Creates the page folder under `parent` ("" the system's temporary folder). False (error()
  // says why) when it cannot; the report stays unopened. A total whose tally or reset names no
  // break (nor "page" for a reset) is a programming error: std::invalid_argument.
  bool Open(const std::string& parent = {});
  bool IsOpen() const;
  // Prints a detail band (by reference or by name) with the breaks and totals around it.
  bool Print(const ReportBand& detail);
  bool Print(std::string_view detailName);
  // Ends the open groups and the last page (a report that printed nothing has no page). After
  // Finish the pages are complete and nothing more prints.
  bool Finish();
  bool finished() const;

  // The control named `name` in any band, nullptr when none. Changes made to it count from the
  // next band that prints.
  ReportControl* Find(std::string_view name);
  void SetText(std::string_view name, std::string text);
  void Hide(std::string_view name, bool hidden = true);

  // The written pages, in page order (full paths); the page being filled is not among them
  // before it ends.
  const std::vector<std::string>& PageFiles() const;
  int pages() const;
  const std::string& folder() const;  // "" before Open and after Discard

  // Removes the page files and the folder. The report is back to unopened (it may be opened
  // again); totals and groups start afresh.
  void Discard();

  bool ok() const;
  const std::string& error() const;

  // The current value of a total control, for tests and for callers that show it elsewhere.
  double TotalValue(std::string_view name) const;

 private:
  struct State;
  std::unique_ptr<State> s_;
};

// The SVG text of one page, as the report writes it, for a caller that writes pages of its own
// (a benchmark comparing against raw writing, the tests). Exposed for those only.
namespace report_svg {
// Escapes text for XML character data and attributes.
std::string Escape(std::string_view text);
// Width in mils of `text` (UTF-8) in `font`, from the face's character widths.
int TextWidth(std::string_view text, const ReportFont& font);
}  // namespace report_svg

}  // namespace abc
