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
#include "dictionary/prescription_files.h"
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
  dictionary::PrescriptionRecord p = dictionary_test::PrescriptionOf(s.control, s.number, 3, s.mes, s.ano);
  p.MATRI = 4567.0 + s.control;
  p.IMPORT_TOTAL.setHundredths(12345 + s.control);
  p.CANTIDAD_REMEDIOS = static_cast<rt::BYTE>(s.lines.size());
  p.HORA_FAC = "10:11";
  return p;
}

inline dictionary::MedicineLineRecord Line(const RxRow& s, const LineRow& l) {
  dictionary::MedicineLineRecord m =
      dictionary_test::LineOf(s.control, s.number, 3, l.mes ? l.mes : s.mes, s.ano, l.troquel);
  m.PRECIO_U = 10.5;
  m.CANTIDAD = 2;
  m.PRECIO_PRODUCTO = 21.0;
  m.AC_BRULVEK.setHundredths(150);
  return m;
}

// Writes the prescriptions into `headers` and their lines into `lines`, in one batch.
inline void Write(const std::vector<RxRow>& rows, FileId headers = FileId::Cabecera,
                  FileId lines = FileId::Detalle) {
  std::vector<dictionary_test::WrittenPrescription> written;
  for (const RxRow& s : rows) {
    auto& w = written.emplace_back();
    w.prescription = Prescription(s);
    for (const LineRow& l : s.lines) w.lines.push_back(Line(s, l));
  }
  dictionary_test::WritePrescriptions(written, headers, lines);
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
