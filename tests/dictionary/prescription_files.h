// Writing prescriptions and their medicine lines straight into the data files, for tests that
// need a month of them on disk before the program under test reads them. Each test folder makes
// its own records (the fields it looks at); the files are written here.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "dictionary/files.h"
#include "dictionary/records.h"
#include "platform/driver/file.h"

namespace dictionary_test {

// Opens the disk file of `f`, creating it when it is missing.
inline bool OpenOrCreate(driver::File& f) {
  if (f.Open()) return true;
  return f.errorCode() == driver::kFileNotFound && f.Create() && f.Open();
}

// A prescription of `control` (number `number`, branch `regio`, month `mes` of `ano`) with the
// fields every test gives one: member "A<number>" named "Paciente <control>", pharmacy 12,
// prescribed on day 81234. The rest is blank for the test to fill.
inline dictionary::PrescriptionRecord PrescriptionOf(rt::LONG control, rt::LONG number, rt::BYTE regio,
                                                     const char* mes, const char* ano) {
  dictionary::PrescriptionRecord p;
  p.CONTROL = control;
  p.N_RECETA = number;
  p.REGIO = regio;
  p.MES = mes;
  p.ANO = ano;
  p.AFILIADO = "A" + std::to_string(number);
  p.APELLIDO_Y_NOMBRE = "Paciente " + std::to_string(control);
  p.FARMACIA = 12;
  p.FECHA_PRESCRIPCION = "81234";
  return p;
}

// A medicine line of troquel `troquel` on that prescription, with the fields every test gives
// one: registry number 1000 + troquel, bar code 7790000000000 + troquel, named "Remedio
// <troquel>". The rest is blank for the test to fill.
inline dictionary::MedicineLineRecord LineOf(rt::LONG control, rt::LONG number, rt::BYTE regio, const char* mes,
                                             const char* ano, rt::ULONG troquel) {
  dictionary::MedicineLineRecord m;
  m.CONTROL = control;
  m.N_RECETA = number;
  m.REGIO = regio;
  m.MES = mes;
  m.ANO = ano;
  m.TROQUEL = troquel;
  m.NRO_REGISTRO = 1000 + troquel;
  m.COD_BARRA = 7790000000000.0 + troquel;
  m.NOMBRE_P = "Remedio " + std::to_string(troquel);
  return m;
}

// One prescription and its lines; without a prescription the lines stand alone.
struct WrittenPrescription {
  std::optional<dictionary::PrescriptionRecord> prescription;
  std::vector<dictionary::MedicineLineRecord> lines;
};

// Adds the prescriptions to `headers` and their lines, in the order given, to `lines`, the
// prescriptions in one batch. A failed write fails the test.
inline void WritePrescriptions(const std::vector<WrittenPrescription>& rows,
                               dictionary::FileId headers = dictionary::FileId::Cabecera,
                               dictionary::FileId lines = dictionary::FileId::Detalle) {
  dictionary::PrescriptionRecord p;
  dictionary::MedicineLineRecord m;
  driver::File hf(dictionary::Decl(headers), &p);
  driver::File lf(dictionary::Decl(lines), &m);
  ASSERT_TRUE(OpenOrCreate(hf)) << hf.fileErrorText();
  ASSERT_TRUE(OpenOrCreate(lf)) << lf.fileErrorText();
  hf.Stream();
  for (const WrittenPrescription& row : rows) {
    if (row.prescription) {
      p = *row.prescription;
      ASSERT_TRUE(hf.Add()) << hf.fileErrorText();
    }
    for (const dictionary::MedicineLineRecord& line : row.lines) {
      m = line;
      ASSERT_TRUE(lf.Add()) << lf.fileErrorText();
    }
  }
  hf.Flush();
  hf.Close();
  lf.Close();
}

}  // namespace dictionary_test
