// What the export kit's tests share: a prescription-like column queue and row queue, and the
// workbook and document read back as a spreadsheet or word processor would see them.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <stdexcept>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/abc/browsemanager.h"
#include "platform/exportkit/exportkit.h"
#include "platform/rt/daynum.h"
#include "platform/rt/value.h"
#include "platform/exportkit/ooxml_reader.h"

namespace kittest {

using exportkit::ColumnRow;
using rt::Value;

// The twelve columns of the prescription list as the program offers them.
inline std::vector<ColumnRow> PrescriptionColumns() {
  return {
      {1, "Mes Fac.", 13, "@s2", 0},           {2, "Año Fac.", 12, "@s4", 0},
      {3, "Nº Receta", 28, "@n-14", 0},        {4, "Suc.", 10, "@n3", 0},
      {5, "Categ.", 14, "@s2", 0},             {6, "Mat.RP", 20, "@n10.2", 0},
      {7, "Diagnostico", 40, "@s50", 0},       {8, "Diagnostico2", 40, "@s50", 0},
      {9, "Import Facturado", 32, "@n$-10.2", 0}, {10, "Fecha Prescripción", 33, "@d6", 0},
      {11, "Fecha Venta", 24, "@d6", 0},       {12, "Cant. Remedios", 34, "@n3", 0},
  };
}

struct Prescription {
  std::string mes, ano;
  double receta;
  double suc;
  std::string categ;
  double matri;
  std::string diag, diag2;  // Windows-1252
  double importe;
  int prescribed, sold;     // day numbers (0: none)
  double remedios;
};

// A browse row as the list holds it: record texts in Windows-1252 with their blanks, dates as
// digits in a text field, then the fields the list keeps but does not show.
inline abc::BrowseRow RowOf(const Prescription& p) {
  auto digits = [](int day) { return day == 0 ? std::string(20, ' ') : std::to_string(day) + std::string(15, ' '); };
  abc::BrowseRow r;
  r.values = {Value::Text(p.mes + " "), Value::Text(p.ano), Value::Number(p.receta), Value::Number(p.suc),
              Value::Text(p.categ), Value::Number(p.matri), Value::Text(p.diag), Value::Text(p.diag2),
              Value::Number(p.importe), Value::Text(digits(p.prescribed)), Value::Text(digits(p.sold)),
              Value::Number(p.remedios), Value::Number(1), Value::Text("AF1"), Value::Text(""), Value::Number(1),
              Value::Text("P1")};
  return r;
}

inline std::vector<abc::BrowseRow> SampleRows() {
  const int d1 = rt::DayNumber(15, 3, 2024), d2 = rt::DayNumber(2, 1, 2025), d3 = rt::DayNumber(31, 12, 1999);
  return {
      RowOf({"3", "2024", 1001, 1, "AB", 1234.5, "Gripe con fiebre", "", 150.25, d1, d1, 2}),
      RowOf({"3", "2024", 1002, 2, "CD", 99.0, "=SUM(A1:A2)", "+1 y \xf1" "and\xfa", 123456789.12, d2, d3, 1}),
      RowOf({"4", "2024", 998, 1, "ab", 0, "<dolor> & \"tos\"", "-", -5.5, d3, 0, 3}),
  };
}

// The value of a cell of a sheet read back.
struct SheetCell {
  enum class Type { Number, String, Formula, Other };
  Type type = Type::Other;
  double number = 0;
  std::string text;
  std::string format;  // the number format's code ("General" when none)
};

// A worksheet read back: cells by (row, column), both 1-based, and the column widths.
struct SheetRead {
  std::map<std::pair<int, int>, SheetCell> cells;
  std::map<int, double> widths;
  int lastRow = 0;
  const SheetCell* At(int row, int col) const {
    auto it = cells.find({row, col});
    return it == cells.end() ? nullptr : &it->second;
  }
};

inline std::pair<int, int> CellRef(const std::string& ref) {
  int col = 0;
  std::size_t i = 0;
  while (i < ref.size() && ref[i] >= 'A' && ref[i] <= 'Z') col = col * 26 + (ref[i++] - 'A' + 1);
  return {std::atoi(ref.c_str() + i), col};
}

inline SheetRead ReadSheet(const std::string& path) {
  ooxml::Package pkg(path);
  SheetRead out;
  std::vector<std::string> shared;
  if (pkg.Has("xl/sharedStrings.xml")) {
    auto sst = pkg.Xml("xl/sharedStrings.xml");
    for (const auto* si : sst->All("si")) {
      std::string t;
      for (const auto* piece : si->Find("t")) t += piece->text;
      shared.push_back(t);
    }
  }
  std::map<int, std::string> codes = {{0, "General"}, {1, "0"}, {2, "0.00"}, {14, "m/d/yyyy"}, {49, "@"}};
  std::vector<int> xfFormat;
  auto styles = pkg.Xml("xl/styles.xml");
  if (const auto* nf = styles->First("numFmts"))
    for (const auto* f : nf->All("numFmt")) codes[std::atoi(f->Attr("numFmtId").c_str())] = f->Attr("formatCode");
  if (const auto* xfs = styles->First("cellXfs"))
    for (const auto* xf : xfs->All("xf")) xfFormat.push_back(std::atoi(xf->Attr("numFmtId").c_str()));

  auto sheet = pkg.Xml("xl/worksheets/sheet1.xml");
  if (const auto* cols = sheet->First("cols"))
    for (const auto* c : cols->All("col"))
      for (int k = std::atoi(c->Attr("min").c_str()); k <= std::atoi(c->Attr("max").c_str()); ++k)
        out.widths[k] = std::atof(c->Attr("width").c_str());
  for (const auto* row : sheet->First("sheetData")->All("row")) {
    out.lastRow = std::max(out.lastRow, std::atoi(row->Attr("r").c_str()));
    for (const auto* c : row->All("c")) {
      SheetCell cell;
      const int style = c->Attr("s").empty() ? 0 : std::atoi(c->Attr("s").c_str());
      const int fmt = style < static_cast<int>(xfFormat.size()) ? xfFormat[static_cast<std::size_t>(style)] : 0;
      cell.format = codes.count(fmt) ? codes[fmt] : "?" + std::to_string(fmt);
      const std::string t = c->Attr("t");
      const auto* v = c->First("v");
      if (c->First("f")) {
        cell.type = SheetCell::Type::Formula;
        cell.text = c->First("f")->text;
      } else if (t == "inlineStr") {
        cell.type = SheetCell::Type::String;
        for (const auto* piece : c->Find("t")) cell.text += piece->text;
      } else if (t == "s" && v) {
        cell.type = SheetCell::Type::String;
        cell.text = shared.at(static_cast<std::size_t>(std::atoi(v->text.c_str())));
      } else if (t == "str") {
        cell.type = SheetCell::Type::Formula;
        cell.text = v ? v->text : "";
      } else if ((t.empty() || t == "n") && v) {
        cell.type = SheetCell::Type::Number;
        cell.number = std::atof(v->text.c_str());
      }
      out.cells[CellRef(c->Attr("r"))] = cell;
    }
  }
  return out;
}

// A document read back: the paragraphs before the table, the table's rows of cell texts, and
// the page orientation.
struct DocumentRead {
  std::vector<std::string> paragraphs;  // outside the table
  std::vector<std::vector<std::string>> table;
  bool headingRepeats = false;
  bool landscape = false;
};

inline DocumentRead ReadDocument(const std::string& path) {
  ooxml::Package pkg(path);
  // The parts an office program needs to open it at all.
  auto types = pkg.Xml("[Content_Types].xml");
  auto rels = pkg.Xml("_rels/.rels");
  DocumentRead out;
  auto doc = pkg.Xml("word/document.xml");
  const auto* body = doc->First("w:body");
  if (!body) throw std::runtime_error("no w:body");
  for (const auto& child : body->children) {
    if (child->name == "w:p") out.paragraphs.push_back(child->AllText());
    if (child->name == "w:tbl") {
      for (const auto* tr : child->All("w:tr")) {
        if (const auto* pr = tr->First("w:trPr"); pr && pr->First("w:tblHeader")) out.headingRepeats = true;
        std::vector<std::string> cells;
        for (const auto* tc : tr->All("w:tc")) cells.push_back(tc->AllText());
        out.table.push_back(cells);
      }
    }
    if (child->name == "w:sectPr")
      if (const auto* size = child->First("w:pgSz"))
        out.landscape = size->Attr("w:orient") == "landscape" &&
                        std::atoi(size->Attr("w:w").c_str()) > std::atoi(size->Attr("w:h").c_str());
  }
  return out;
}

}  // namespace kittest
