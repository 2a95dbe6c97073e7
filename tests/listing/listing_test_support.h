// Shared pieces of the listing tests: a billing month of prescriptions with their medicine lines
// written straight into the data files, and the text of report pages read back from their SVG.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/files.h"
#include "dictionary/prescription_files.h"
#include "dictionary/records.h"
#include "platform/rt/codepage.h"

namespace listing_test {

struct LineRow {
  rt::ULONG troquel;
  double precioU;
  int cantidad;  // the line's price is precioU * cantidad
};

struct RxRow {
  rt::LONG control;
  rt::LONG number;
  int branch;
  const char* mes;
  const char* ano;
  std::int64_t importHundredths;  // IMPORT_TOTAL
  std::vector<LineRow> lines;
};

inline double PriceOf(const LineRow& l) { return l.precioU * l.cantidad; }

// The prescription record of `s`.
inline dictionary::PrescriptionRecord Prescription(const RxRow& s) {
  dictionary::PrescriptionRecord p =
      dictionary_test::PrescriptionOf(s.control, s.number, static_cast<rt::BYTE>(s.branch), s.mes, s.ano);
  p.MATRI = 4500 + s.control;
  p.IMPORT_TOTAL.setHundredths(s.importHundredths);
  p.CANTIDAD_REMEDIOS = static_cast<rt::BYTE>(s.lines.size());
  p.FECHA_VENTA = "81240";
  return p;
}

inline dictionary::MedicineLineRecord Line(const RxRow& s, const LineRow& l) {
  dictionary::MedicineLineRecord m =
      dictionary_test::LineOf(s.control, s.number, static_cast<rt::BYTE>(s.branch), s.mes, s.ano, l.troquel);
  m.PRECIO_U = l.precioU;
  m.CANTIDAD = static_cast<rt::USHORT>(l.cantidad);
  m.PRECIO_PRODUCTO = PriceOf(l);
  return m;
}

// Writes the prescriptions (all but those in `withoutPrescription`, whose lines stand alone)
// into Cabecera and their lines into Detalle; lines go in in the order given.
inline void Write(const std::vector<RxRow>& rows, const std::vector<rt::LONG>& withoutPrescription = {}) {
  std::vector<dictionary_test::WrittenPrescription> written;
  for (const RxRow& s : rows) {
    auto& w = written.emplace_back();
    bool alone = false;
    for (rt::LONG c : withoutPrescription) alone = alone || c == s.control;
    if (!alone) w.prescription = Prescription(s);
    for (const LineRow& l : s.lines) w.lines.push_back(Line(s, l));
  }
  dictionary_test::WritePrescriptions(written);
}

// The texts of an SVG page in document order: the character data of every <text> element,
// its inner elements left out and the XML escapes undone.
inline std::vector<std::string> PageTexts(const std::string& svg) {
  auto unescape = [](const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i] != '&') {
        out += s[i];
        continue;
      }
      const std::size_t end = s.find(';', i);
      if (end == std::string::npos) {
        out += s[i];
        continue;
      }
      const std::string name = s.substr(i + 1, end - i - 1);
      if (name == "amp") out += '&';
      else if (name == "lt") out += '<';
      else if (name == "gt") out += '>';
      else if (name == "quot") out += '"';
      else if (name == "apos") out += '\'';
      else if (!name.empty() && name[0] == '#') {
        const unsigned long code = name.size() > 1 && (name[1] == 'x' || name[1] == 'X')
                                       ? std::stoul(name.substr(2), nullptr, 16)
                                       : std::stoul(name.substr(1));
        rt::AppendUtf8(out, static_cast<char32_t>(code));
      } else {
        out += s.substr(i, end - i + 1);
      }
      i = end;
    }
    return out;
  };
  std::vector<std::string> texts;
  std::size_t at = 0;
  while ((at = svg.find("<text", at)) != std::string::npos) {
    const char after = at + 5 < svg.size() ? svg[at + 5] : '\0';
    if (after != ' ' && after != '>' && after != '\n' && after != '\t') {
      at += 5;
      continue;
    }
    const std::size_t open = svg.find('>', at);
    const std::size_t close = svg.find("</text>", open);
    if (open == std::string::npos || close == std::string::npos) break;
    std::string inner = svg.substr(open + 1, close - open - 1);
    std::string plain;
    bool inTag = false;
    for (char c : inner) {
      if (c == '<') inTag = true;
      else if (c == '>') inTag = false;
      else if (!inTag) plain += c;
    }
    texts.push_back(unescape(plain));
    at = close + 7;
  }
  return texts;
}

}  // namespace listing_test
