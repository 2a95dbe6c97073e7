// Shared pieces of the history tests: months of prescriptions with their lines written straight
// into the data files, and whole-file snapshots to compare field for field.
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

namespace history_test {

using dictionary::FileId;

struct LineRow {
  const char* mes;  // nullptr: the prescription's
  rt::ULONG troquel;
};

struct RxRow {
  rt::LONG control;
  rt::LONG number;
  const char* mes;
  const char* ano;
  std::vector<LineRow> lines;
};

inline dictionary::PrescriptionRecord Prescription(const RxRow& s) {
  dictionary::PrescriptionRecord p;
  p.CONTROL = s.control;
  p.N_RECETA = s.number;
  p.REGIO = 3;
  p.MES = s.mes;
  p.ANO = s.ano;
  p.AFILIADO = "A" + std::to_string(s.number);
  p.APELLIDO_Y_NOMBRE = "Paciente " + std::to_string(s.control);
  p.FARMACIA = 12;
  p.MATRI = 4567.0 + s.control;
  p.IMPORT_TOTAL.setHundredths(12345 + s.control);
  p.CANTIDAD_REMEDIOS = static_cast<rt::BYTE>(s.lines.size());
  p.FECHA_PRESCRIPCION = "81234";
  p.HORA_FAC = "10:11";
  return p;
}

inline dictionary::MedicineLineRecord Line(const RxRow& s, const LineRow& l) {
  dictionary::MedicineLineRecord m;
  m.CONTROL = s.control;
  m.N_RECETA = s.number;
  m.REGIO = 3;
  m.MES = l.mes ? l.mes : s.mes;
  m.ANO = s.ano;
  m.TROQUEL = l.troquel;
  m.NRO_REGISTRO = 1000 + l.troquel;
  m.COD_BARRA = 7790000000000.0 + l.troquel;
  m.NOMBRE_P = "Remedio " + std::to_string(l.troquel);
  m.PRECIO_U = 10.5;
  m.CANTIDAD = 2;
  m.PRECIO_PRODUCTO = 21.0;
  m.AC_BRULVEK.setHundredths(150);
  return m;
}

// Opens (creating when missing) the disk file of `id` on the calling thread.
inline bool OpenOrCreate(driver::File& f) {
  if (f.Open()) return true;
  return f.errorCode() == driver::kFileNotFound && f.Create() && f.Open();
}

// Writes the prescriptions into `headers` and their lines into `lines`, in one batch.
inline void Write(const std::vector<RxRow>& rows, FileId headers = FileId::Cabecera,
                  FileId lines = FileId::Detalle) {
  dictionary::PrescriptionRecord p;
  dictionary::MedicineLineRecord m;
  driver::File hf(dictionary::Decl(headers), &p);
  driver::File lf(dictionary::Decl(lines), &m);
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

// Every record of a file as its bytes, keyed by its identity (CONTROL for a prescription; the
// prescription number, branch and troquel for a line). A missing file is empty.
using Snapshot = std::map<std::tuple<long, long, long>, std::string>;

inline Snapshot Take(FileId id, bool checkIntegrity = true) {
  const driver::FileDecl& decl = dictionary::Decl(id);
  std::vector<unsigned char> buffer(decl.recordSize);
  driver::File f(decl, buffer.data());
  Snapshot out;
  if (!f.Open()) {
    EXPECT_EQ(f.errorCode(), driver::kFileNotFound) << f.fileErrorText();
    return out;
  }
  if (checkIntegrity) {
    EXPECT_TRUE(f.VerifyKeys()) << decl.diskName << ": " << f.fileErrorText();
  }
  while (f.Next()) {
    std::tuple<long, long, long> key;
    if (decl.recordSize == sizeof(dictionary::PrescriptionRecord)) {
      dictionary::PrescriptionRecord p;
      std::memcpy(&p, buffer.data(), sizeof p);
      key = {static_cast<long>(p.CONTROL), 0L, 0L};
    } else {
      dictionary::MedicineLineRecord m;
      std::memcpy(&m, buffer.data(), sizeof m);
      key = {static_cast<long>(m.N_RECETA), static_cast<long>(m.REGIO), static_cast<long>(m.TROQUEL)};
    }
    const bool fresh = out.emplace(key, std::string(buffer.begin(), buffer.end())).second;
    EXPECT_TRUE(fresh) << decl.diskName << " holds a record twice";
  }
  EXPECT_EQ(f.errorCode(), driver::kEndOfFile) << f.fileErrorText();
  f.Close();
  return out;
}

struct FourFiles {
  Snapshot cabecera, detalle, hcabecera, hdetalle;
  static FourFiles Take(bool checkIntegrity = true) {
    return {history_test::Take(FileId::Cabecera, checkIntegrity), history_test::Take(FileId::Detalle, checkIntegrity),
            history_test::Take(FileId::HISTORICO_CABECERA, checkIntegrity),
            history_test::Take(FileId::HISTORICO_DETALLE, checkIntegrity)};
  }
};

// The record's MES and ANO from its bytes.
inline bool OfMonth(const std::string& bytes, const char* mes, const char* ano) {
  auto trim = [](std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
  };
  if (bytes.size() == sizeof(dictionary::PrescriptionRecord)) {
    dictionary::PrescriptionRecord p;
    std::memcpy(&p, bytes.data(), sizeof p);
    return trim(p.MES.str()) == mes && trim(p.ANO.str()) == ano;
  }
  dictionary::MedicineLineRecord m;
  std::memcpy(&m, bytes.data(), sizeof m);
  return trim(m.MES.str()) == mes && trim(m.ANO.str()) == ano;
}

// Records of `s` that are (or are not) of the month.
inline Snapshot Filter(const Snapshot& s, const char* mes, const char* ano, bool ofMonth) {
  Snapshot out;
  for (const auto& [k, v] : s)
    if (OfMonth(v, mes, ano) == ofMonth) out.emplace(k, v);
  return out;
}

inline Snapshot Union(const Snapshot& a, const Snapshot& b) {
  Snapshot out = a;
  for (const auto& [k, v] : b) {
    const bool fresh = out.emplace(k, v).second;
    EXPECT_TRUE(fresh) << "a record stands in both files";
  }
  return out;
}

}  // namespace history_test
