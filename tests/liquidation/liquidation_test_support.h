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
  dictionary::PrescriptionRecord p;
  p.CONTROL = s.control;
  p.N_RECETA = s.number;
  p.REGIO = s.regio;
  p.MES = s.mes;
  p.ANO = s.ano;
  p.N_ORDEN = "ORD" + std::to_string(s.control);
  p.AFILIADO = "A" + std::to_string(s.number);
  p.APELLIDO_Y_NOMBRE = "Paciente " + std::to_string(s.control);
  p.FECHA_EMIS = "01/07/2024";
  p.OBSERV_EMIS = "Observación ñ";
  p.FARMACIA = 12;
  p.MATRI = 4567.25 + s.control;
  p.DIAGNOSTICO2 = "segundo";
  p.IMPORT_TOTAL.setHundredths(12345 + s.control);
  p.IMPORT_FACTURADO.setHundredths(-987);
  p.PORCENTAJE = 40;
  p.CANTIDAD_REMEDIOS = s.cantidad ? s.cantidad : static_cast<rt::BYTE>(s.lines.size());
  p.FECHA_PRESCRIPCION = "81234";
  p.DEBITO.setHundredths(5);
  p.OPERADOR_FAC = "op";
  p.HORA_FAC = "10:11";
  return p;
}

inline dictionary::MedicineLineRecord Line(const RxRow& s, const LineRow& l) {
  dictionary::MedicineLineRecord m;
  m.CONTROL = s.control;
  m.N_RECETA = s.number;
  m.REGIO = s.regio;
  m.MES = l.mes ? l.mes : s.mes;
  m.ANO = s.ano;
  m.TROQUEL = l.troquel;
  m.NRO_REGISTRO = 1000 + l.troquel;
  m.COD_BARRA = 7790000000000.0 + l.troquel;
  m.NOMBRE_P = "Remedio " + std::to_string(l.troquel);
  m.PRESENTACION = "x 30";
  m.PRECIO_U = 10.5;
  m.CANTIDAD = 2;
  m.PRECIO_PRODUCTO = 21.0;
  m.LABORATORIO = "Lab";
  m.AC_BRULVEK.setHundredths(150);
  return m;
}

inline bool OpenOrCreate(driver::File& f) {
  if (f.Open()) return true;
  return f.errorCode() == driver::kFileNotFound && f.Create() && f.Open();
}

// Writes the prescriptions into Cabecera and their lines into Detalle, in one batch.
inline void Write(const std::vector<RxRow>& rows) {
  dictionary::PrescriptionRecord p;
  dictionary::MedicineLineRecord m;
  driver::File hf(dictionary::CabeceraDecl(), &p);
  driver::File lf(dictionary::DetalleDecl(), &m);
  ASSERT_TRUE(OpenOrCreate(hf)) << hf.fileErrorText();
  ASSERT_TRUE(OpenOrCreate(lf)) << lf.fileErrorText();
  hf.Stream();
  for (const RxRow& s : rows) {
    p = Prescription(s);
    ASSERT_TRUE(hf.Add()) << hf.fileErrorText();
    for (const LineRow& l : s.lines) {
      m = Line(s, l);
      ASSERT_TRUE(lf.Add()) << lf.fileErrorText();
    }
  }
  hf.Flush();
  hf.Close();
  lf.Close();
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
