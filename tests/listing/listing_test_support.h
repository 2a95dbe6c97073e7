// Shared pieces of the listing tests: a billing month of prescriptions with their medicine lines
// written straight into the data files, and the text of report pages read back from their SVG.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "dictionary/files.h"
#include "dictionary/records.h"
#include "platform/driver/file.h"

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
  dictionary::PrescriptionRecord p;
  p.CONTROL = s.control;
  p.N_RECETA = s.number;
  p.REGIO = static_cast<rt::BYTE>(s.branch);
  p.MES = s.mes;
  p.ANO = s.ano;
  p.AFILIADO = "A" + std::to_string(s.number);
  p.APELLIDO_Y_NOMBRE = "Paciente " + std::to_string(s.control);
  p.FARMACIA = 12;
  p.MATRI = 4500 + s.control;
  p.IMPORT_TOTAL.setHundredths(s.importHundredths);
  p.CANTIDAD_REMEDIOS = static_cast<rt::BYTE>(s.lines.size());
  p.FECHA_PRESCRIPCION = "81234";
  p.FECHA_VENTA = "81240";
  return p;
}

inline dictionary::MedicineLineRecord Line(const RxRow& s, const LineRow& l) {
  dictionary::MedicineLineRecord m;
  m.CONTROL = s.control;
  m.N_RECETA = s.number;
  m.REGIO = static_cast<rt::BYTE>(s.branch);
  m.MES = s.mes;
  m.ANO = s.ano;
  m.TROQUEL = l.troquel;
  m.NRO_REGISTRO = 1000 + l.troquel;
  m.COD_BARRA = 7790000000000.0 + l.troquel;
  m.NOMBRE_P = "Remedio " + std::to_string(l.troquel);
  m.PRECIO_U = l.precioU;
  m.CANTIDAD = static_cast<rt::USHORT>(l.cantidad);
  m.PRECIO_PRODUCTO = PriceOf(l);
  return m;
}

inline bool OpenOrCreate(driver::File& f) {
  if (f.Open()) return true;
  return f.errorCode() == driver::kFileNotFound && f.Create() && f.Open();
}

// Writes the prescriptions (all but those in `withoutPrescription`, whose lines stand alone)
// into Cabecera and their lines into Detalle; lines go in in the order given.
inline void Write(const std::vector<RxRow>& rows, const std::vector<rt::LONG>& withoutPrescription = {}) {
  dictionary::PrescriptionRecord p;
  dictionary::MedicineLineRecord m;
  driver::File hf(dictionary::CabeceraDecl(), &p);
  driver::File lf(dictionary::DetalleDecl(), &m);
  ASSERT_TRUE(OpenOrCreate(hf)) << hf.fileErrorText();
  ASSERT_TRUE(OpenOrCreate(lf)) << lf.fileErrorText();
  hf.Stream();
  for (const RxRow& s : rows) {
    bool alone = false;
    for (rt::LONG c : withoutPrescription) alone = alone || c == s.control;
    if (!alone) {
      p = Prescription(s);
      ASSERT_TRUE(hf.Add()) << hf.fileErrorText();
    }
    for (const LineRow& l : s.lines) {
      m = Line(s, l);
      ASSERT_TRUE(lf.Add()) << lf.fileErrorText();
    }
  }
  hf.Flush();
  hf.Close();
  lf.Close();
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
        if (code < 0x80) {
          out += static_cast<char>(code);
        } else if (code < 0x800) {
          out += static_cast<char>(0xC0 | (code >> 6));
          out += static_cast<char>(0x80 | (code & 0x3F));
        } else {
          out += static_cast<char>(0xE0 | (code >> 12));
          out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (code & 0x3F));
        }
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
