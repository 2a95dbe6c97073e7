/*
 * Runs the export dialog: it turns the parameter rows into starting choices, lets the user change
 * them, and hands the result to a writer or the printer. Exportar trims copies of the column
 * texts, then KitWindow declares its controls and loops over events until the window is closed or
 * Export succeeds. The handlers share a few fields: order_ holds the columns to write, sort_ the
 * sort keys, file_ the output path. Export reads them all, sorts the caller's rows and only then
 * writes.
 */
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/exportkit/exportkit.h"
#include "platform/exportkit/writers.h"
#include "platform/rt/messagebox.h"
#include "platform/rt/text.h"
#include "platform/rt/window.h"

namespace exportkit {

namespace {

constexpr const char* kCaption = "Exportar";

enum class Output { Excel, Word, Printer };

struct OutputInfo {
  Output output;
  const char* word;    // as the parameters name it
  const char* row;     // as the window lists it
  const char* suffix;  // of its file, "" for none
  const char* filter;
};
// The order here is the order of the output list, and the first entry kept is the one highlighted
// at the start.
constexpr OutputInfo kOutputs[] = {
    {Output::Excel, "EXCEL", "Excel (.xlsx)", "xlsx", "Libro de Excel (*.xlsx)"},
    {Output::Word, "WORD", "Word (.docx)", "docx", "Documento de Word (*.docx)"},
    {Output::Printer, "PRT", "Impresora", "", ""},
};

// Row numbers start at 1, and a row outside the queue reads as empty, so callers need no check of
// their own. Blanks go from both ends, zero bytes from the end only.
std::string Parameter(const std::vector<ParameterRow>& p, std::size_t row) {
  if (row < 1 || row > p.size()) return {};
  std::string s = p[row - 1].FIELDPAR;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  return s.substr(b);
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The columns offered: those named by the first parameter row, in its order; all of them when
// it names none that exists.
std::vector<ColumnRow> Offered(const std::vector<ColumnRow>& columns, const std::string& fields) {
  // A list of "3,1,3,x" gives columns 3 and 1: the repeated 3 is already in out, and x has no
  // digits for strtol to read.
  std::vector<ColumnRow> out;
  std::size_t i = 0;
  while (i < fields.size()) {
    std::size_t j = fields.find(',', i);
    if (j == std::string::npos) j = fields.size();
    const std::string item = fields.substr(i, j - i);
    i = j + 1;
    char* end = nullptr;
    const long id = std::strtol(item.c_str(), &end, 10);
    if (item.empty() || end == item.c_str()) continue;
    for (const ColumnRow& c : columns)
      if (c.ID == id && std::none_of(out.begin(), out.end(), [&](const ColumnRow& o) { return o.ID == id; }))
        out.push_back(c);
  }
  return out.empty() ? columns : out;
}

std::string WithSuffix(const std::string& path, const char* suffix) {
  if (path.empty() || !*suffix) return path;
  std::filesystem::path p(path);
  const std::string ext = rt::LowerAscii(p.extension().string());
  // Only a missing suffix or one of the kit's own is replaced: lista and lista.docx both become
  // lista.xlsx for Excel, while lista.v2 stays as it is.
  if (ext == ".xlsx" || ext == ".docx" || ext.empty()) p.replace_extension(suffix);
  return p.string();
}

// A private folder for the printed list's pages, removed with the object.
class PageFolder {
 public:
  // On failure path_ stays empty, which is how the caller learns that there is no folder and how
  // the destructor knows to remove nothing. mkdtemp fills in the X characters within pattern
  // itself.
  PageFolder() {
    std::error_code ec;
    std::string pattern = (std::filesystem::temp_directory_path(ec) / "brulvek-lista-XXXXXX").string();
    if (ec) return;
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  ~PageFolder() {
    if (path_.empty()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// State and handlers of the dialog. order_ holds indexes into offered_, while sort_ holds column
// IDs, so a handler that touches both must convert between them.
class KitWindow {
 public:
  KitWindow(std::vector<ColumnRow>& columns, RowQueue& rows, std::vector<ParameterRow>& parameters,
            rt::SHORT landscape, std::string title)
      : rows_(rows), landscape_(landscape != 0), title_(std::move(title)), w_(rt::WindowKind::Dialog, "Exportar", kCaption) {
    offered_ = Offered(columns, Parameter(parameters, 1));
    const std::string outputs = Upper(Parameter(parameters, 8));
    for (const OutputInfo& o : kOutputs)
      if (outputs.find(o.word) != std::string::npos) outputs_.push_back(o);
    // Outputs must never be empty: front() below and the clamp in Chosen rely on it.
    if (outputs_.empty()) outputs_.assign(std::begin(kOutputs), std::end(kOutputs));
    open_ = Parameter(parameters, 5) == "1" ? 1 : 0;
    const int first = std::atoi(Parameter(parameters, 11).c_str());
    // Text that is no number reads as 0, so it falls back to row 2 just as zero and negative
    // values do.
    firstRow_ = first > 0 ? first : 2;
    const std::string folder = Parameter(parameters, 4), name = Parameter(parameters, 6);
    // The suffix comes from the first output, so outputs_ has to be filled before this. confirmed_
    // stays empty, so a proposed name that already exists is still asked about.
    if (!name.empty()) file_ = WithSuffix((std::filesystem::path(folder) / name).string(), outputs_.front().suffix);
    else if (!folder.empty()) folder_ = folder;
    // Sized once and for all here: Declare binds a check box to each element, and a later resize
    // could move them.
    ticked_.assign(offered_.size(), 1);
    for (std::size_t i = 0; i < offered_.size(); ++i) order_.push_back(i);
  }

  void Run() {
    Declare();
    w_.Open();
    // These three fill the lists, the sort text and the disabled states, and need the control
    // numbers that Declare stored.
    ShowOrder();
    ShowSort();
    ShowOutput();
    rt::Event e;
    while (w_.Accept(e)) {
      if (e.control == 0 && (e.kind == rt::EventKind::CloseWindow || e.kind == rt::EventKind::CloseDown)) break;
      if (e.kind == rt::EventKind::NewSelection && e.control == outputList_) {
        ShowOutput();
        continue;
      }
      if (e.kind != rt::EventKind::Accepted) continue;
      if (e.control == close_) break;
      if (e.control == up_ || e.control == down_) Move(e.control == up_ ? -1 : 1);
      else if (e.control == sortAsc_ || e.control == sortDesc_) AddSort(e.control == sortDesc_);
      else if (e.control == sortClear_) {
        sort_.clear();
        ShowSort();
      } else if (e.control == browse_) Browse();
      else if (e.control == export_) {
        // A false result means a failure or a cancelled step, and the window stays open with its
        // choices intact.
        if (Export()) break;
      } else {
        for (std::size_t i = 0; i < checks_.size(); ++i)
          if (e.control == checks_[i]) Ticked(i);
      }
    }
    w_.Close();
  }

 private:
  void Declare() {
    const int n = static_cast<int>(offered_.size());
    const int listTop = 30;
    const int checksBottom = listTop + n * 11;
    // The lower half starts below the taller side. With 3 columns the checks end at 63, so y0 is
    // 156; with 20 they end at 250 and y0 is 256.
    const int y0 = std::max(checksBottom, 150) + 6;
    w_.SetWindowRect({0, 0, 336, y0 + 106});
    w_.StringControl("?KIT:TITULO", title_).At({8, 6, 320, 10}).Font(rt::Font{"", 10, true, false});
    w_.Group("?KIT:COLUMNAS", "Columnas a exportar").Boxed().At({6, 18, 150, checksBottom - 10});
    for (int i = 0; i < n; ++i)
      checks_.push_back(w_.Check("?KIT:COL" + std::to_string(i + 1), offered_[static_cast<std::size_t>(i)].NOMBRE,
                                 rt::Bind(ticked_[static_cast<std::size_t>(i)]))
                            .CheckValues(rt::Value::Number(1), rt::Value::Number(0))
                            .At({12, listTop + i * 11, 140, 10}));
    w_.Prompt("?KIT:ORDEN:PROMPT", "Orden de las columnas:").At({164, 20, 110, 10});
    orderList_ = w_.List("?KIT:ORDEN").At({164, listTop, 110, 100});
    w_.SetColumns(orderList_, {rt::ListColumn{"Columna", "@s100", 100}});
    up_ = w_.Button("?KIT:SUBIR", "&Subir").At({278, listTop, 52, 14});
    down_ = w_.Button("?KIT:BAJAR", "&Bajar").At({278, listTop + 16, 52, 14});
    sortAsc_ = w_.Button("?KIT:SORTASC", "Orden &asc.").Tip("Ordenar las filas por esta columna, de menor a mayor")
                   .At({278, listTop + 40, 52, 14});
    sortDesc_ = w_.Button("?KIT:SORTDESC", "Orden &desc.").Tip("Ordenar las filas por esta columna, de mayor a menor")
                    .At({278, listTop + 56, 52, 14});
    sortClear_ = w_.Button("?KIT:SORTCLEAR", "Si&n orden").At({278, listTop + 72, 52, 14});
    sortText_ = w_.StringControl("?KIT:SORTTEXT", "").At({164, listTop + 104, 166, 20});

    w_.Prompt("?KIT:SALIDA:PROMPT", "Salida:").At({8, y0 + 2, 40, 10});
    outputList_ = w_.List("?KIT:SALIDA").At({52, y0, 110, 46});
    w_.SetColumns(outputList_, {rt::ListColumn{"Salida", "@s30", 100}});
    w_.Prompt("?KIT:ARCHIVO:PROMPT", "Archivo:").At({8, y0 + 54, 40, 10});
    fileEntry_ = w_.Entry("?KIT:ARCHIVO", "@s1024", rt::Bind(file_)).At({52, y0 + 52, 222, 12});
    browse_ = w_.Button("?KIT:EXAMINAR", "E&xaminar...").At({278, y0 + 51, 52, 14});
    openCheck_ = w_.Check("?KIT:ABRIR", "Abrir el archivo al terminar", rt::Bind(open_))
                     .CheckValues(rt::Value::Number(1), rt::Value::Number(0))
                     .At({52, y0 + 68, 200, 10});
    export_ = w_.Button("?KIT:EXPORTAR", "&Exportar").Default().At({216, y0 + 86, 54, 16});
    close_ = w_.Button("?KIT:CERRAR", "&Cerrar").At({276, y0 + 86, 54, 16});

    std::vector<rt::ListRow> rows;
    for (const OutputInfo& o : outputs_) rows.push_back(rt::ListRow{{o.row}});
    w_.SetRows(outputList_, rows);
    w_.SetSelectedRow(outputList_, 1);
    w_.SetFirstField(checks_.empty() ? outputList_ : checks_.front());
  }

  const OutputInfo& Chosen() const {
    const int row = w_.Control(outputList_).selectedRow;
    // The list counts rows from 1. The clamp makes no selection (0) mean the first output, so the
    // index is valid.
    return outputs_[static_cast<std::size_t>(std::clamp(row, 1, static_cast<int>(outputs_.size())) - 1)];
  }

  void ShowOrder(int highlight = 0) {
    std::vector<rt::ListRow> rows;
    for (std::size_t i : order_) rows.push_back(rt::ListRow{{offered_[i].NOMBRE}});
    const int count = static_cast<int>(rows.size());
    w_.SetRows(orderList_, std::move(rows));
    const int keep = highlight > 0 ? highlight : w_.Control(orderList_).selectedRow;
    // An empty list is handled apart because std::clamp needs its low bound not to exceed its high
    // one.
    w_.SetSelectedRow(orderList_, count == 0 ? 0 : std::clamp(keep, 1, count));
  }

  void ShowSort() {
    std::string text;
    for (const SortKey& k : sort_) {
      for (const ColumnRow& c : offered_)
        if (c.ID == k.field) {
          if (!text.empty()) text += ", ";
          text += c.NOMBRE + (k.descending ? " (desc.)" : " (asc.)");
        }
    }
    w_.SetText(sortText_, text.empty() ? "Sin orden: las filas van como están en la lista" : "Ordenar por: " + text);
  }

  void ShowOutput() {
    const OutputInfo& o = Chosen();
    const bool toFile = *o.suffix != '\0';
    // Fetches what was typed into file_ first, or the suffix change would work on the old path.
    w_.Update(fileEntry_);
    if (toFile && !file_.empty()) {
      const std::string changed = WithSuffix(file_, o.suffix);
      if (changed != file_) {
        file_ = changed;
        // The dialog's consent was for the old name, so Export has to ask again if the new one
        // exists.
        confirmed_.clear();
      }
    }
    w_.SetDisabled(fileEntry_, !toFile);
    w_.SetDisabled(browse_, !toFile);
    w_.SetDisabled(openCheck_, !toFile);
    w_.Display();
  }

  // The highlighted column of the order list, as an index into offered_; npos when none.
  std::size_t Highlighted() const {
    const int row = w_.Control(orderList_).selectedRow;
    if (row < 1 || row > static_cast<int>(order_.size())) return std::string::npos;
    return order_[static_cast<std::size_t>(row - 1)];
  }

  void Ticked(std::size_t i) {
    const auto at = std::find(order_.begin(), order_.end(), i);
    // A column ticked again goes to the end of the order, not back to its old place.
    if (ticked_[i] && at == order_.end()) order_.push_back(i);
    if (!ticked_[i] && at != order_.end()) {
      order_.erase(at);
      const int id = offered_[i].ID;
      // A column that is not written cannot stay a sort key, since the order list no longer offers
      // a way to change it.
      sort_.erase(std::remove_if(sort_.begin(), sort_.end(), [&](const SortKey& k) { return k.field == id; }), sort_.end());
      ShowSort();
    }
    ShowOrder();
  }

  void Move(int by) {
    const int row = w_.Control(orderList_).selectedRow;
    const int to = row + by;
    // Stops at both ends of the list and when nothing is highlighted. From row 3, moving up swaps
    // entries 2 and 1 of order_ and highlights row 2.
    if (row < 1 || to < 1 || to > static_cast<int>(order_.size())) return;
    std::swap(order_[static_cast<std::size_t>(row - 1)], order_[static_cast<std::size_t>(to - 1)]);
    ShowOrder(to);
  }

  void AddSort(bool descending) {
    const std::size_t i = Highlighted();
    if (i == std::string::npos) return;
    const int id = offered_[i].ID;
    auto at = std::find_if(sort_.begin(), sort_.end(), [&](const SortKey& k) { return k.field == id; });
    // A column already in the sort keeps its rank among the keys and only changes direction.
    if (at != sort_.end()) at->descending = descending;
    else sort_.push_back(SortKey{id, descending});
    ShowSort();
  }

  void Browse() {
    w_.Update(fileEntry_);
    const OutputInfo& o = Chosen();
    // The dialog starts from the current file, else from the parameters' folder, which is kept
    // only when no name was proposed.
    const std::string start = !file_.empty() ? file_ : folder_;
    const auto chosen = rt::ChooseSaveFile("Guardar como", start, {rt::FileFilter{o.filter, std::string("*.") + o.suffix}},
                                           o.suffix);
    if (!chosen) return;
    file_ = WithSuffix(*chosen, o.suffix);
    // Copied after the suffix is settled, so that the comparison in Export sees equal strings
    // until the path changes.
    confirmed_ = file_;
    w_.Display(fileEntry_);
  }

  // Writes the chosen output; true when done (the window closes).
  bool Export() {
    // Brings the entry and check boxes into their bound fields before any of them is read.
    w_.Update();
    std::vector<ColumnRow> chosen;
    for (std::size_t i : order_) chosen.push_back(offered_[i]);
    if (chosen.empty()) {
      rt::Message("Marque al menos una columna para exportar.", kCaption, rt::Icon::Exclamation);
      return false;
    }
    const OutputInfo& o = Chosen();
    std::filesystem::path target;
    if (o.output != Output::Printer) {
      if (file_.empty()) Browse();
      // Still empty after Browse means the user cancelled the dialog, so there is nothing to
      // report.
      if (file_.empty()) return false;
      // The user may have typed a name without a suffix. If this changes the name, it no longer
      // equals confirmed_ and the question below applies.
      file_ = WithSuffix(file_, o.suffix);
      w_.Display(fileEntry_);
      std::error_code ec;
      target = std::filesystem::absolute(file_, ec);
      if (ec) target = file_;
      // No is the default button. A Yes is not stored in confirmed_, so pressing Export again
      // after a failure asks once more.
      if (file_ != confirmed_ && std::filesystem::exists(target, ec) &&
          rt::Message("El archivo " + target.string() + " ya existe.|¿Desea reemplazarlo?", kCaption,
                      rt::Icon::Question, rt::Button::Yes | rt::Button::No, rt::Button::No) != rt::Button::Yes)
        return false;
    }

    std::vector<ColumnFormat> formats;
    for (const ColumnRow& c : offered_) {
      if (c.ID < 0) continue;
      // The table is indexed by column ID, not by position: IDs 2 and 5 give six slots, with the
      // unused ones left at their defaults. It covers every offered column with a valid ID, as
      // sort keys name columns by ID.
      if (formats.size() <= static_cast<std::size_t>(c.ID)) formats.resize(static_cast<std::size_t>(c.ID) + 1);
      formats[static_cast<std::size_t>(c.ID)] = ColumnFormat::Of(c.PICT);
    }
    // Has to come before the Sheet is written, since the writers take the rows in the queue's
    // order.
    SortRows(rows_, sort_, formats);

    Sheet sheet{title_, chosen, &rows_};
    std::string error;
    w_.SetCursor(rt::Cursor::Wait);
    w_.Display();
    switch (o.output) {
      case Output::Excel: error = WriteXlsx(sheet, target, firstRow_); break;
      case Output::Word: error = WriteDocx(sheet, target, LayoutOf(sheet, landscape_).landscape); break;
      case Output::Printer: {
        // Lives until the end of this case, so the page files still exist while PrintPages uses
        // them and are removed on each way out.
        PageFolder folder;
        if (folder.path().empty()) {
          error = "No se pudo preparar la impresión: no hay carpeta temporal";
          break;
        }
        const std::vector<std::string> pages = WritePrintPages(sheet, folder.path(), landscape_, error);
        // Restored before the printer dialog appears; the early return below would also skip the
        // reset after the switch.
        w_.SetCursor(rt::Cursor::Normal);
        // An error from the page writer skips printing and is shown by the common message further
        // down.
        if (error.empty() && !rt::PrintPages(title_.empty() ? kCaption : title_, pages, true)) {
          // Cancelled in the printer dialog (or the printer failed): the user may try again.
          return false;
        }
        break;
      }
    }
    w_.SetCursor(rt::Cursor::Normal);
    if (!error.empty()) {
      rt::Message(error, kCaption, rt::Icon::Exclamation);
      return false;
    }
    // A printed list has no file, so the open choice is ignored for it even if the box was ticked
    // earlier.
    if (o.output != Output::Printer && open_) rt::OpenDocument(target.string());
    return true;
  }

  RowQueue& rows_;
  bool landscape_;
  std::string title_;
  std::vector<ColumnRow> offered_;
  std::vector<OutputInfo> outputs_;
  std::vector<rt::BYTE> ticked_;
  std::vector<std::size_t> order_;  // ticked columns (indexes into offered_), in writing order
  std::vector<SortKey> sort_;
  std::string file_;
  std::string folder_;
  std::string confirmed_;  // the file the save dialog already asked to replace
  rt::BYTE open_ = 0;
  int firstRow_ = 2;

  // Declared after the fields bound to its controls, so it is destroyed before them.
  rt::Window w_;
  std::vector<int> checks_;
  int orderList_ = 0, up_ = 0, down_ = 0, sortAsc_ = 0, sortDesc_ = 0, sortClear_ = 0, sortText_ = 0;
  int outputList_ = 0, fileEntry_ = 0, browse_ = 0, openCheck_ = 0, export_ = 0, close_ = 0;
};

}  // namespace

void Exportar(std::vector<ColumnRow>& columns, RowQueue& rows, std::vector<ParameterRow>& parameters,
              rt::SHORT landscape, std::string title, ExportGroup& /*group: the caller's, passed through*/) {
  // Texts may come blank-padded as fixed-size fields hold them; the blanks are no part of them.
  auto trimmed = [](std::string s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
    return s;
  };
  // Works on a copy, so that trimming does not alter the caller's column queue.
  std::vector<ColumnRow> offered = columns;
  for (ColumnRow& c : offered) {
    c.NOMBRE = trimmed(std::move(c.NOMBRE));
    c.PICT = trimmed(std::move(c.PICT));
  }
  KitWindow kit(offered, rows, parameters, landscape, trimmed(std::move(title)));
  kit.Run();
}

void Exportar(std::vector<ColumnRow>& columns, std::vector<abc::BrowseRow>& rows, std::vector<ParameterRow>& parameters,
              rt::SHORT landscape, std::string title, ExportGroup& group) {
  // The adapter only points at the caller's rows, so a sort reaches them directly; it lasts as
  // long as the window does.
  BrowseRowQueue queue(rows);
  Exportar(columns, queue, parameters, landscape, std::move(title), group);
}

}  // namespace exportkit
