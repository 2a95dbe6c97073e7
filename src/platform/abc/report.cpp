/*
 * Lays out a report declared as bands of controls and writes each filled page as an SVG file into
 * a temporary folder made by Open. Each Print call compares the break variables with those of the
 * detail before, ends the groups that changed, starts the new ones, counts the totals and flows
 * the detail down the body, with Room closing and opening pages as needed. Finish closes the
 * remaining groups and the last page, and Discard removes the folder. Declarations, totals and the
 * page being filled all sit in Report::State, where the first failure stops further printing until
 * a new Open succeeds. Coordinates are in mils, a thousandth of an inch.
 */
#include "platform/abc/report.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <unordered_map>
#include <filesystem>
#include <fstream>
#include <list>
#include <optional>
#include <stdexcept>
#include <utility>

#include "platform/rt/picture.h"

namespace abc {

// ---------------------------------------------------------------------------------------------
// Controls

ReportControl ReportControl::Text(ReportPlace place, std::string text) {
  ReportControl c;
  c.kind = Kind::Text;
  c.place = place;
  c.text = std::move(text);
  return c;
}

// The binding is read each time the text is needed, so the control shows whatever the variable
// holds at that moment. An empty picture means the value is shown unformatted.
ReportControl ReportControl::Value(ReportPlace place, rt::Binding value, std::string picture) {
  ReportControl c;
  c.kind = Kind::Value;
  c.place = place;
  c.value = std::move(value);
  c.picture = std::move(picture);
  return c;
}

// `tally` names the break whose starts are counted; left empty, it matches the Tally call made for
// each detail. `reset` is "page" or a break's name. Open throws when either names a break that
// does not exist.
ReportControl ReportControl::Sum(ReportPlace place, rt::Binding value, std::string picture,
                                 std::string reset, std::string tally) {
  ReportControl c;
  c.kind = Kind::Total;
  c.place = place;
  c.value = std::move(value);
  c.picture = std::move(picture);
  c.total = ReportTotal{ReportTotal::Kind::Sum, std::move(tally), std::move(reset)};
  return c;
}

// Carries no binding: Tally adds 1 for this kind without looking at a value.
ReportControl ReportControl::Count(ReportPlace place, std::string picture, std::string reset,
                                   std::string tally) {
  ReportControl c;
  c.kind = Kind::Total;
  c.place = place;
  c.picture = std::move(picture);
  c.total = ReportTotal{ReportTotal::Kind::Count, std::move(tally), std::move(reset)};
  return c;
}

// The place's width and height are the offsets from the start to the end point, so a horizontal
// line has height 0.
ReportControl ReportControl::Line(ReportPlace place) {
  ReportControl c;
  c.kind = Kind::Line;
  c.place = place;
  return c;
}

ReportControl ReportControl::Box(ReportPlace place) {
  ReportControl c;
  c.kind = Kind::Box;
  c.place = place;
  return c;
}

// The modifiers record a change on top of the report's or the control's own font, which FontOf
// resolves later, and return the control so that they can be chained. They can switch bold on but
// not off.
ReportControl& ReportControl::Bold() {
  fontChange.bold = true;
  return *this;
}
ReportControl& ReportControl::Underlined() {
  fontChange.underline = true;
  return *this;
}
// FontOf ignores a size of zero or less, which leaves the underlying font's size in force.
ReportControl& ReportControl::Size(int points) {
  fontChange.size = points;
  return *this;
}
ReportControl& ReportControl::Face(std::string face) {
  fontChange.face = std::move(face);
  return *this;
}

// ---------------------------------------------------------------------------------------------
// SVG text

namespace report_svg {

// Works in a single pass, so the ampersands of the entities it writes are not escaped again. Bytes
// from 0x80 up pass unchanged, which keeps UTF-8 sequences whole.
std::string Escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    switch (ch) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters other than tab are not allowed in XML 1.0 at all.
        if (static_cast<unsigned char>(ch) < 0x20 && ch != '\t') out += ' ';
        else out += ch;
    }
  }
  return out;
}

namespace {

// Advance widths in 1/1000 em of the proportional sans face (the Arial metrics, which the
// free metric-compatible face shares), characters 32 to 126.
constexpr std::array<short, 95> kSansWidths = {
    278, 278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // ' '../
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0..?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778, // @..O
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // P.._
    333, 556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // `..o
    556, 556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584};      // p..~

// The same for the bold face.
constexpr std::array<short, 95> kSansBoldWidths = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,  // ' '../
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,  // 0..?
    975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,  // @..O
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,  // P.._
    333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,  // `..o
    611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584};      // p..~

// Matches part of the name without regard to case, so "Courier New" and "DejaVu Sans Mono" both
// count. A face that matches neither word is measured with the sans tables.
bool IsMonospace(const std::string& face) {
  std::string lower;
  for (char ch : face) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return lower.find("courier") != std::string::npos || lower.find("mono") != std::string::npos;
}

double PointsToMils(double points) { return points * 1000.0 / 72.0; }

}  // namespace

// Estimates the printed width in mils by adding up the characters' advance widths. For example
// "AB" in regular sans at 10 points is 667 + 667 = 1334 units; an em is 138.9 mils, so the result
// is 185. Characters outside 32 to 126 have no table entry and take a typical width instead.
int TextWidth(std::string_view text, const ReportFont& font) {
  const bool mono = IsMonospace(font.face);
  double units = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(text[i]);
    // The text is taken as UTF-8: bytes of the form 10xxxxxx continue a character, so "é" (two
    // bytes) adds one width, not two.
    if ((ch & 0xC0) == 0x80) continue;  // a continuation byte: counted with its lead byte
    if (mono) units += 600;
    else if (ch >= 32 && ch <= 126) units += (font.bold ? kSansBoldWidths : kSansWidths)[ch - 32];
    else units += font.bold ? 611 : 556;
  }
  return static_cast<int>(std::lround(units * PointsToMils(font.size) / 1000.0));
}

}  // namespace report_svg

// ---------------------------------------------------------------------------------------------
// The report

namespace {

// One running total. The control is held by address, so it must stay where it is while the slots
// are in use; Open rebuilds the list.
struct TotalSlot {
  ReportControl* control;
  long double value = 0;
};

struct BreakState {
  // Held by pointer so that the reference AddBreak returned stays valid when later breaks make the
  // vector grow.
  std::unique_ptr<ReportBreak> decl;
  std::vector<rt::Value> last;  // its variables at the detail before
};

// What a footer shows of bound values, taken after every detail so that a footer printed when
// the next detail has already been read shows the values of the last detail of its group (or
// page).
using HeldTexts = std::vector<std::pair<const ReportControl*, std::string>>;

// A coordinate to a tenth of a mil, without trailing zeros.
void AppendNum(std::string& out, double v) {
  // Rounds once in whole tenths, so 138.889 becomes 1389 and prints as "138.9". The sign needs its
  // own test below because -0.5 gives -5 tenths, whose whole part is 0 and would lose the minus.
  const long tenths = std::lround(v * 10);
  const long whole = tenths / 10;
  const long frac = std::labs(tenths % 10);
  if (tenths < 0 && whole == 0) out += '-';
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, whole);
  out.append(buf, r.ptr);
  if (frac != 0) {
    out += '.';
    out += static_cast<char>('0' + frac);
  }
}
void AppendInt(std::string& out, long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
std::string Inches(int mils) {
  char buf[32];
  // to_chars ignores the locale, so the decimal separator is a point as SVG requires: 8500 mils
  // gives "8.5".
  auto r = std::to_chars(buf, buf + sizeof buf, mils / 1000.0);
  return std::string(buf, r.ptr);
}
std::string Num(double v) {
  std::string out;
  AppendNum(out, v);
  return out;
}

// What a text control's lines share, worked out once per control rather than once per line
// printed: its font resolved, the attributes of its <text> elements, its picture parsed.
struct Prepared {
  ReportFont font;
  double size = 0;       // mils
  std::string attributes;  // from font-family on, without the closing '>'
  std::optional<rt::Picture> picture;
};

}  // namespace

// Everything the report holds, in two parts: the declaration, which survives Discard so that the
// same report can be opened again, and the state of the current run.
struct Report::State {
  // Declaration.
  int pageWidth = 8500;
  int pageHeight = 11000;
  ReportFont font;
  std::optional<ReportPlace> body;
  std::unique_ptr<ReportBand> header;
  std::unique_ptr<ReportBand> footer;
  // Lists, not vectors: AddDetail and GroupHeader hand out references, and breaks point to their
  // bands, so adding a band must not move the others.
  std::list<ReportBand> details;
  std::list<ReportBand> groupBands;
  std::vector<BreakState> breaks;

  // Running.
  std::string folder;
  bool open = false;
  bool finished = false;
  // Goes false at the first failure and stays so until an Open succeeds; Print and Finish return
  // false while it is.
  bool ok = true;
  std::string error;
  std::vector<std::string> pageFiles;
  std::vector<TotalSlot> totals;
  bool anyDetail = false;
  bool pageOpen = false;
  // True until a band is placed on the page. Room needs it so that a band taller than the body is
  // still printed, not pushed from page to page.
  bool bodyEmpty = true;
  int cursor = 0;            // y of the next flowing band
  std::string page;          // SVG of the page being filled
  std::vector<HeldTexts> heldFooter;  // per break
  HeldTexts heldPageFooter;
  std::unordered_map<const ReportControl*, Prepared> prepared;  // cleared whenever Find runs

  // Caches by the control's address. A font, alignment or picture changed after the first use is
  // not seen until the cache is cleared, which Open and Find do.
  const Prepared& PrepareText(const ReportControl& c) {
    auto it = prepared.find(&c);
    if (it != prepared.end()) return it->second;
    Prepared p;
    p.font = FontOf(c);
    p.size = p.font.size * 1000.0 / 72.0;
    p.attributes = " font-family=\"" + report_svg::Escape(p.font.face) + "\" font-size=\"" + Num(p.size) + "\"";
    if (p.font.bold) p.attributes += " font-weight=\"bold\"";
    if (p.font.italic) p.attributes += " font-style=\"italic\"";
    if (c.align == ReportAlign::Right) p.attributes += " text-anchor=\"end\"";
    if (c.align == ReportAlign::Center) p.attributes += " text-anchor=\"middle\"";
    p.attributes += " xml:space=\"preserve\"";
    if (!c.picture.empty()) p.picture = rt::Picture::Parse(c.picture);
    // Adding entries to an unordered_map does not move existing ones, so the returned reference
    // holds until the cache is cleared.
    return prepared.emplace(&c, std::move(p)).first->second;
  }

  // Without SetBody the margins are 1000 mils on each side: a page of 8500 by 11000 gets a body
  // 6500 wide and 9000 high, ending at y 10000.
  ReportPlace Body() const {
    if (body) return *body;
    return ReportPlace{1000, 1000, pageWidth - 2000, pageHeight - 2000};
  }
  int BodyBottom() const { return Body().y + Body().height; }

  ReportFont FontOf(const ReportControl& c) const {
    ReportFont f = c.font ? *c.font : font;
    if (c.fontChange.face) f.face = *c.fontChange.face;
    if (c.fontChange.size > 0) f.size = c.fontChange.size;
    if (c.fontChange.bold) f.bold = true;
    if (c.fontChange.underline) f.underline = true;
    return f;
  }

  // Keeps the first message, since later failures are often only its consequences.
  void Fail(std::string what) {
    if (ok) error = std::move(what);
    ok = false;
  }

  // Every band, for lookups and the totals.
  template <class F>
  void ForEachBand(F&& f) {
    if (header) f(*header);
    if (footer) f(*footer);
    for (ReportBand& b : details) f(b);
    for (ReportBand& b : groupBands) f(b);
  }

  // Null before the first Open has built the slots; TextOf then shows the total as 0.
  TotalSlot* SlotOf(const ReportControl* c) {
    for (TotalSlot& t : totals)
      if (t.control == c) return &t;
    return nullptr;
  }

  std::string TextOf(const ReportControl& c) {
    switch (c.kind) {
      case ReportControl::Kind::Text: return c.text;
      case ReportControl::Kind::Value: {
        // A Value control without a binding shows empty text, still passed through its picture if
        // it has one.
        const rt::Value v = c.value ? c.value->Get() : rt::Value::Text({});
        return Formatted(c, v);
      }
      case ReportControl::Kind::Total: {
        const TotalSlot* t = SlotOf(&c);
        return Formatted(c, rt::Value::Number(t ? static_cast<double>(t->value) : 0.0));
      }
      default: return {};
    }
  }

  // The picture decides the layout when there is one; otherwise text is shown as it stands and
  // other values are converted by AsText.
  std::string Formatted(const ReportControl& c, const rt::Value& v) {
    const Prepared& p = PrepareText(c);
    if (p.picture) return p.picture->Format(v);
    return v.isText() ? v.text : rt::detail::AsText(v);
  }

  // ---- SVG ----
  void TextLine(int x, double top, const ReportControl& c, const Prepared& p, const std::string& line) {
    // SVG places text by its baseline, while the layout works from the top, so the baseline is put
    // 0.9 of the font size lower: 125 mils for 10 points.
    const double baseline = top + p.size * 0.9;
    int ax = x;
    // The anchor must agree with the text-anchor attribute set in PrepareText: the right edge for
    // "end", the middle for "middle", else the left edge.
    if (c.align == ReportAlign::Right) ax = x + c.place.width;
    else if (c.align == ReportAlign::Center) ax = x + c.place.width / 2;
    page += "<text x=\"";
    AppendInt(page, ax);
    page += "\" y=\"";
    AppendNum(page, baseline);
    page += '"';
    page += p.attributes;
    page += '>';
    page += report_svg::Escape(line);
    page += "</text>\n";
    if (p.font.underline) {
      // The underline is drawn as a separate line of the estimated width, so its start has to be
      // worked back from the anchor. With right alignment, an anchor at 3000 and a width of 185,
      // it runs from 2815 to 3000.
      const int w = report_svg::TextWidth(line, p.font);
      int from = ax;
      if (c.align == ReportAlign::Right) from = ax - w;
      else if (c.align == ReportAlign::Center) from = ax - w / 2;
      const double uy = baseline + p.size * 0.1;
      page += "<line x1=\"";
      AppendInt(page, from);
      page += "\" y1=\"";
      AppendNum(page, uy);
      page += "\" x2=\"";
      AppendInt(page, from + w);
      page += "\" y2=\"";
      AppendNum(page, uy);
      page += "\" stroke=\"black\" stroke-width=\"";
      AppendNum(page, std::max(1.0, p.size * 0.07));
      page += "\"/>\n";
    }
  }

  // `bx` and `by` are the band's corner on the page, to which the control's own place is added.
  // `held` replaces the text of a control whose variable may already belong to the next detail;
  // null means read it now.
  void Draw(const ReportControl& c, int bx, int by, const std::string* held) {
    if (c.hidden) return;
    const int x = bx + c.place.x;
    const int y = by + c.place.y;
    switch (c.kind) {
      case ReportControl::Kind::Line:
        page += "<line x1=\"" + std::to_string(x) + "\" y1=\"" + std::to_string(y) + "\" x2=\"" +
                std::to_string(x + c.place.width) + "\" y2=\"" + std::to_string(y + c.place.height) +
                "\" stroke=\"black\" stroke-width=\"" + std::to_string(c.lineWidth) + "\"/>\n";
        return;
      case ReportControl::Kind::Box:
        page += "<rect x=\"" + std::to_string(x) + "\" y=\"" + std::to_string(y) + "\" width=\"" +
                std::to_string(c.place.width) + "\" height=\"" + std::to_string(c.place.height) +
                "\" fill=\"none\" stroke=\"black\" stroke-width=\"" + std::to_string(c.lineWidth) +
                "\"/>\n";
        return;
      default: break;
    }
    const std::string text = held ? *held : TextOf(c);
    const Prepared& p = PrepareText(c);
    if (text.find('\n') == std::string::npos) {
      if (!text.empty()) TextLine(x, y, c, p, text);
      return;
    }
    const double lineHeight = p.size * 1.15;
    std::size_t start = 0;
    int row = 0;
    // The bound is inclusive because text ending in a newline leaves `start` equal to the size,
    // for which substr still returns an empty last line.
    while (start <= text.size()) {
      const std::size_t end = text.find('\n', start);
      std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      // A blank line draws nothing, but `row` still advances, so the lines after it keep their
      // distance.
      if (!line.empty()) TextLine(x, y + row * lineHeight, c, p, line);
      if (end == std::string::npos) break;
      start = end + 1;
      ++row;
    }
  }

  // Controls not found in `held`, such as totals and fixed texts, are drawn with their current
  // content.
  void DrawBand(const ReportBand& band, int bx, int by, const HeldTexts* held = nullptr) {
    for (const ReportControl& c : band.controls) {
      const std::string* h = nullptr;
      if (held)
        for (const auto& [control, text] : *held)
          if (control == &c) h = &text;
      Draw(c, bx, by, h);
    }
  }

  // Takes only visible Value controls. Totals need no holding: Print ends the old groups and page
  // before it tallies the new detail, so a footer still finds the old sums in the slots.
  static void Hold(const ReportBand* band, HeldTexts& out, State& s) {
    out.clear();
    if (!band) return;
    for (const ReportControl& c : band->controls)
      if (c.kind == ReportControl::Kind::Value && !c.hidden) out.emplace_back(&c, s.TextOf(c));
  }

  // ---- pages ----
  void StartPage() {
    page.clear();
    page += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    // The viewBox is given in mils and the size in inches, so one user unit is one mil and layout
    // numbers can be written without conversion.
    page += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
            Inches(pageWidth) + "in\" height=\"" + Inches(pageHeight) +
            "in\" viewBox=\"0 0 " + std::to_string(pageWidth) + " " + std::to_string(pageHeight) +
            "\">\n";
    page += "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(pageWidth) + "\" height=\"" +
            std::to_string(pageHeight) + "\" fill=\"white\"/>\n";
    pageOpen = true;
    bodyEmpty = true;
    cursor = Body().y;
    // The header is drawn as soon as the page starts, so its bound values are the ones current at
    // that moment.
    if (header) DrawBand(*header, header->place.x, header->place.y);
  }

  void EndPage() {
    if (!pageOpen) return;
    if (footer) DrawBand(*footer, footer->place.x, footer->place.y, &heldPageFooter);
    page += "</svg>\n";
    pageOpen = false;
    char name[32];
    // Numbers start at 1 and are padded with zeros, as in "page-000001.svg", so that sorting by
    // name gives page order.
    std::snprintf(name, sizeof name, "page-%06zu.svg", pageFiles.size() + 1);
    const std::string path = (std::filesystem::path(folder) / name).string();
    {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      if (out) out.write(page.data(), static_cast<std::streamsize>(page.size()));
      // Closed before the test because buffered data may fail only when it is flushed, for
      // instance on a full disk.
      out.close();
      if (!out) {
        Fail("No se pudo escribir la página " + std::to_string(pageFiles.size() + 1) + " en " + path);
        std::error_code ignored;
        // Removes what was partly written; the page is not added to `pageFiles` either, so that
        // list holds only complete pages.
        std::filesystem::remove(path, ignored);
        return;
      }
    }
    pageFiles.push_back(path);
    page.clear();
    // Page totals are reset after the footer has shown them and before the next page counts
    // anything.
    Reset("page");
  }

  void Reset(const std::string& rule) {
    for (TotalSlot& t : totals)
      if (t.control->total.reset == rule) t.value = 0;
  }

  // Called with a break's name when one of its groups starts and with an empty rule for each
  // detail. A sum without a binding adds nothing.
  void Tally(const std::string& rule) {
    for (TotalSlot& t : totals) {
      if (t.control->total.tally != rule) continue;
      if (t.control->total.kind == ReportTotal::Kind::Count) {
        t.value += 1;
      } else if (t.control->value) {
        t.value += static_cast<long double>(rt::detail::AsNumber(t.control->value->Get()));
      }
    }
  }

  // Makes room for `height` in the body: a new page when it does not fit below what the page
  // already holds.
  void Room(int height) {
    if (!pageOpen) StartPage();
    // With the body ending at 10000 and the cursor at 9800, a band of 200 still fits, while one of
    // 250 would reach 10050 and goes to a new page.
    if (!bodyEmpty && cursor + height > BodyBottom()) {
      EndPage();
      if (!ok) return;
      StartPage();
    }
  }

  // The band's height alone moves the cursor: its x offset counts, its y does not, and controls
  // reaching below the height run into the next band.
  void Flow(const ReportBand& band, const HeldTexts* held = nullptr) {
    Room(band.place.height);
    if (!ok) return;
    DrawBand(band, Body().x + band.place.x, cursor, held);
    cursor += band.place.height;
    bodyEmpty = false;
  }

  // Ends the groups of breaks `from` .. innermost, innermost first.
  void EndGroups(std::size_t from) {
    // The test compares before it decrements, so with three breaks and `from` 1 the loop handles
    // 2, then 1. It also stops correctly at `from` 0 despite the unsigned index.
    for (std::size_t i = breaks.size(); i-- > from;) {
      const ReportBreak& b = *breaks[i].decl;
      if (b.footer) Flow(*b.footer, &heldFooter[i]);
      if (!ok) return;
      // Reset follows the footer, which has to show the group's totals first.
      Reset(b.name);
    }
  }
};

Report::Report() : s_(std::make_unique<State>()) {}
Report::~Report() { Discard(); }

void Report::SetPage(int width, int height) {
  s_->pageWidth = width;
  s_->pageHeight = height;
}
void Report::SetFont(ReportFont font) { s_->font = std::move(font); }

// A second call replaces the band, and a reference to the earlier one is then no longer valid.
ReportBand& Report::PageHeader(ReportPlace place) {
  s_->header = std::make_unique<ReportBand>();
  s_->header->name = "header";
  s_->header->place = place;
  return *s_->header;
}

ReportBand& Report::PageFooter(ReportPlace place) {
  s_->footer = std::make_unique<ReportBand>();
  s_->footer->name = "footer";
  s_->footer->place = place;
  return *s_->footer;
}

void Report::SetBody(ReportPlace place) { s_->body = place; }

ReportBand& Report::AddDetail(std::string name, int height) {
  ReportBand& b = s_->details.emplace_back();
  b.name = std::move(name);
  b.place.height = height;
  return b;
}

// The order of the calls is the nesting: the first break added is the outermost group. Add the
// breaks before Open, which sizes the held footers to their number.
ReportBreak& Report::AddBreak(std::string name, std::vector<rt::Binding> on) {
  BreakState& b = s_->breaks.emplace_back();
  b.decl = std::make_unique<ReportBreak>();
  b.decl->name = std::move(name);
  b.decl->on = std::move(on);
  return *b.decl;
}

namespace {
ReportBreak* FindBreak(std::vector<BreakState>& breaks, std::string_view name) {
  for (BreakState& b : breaks)
    if (b.decl->name == name) return b.decl.get();
  return nullptr;
}
}  // namespace

// The break must already exist, otherwise this throws invalid_argument. The name is matched
// exactly.
ReportBand& Report::GroupHeader(std::string_view breakName, int height) {
  ReportBreak* b = FindBreak(s_->breaks, breakName);
  if (!b) throw std::invalid_argument("report: no break named " + std::string(breakName));
  ReportBand& band = s_->groupBands.emplace_back();
  band.name = std::string(breakName) + ".header";
  band.place.height = height;
  b->header = &band;
  return band;
}

ReportBand& Report::GroupFooter(std::string_view breakName, int height) {
  ReportBreak* b = FindBreak(s_->breaks, breakName);
  if (!b) throw std::invalid_argument("report: no break named " + std::string(breakName));
  ReportBand& band = s_->groupBands.emplace_back();
  band.name = std::string(breakName) + ".footer";
  band.place.height = height;
  b->footer = &band;
  return band;
}

bool Report::Open(const std::string& parent) {
  // Ends any earlier run first, removing its folder and pages. Totals are checked before the new
  // folder is made, so a throw leaves none behind.
  Discard();
  State& s = *s_;
  // A total counted or reset by a rule that names nothing would silently never count or never
  // reset: a declaration error, caught before any page is made.
  s.ForEachBand([&](ReportBand& b) {
    for (const ReportControl& c : b.controls) {
      if (c.kind != ReportControl::Kind::Total) continue;
      const std::string& tally = c.total.tally;
      const std::string& reset = c.total.reset;
      if (!tally.empty() && !FindBreak(s.breaks, tally))
        throw std::invalid_argument("report: total counted on unknown break " + tally);
      if (!reset.empty() && reset != "page" && !FindBreak(s.breaks, reset))
        throw std::invalid_argument("report: total reset on unknown break " + reset);
    }
  });
  std::error_code ec;
  std::filesystem::path base = parent.empty() ? std::filesystem::temp_directory_path(ec)
                                              : std::filesystem::path(parent);
  if (ec) base = "/tmp";
  // mkdtemp replaces the six X's in place, so afterwards `pattern` holds the real path.
  std::string pattern = (base / "brulvek-report-XXXXXX").string();
  // mkdtemp makes the folder with mode 0700 under a name nobody could have guessed.
  if (!mkdtemp(pattern.data())) {
    // Set directly, not through Fail, which would keep the message of an earlier run.
    s.ok = false;
    s.error = "No se pudo crear la carpeta de las páginas en " + base.string() + ": " +
              std::strerror(errno);
    return false;
  }
  ::chmod(pattern.c_str(), 0700);
  s.folder = pattern;
  s.prepared.clear();
  s.open = true;
  s.ok = true;
  s.error.clear();
  s.totals.clear();
  // Collects the totals of the controls declared so far; one added after Open has no slot, so it
  // is not counted and shows 0.
  s.ForEachBand([&](ReportBand& b) {
    for (ReportControl& c : b.controls)
      if (c.kind == ReportControl::Kind::Total) s.totals.push_back(TotalSlot{&c, 0});
  });
  s.heldFooter.assign(s.breaks.size(), {});
  for (BreakState& b : s.breaks) b.last.clear();
  return true;
}

bool Report::IsOpen() const { return s_->open; }
bool Report::finished() const { return s_->finished; }

// The caller sets the bound variables to the new detail before the call. Printing after Finish
// returns false without recording an error.
bool Report::Print(const ReportBand& detail) {
  State& s = *s_;
  if (!s.open) {
    if (s.ok) s.Fail("El informe no está abierto");
    return false;
  }
  if (!s.ok || s.finished) return false;

  // Which groups start here.
  std::vector<std::vector<rt::Value>> now(s.breaks.size());
  for (std::size_t i = 0; i < s.breaks.size(); ++i)
    for (const rt::Binding& b : s.breaks[i].decl->on) now[i].push_back(b ? b->Get() : rt::Value{});
  // `first` is the outermost break that changed; the number of breaks means none did. At the very
  // first detail all groups start and there is none to end.
  std::size_t first = s.breaks.size();
  if (!s.anyDetail) {
    first = 0;
  } else {
    // A change in an outer break also restarts the inner ones. With breaks on region and customer,
    // a new region with the same customer gives 0, so both groups end and start again.
    for (std::size_t i = 0; i < s.breaks.size(); ++i)
      if (now[i] != s.breaks[i].last) {
        first = i;
        break;
      }
    if (first < s.breaks.size()) s.EndGroups(first);
  }
  if (!s.ok) return false;

  // The new groups' headers stay with the detail.
  int need = detail.place.height;
  for (std::size_t i = first; i < s.breaks.size(); ++i)
    if (s.breaks[i].decl->header) need += s.breaks[i].decl->header->place.height;
  s.Room(need);
  if (!s.ok) return false;
  for (std::size_t i = first; i < s.breaks.size(); ++i) {
    const ReportBreak& b = *s.breaks[i].decl;
    if (b.header) s.Flow(*b.header);
    if (!s.ok) return false;
    // Counted after the header is drawn, so a total in a break's own header does not yet include
    // the group that is starting.
    s.Tally(b.name);
    s.breaks[i].last = std::move(now[i]);
  }

  // Matters when the headers and the detail together exceed the body: the detail may then still
  // need a page of its own. Otherwise the room asked for above suffices.
  s.Room(detail.place.height);
  if (!s.ok) return false;
  // Comes after Room, so a detail pushed to a new page counts in that page's totals, and before
  // Flow, so a running total in the detail includes the detail itself.
  s.Tally({});
  s.Flow(detail);
  if (!s.ok) return false;
  s.anyDetail = true;

  // Done last, while the variables still belong to this detail; the next Print is called with them
  // already changed.
  for (std::size_t i = 0; i < s.breaks.size(); ++i)
    State::Hold(s.breaks[i].decl->footer, s.heldFooter[i], s);
  State::Hold(s.footer.get(), s.heldPageFooter, s);
  return true;
}

// Prints the first detail band of that name. An unknown name counts as a failure of the report, so
// later prints are refused too.
bool Report::Print(std::string_view detailName) {
  for (const ReportBand& b : s_->details)
    if (b.name == detailName) return Print(b);
  s_->Fail("El informe no tiene la banda " + std::string(detailName));
  return false;
}

// With no detail printed there is no page and the result is still true. Calling it again after
// success returns true and writes nothing more.
bool Report::Finish() {
  State& s = *s_;
  if (!s.open || !s.ok) return false;
  if (s.finished) return true;
  if (s.anyDetail) {
    s.EndGroups(0);
    if (s.ok) s.EndPage();
  }
  s.finished = true;
  return s.ok;
}

// Returns the first match in the order page header, page footer, details, group bands, or null. An
// empty name matches nothing, since unnamed controls carry one. Make changes through the pointer
// before printing again, because printing fills the cache anew.
ReportControl* Report::Find(std::string_view name) {
  // The caller may change the control's font or picture through the pointer.
  s_->prepared.clear();
  ReportControl* found = nullptr;
  s_->ForEachBand([&](ReportBand& b) {
    for (ReportControl& c : b.controls)
      if (!found && !name.empty() && c.name == name) found = &c;
  });
  return found;
}

void Report::SetText(std::string_view name, std::string text) {
  if (ReportControl* c = Find(name)) {
    c->text = std::move(text);
    // A bound control becomes a fixed text and drops its binding; otherwise TextOf would go on
    // showing the variable and ignore the new text.
    if (c->kind == ReportControl::Kind::Value) {
      c->kind = ReportControl::Kind::Text;
      c->value.reset();
    }
  }
}

void Report::Hide(std::string_view name, bool hidden) {
  if (ReportControl* c = Find(name)) c->hidden = hidden;
}

const std::vector<std::string>& Report::PageFiles() const { return s_->pageFiles; }
// Counts the pages written so far; the one still being filled is not included.
int Report::pages() const { return static_cast<int>(s_->pageFiles.size()); }
const std::string& Report::folder() const { return s_->folder; }

// Removes the folder with everything in it, so paths from PageFiles are good only until this, the
// next Open or the destructor. `ok` and `error` are left alone, so a failure can still be read
// afterwards.
void Report::Discard() {
  State& s = *s_;
  if (!s.folder.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(s.folder, ignored);
  }
  s.folder.clear();
  s.open = false;
  s.finished = false;
  s.pageFiles.clear();
  s.page.clear();
  s.page.shrink_to_fit();
  s.pageOpen = false;
  s.anyDetail = false;
  for (TotalSlot& t : s.totals) t.value = 0;
  for (BreakState& b : s.breaks) b.last.clear();
}

bool Report::ok() const { return s_->ok; }
const std::string& Report::error() const { return s_->error; }

// Gives the running value at the time of the call: a total reset by a group or page is back to 0
// once that has ended. An unknown name also gives 0.
double Report::TotalValue(std::string_view name) const {
  for (const TotalSlot& t : s_->totals)
    if (t.control->name == name) return static_cast<double>(t.value);
  return 0;
}

}  // namespace abc
