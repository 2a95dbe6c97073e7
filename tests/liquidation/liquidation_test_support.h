// Shared pieces of the liquidation tests: prescriptions with their lines written straight into
// the working files, and the rows of the two liquidation files read back.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "dictionary/files.h"
#include "dictionary/prescription_files.h"
#include "dictionary/records.h"
#include "platform/driver/file.h"

namespace liquidation_test {

using dictionary::FileId;

struct LineRow {
  rt::ULONG troquel;
  const char* mes = nullptr;  // nullptr: the prescription's
};

struct RxRow {
  rt::LONG control;
  rt::LONG number;
  rt::BYTE regio;
  const char* mes;
  const char* ano;
  std::vector<LineRow> lines;
  rt::BYTE cantidad = 0;  // CANTIDAD_REMEDIOS; 0: the number of lines
};

inline dictionary::PrescriptionRecord Prescription(const RxRow& s) {
  dictionary::PrescriptionRecord p = dictionary_test::PrescriptionOf(s.control, s.number, s.regio, s.mes, s.ano);
  p.N_ORDEN = "ORD" + std::to_string(s.control);
  p.FECHA_EMIS = "01/07/2024";
  p.OBSERV_EMIS = "Observación ñ";
  p.MATRI = 4567.25 + s.control;
  p.DIAGNOSTICO2 = "segundo";
  p.IMPORT_TOTAL.setHundredths(12345 + s.control);
  p.IMPORT_FACTURADO.setHundredths(-987);
  p.PORCENTAJE = 40;
  p.CANTIDAD_REMEDIOS = s.cantidad ? s.cantidad : static_cast<rt::BYTE>(s.lines.size());
  p.DEBITO.setHundredths(5);
  p.OPERADOR_FAC = "op";
  p.HORA_FAC = "10:11";
  return p;
}

inline dictionary::MedicineLineRecord Line(const RxRow& s, const LineRow& l) {
  dictionary::MedicineLineRecord m =
      dictionary_test::LineOf(s.control, s.number, s.regio, l.mes ? l.mes : s.mes, s.ano, l.troquel);
  m.PRESENTACION = "x 30";
  m.PRECIO_U = 10.5;
  m.CANTIDAD = 2;
  m.PRECIO_PRODUCTO = 21.0;
  m.LABORATORIO = "Lab";
  m.AC_BRULVEK.setHundredths(150);
  return m;
}

// Writes the prescriptions into Cabecera and their lines into Detalle, in one batch.
inline void Write(const std::vector<RxRow>& rows) {
  std::vector<dictionary_test::WrittenPrescription> written;
  for (const RxRow& s : rows) {
    auto& w = written.emplace_back();
    w.prescription = Prescription(s);
    for (const LineRow& l : s.lines) w.lines.push_back(Line(s, l));
  }
  dictionary_test::WritePrescriptions(written);
}

// Every record of a file as its bytes, keyed by (number, branch, troquel) with the branch as
// the record holds it (a number in the working files, the text's digits in the liquidation).
// A missing file is empty; `present` tells which.
using Rows = std::map<std::tuple<long, std::string, long>, std::string>;

inline Rows Read(FileId id, bool* present = nullptr) {
  const driver::FileDecl& decl = dictionary::Decl(id);
  std::vector<unsigned char> buffer(decl.recordSize);
  driver::File f(decl, buffer.data());
  Rows out;
  if (present) *present = false;
  if (!f.Open(driver::Access::ReadOnly)) {
    EXPECT_EQ(f.errorCode(), driver::kFileNotFound) << f.fileErrorText();
    return out;
  }
  if (present) *present = true;
  EXPECT_TRUE(f.VerifyKeys()) << decl.diskName << ": " << f.fileErrorText();
  while (f.Next()) {
    const std::string bytes(buffer.begin(), buffer.end());
    std::tuple<long, std::string, long> key;
    switch (id) {
      case FileId::A_Cabecera: {
        dictionary::PrescriptionExportRecord r;
        std::memcpy(&r, bytes.data(), sizeof r);
        key = {static_cast<long>(r.N_RECETA), bytes.substr(4, 2), 0L};  // REGIO as stored
        break;
      }
      case FileId::A_DETALLE: {
        dictionary::MedicineLineExportRecord r;
        std::memcpy(&r, bytes.data(), sizeof r);
        key = {static_cast<long>(r.N_RECETA), bytes.substr(4, 2), static_cast<long>(r.TROQUEL)};
        break;
      }
      case FileId::Cabecera: {
        dictionary::PrescriptionRecord r;
        std::memcpy(&r, bytes.data(), sizeof r);
        key = {static_cast<long>(r.N_RECETA), std::to_string(r.REGIO), 0L};
        break;
      }
      default: {
        dictionary::MedicineLineRecord r;
        std::memcpy(&r, bytes.data(), sizeof r);
        key = {static_cast<long>(r.N_RECETA), std::to_string(r.REGIO), static_cast<long>(r.TROQUEL)};
        break;
      }
    }
    EXPECT_TRUE(out.emplace(key, bytes).second) << decl.diskName << " holds a record twice";
  }
  EXPECT_EQ(f.errorCode(), driver::kEndOfFile) << f.fileErrorText();
  return out;
}

// The liquidation's record a working record must give: the working record's bytes without
// CONTROL (its first 4 bytes), with the branch byte replaced by its two characters of text. The
// working and the liquidation records hold the same fields in the same order around these two.
inline std::string Expected(const std::string& working) {
  const unsigned char regio = static_cast<unsigned char>(working[8]);
  std::string text = std::to_string(regio);
  text.resize(2, ' ');
  return working.substr(4, 4) + text + working.substr(9);
}

// The rows of a working file that a liquidation file must hold: those of the month, each turned
// into its liquidation record and keyed as the liquidation file keys it.
inline Rows ExpectedRows(const Rows& working, const char* mes, const char* ano, bool lines) {
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  Rows out;
  for (const auto& [key, bytes] : working) {
    std::string recMes, recAno;
    if (lines) {
      dictionary::MedicineLineRecord r;
      std::memcpy(&r, bytes.data(), sizeof r);
      recMes = r.MES.str();
      recAno = r.ANO.str();
    } else {
      dictionary::PrescriptionRecord r;
      std::memcpy(&r, bytes.data(), sizeof r);
      recMes = r.MES.str();
      recAno = r.ANO.str();
    }
    if (trim(recMes) != mes || trim(recAno) != ano) continue;
    std::string regio = std::get<1>(key);
    regio.resize(2, ' ');
    out.emplace(std::make_tuple(std::get<0>(key), regio, std::get<2>(key)), Expected(bytes));
  }
  return out;
}

}  // namespace liquidation_test
