// Declarations of the seven data files: label, prefix, disk name, record size, fields and keys.
//
// The driver creates, checks and reads each disk file from these declarations; the file managers
// take their key registrations (description, auto-numbering) from them; filters and the binding
// layer name fields through them. The field tables are generated from the record structs of
// records.h, so offsets, sizes and types cannot drift from the buffers.
//
// Declarations are built once, on first use (thread-safe), and are never changed afterwards, so
// any thread may read them at any time.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "platform/driver/declaration.h"

namespace dictionary {

// The seven files, in the order of the dictionary.
enum class FileId {
  Cabecera,
  Detalle,
  HISTORICO_CABECERA,
  HISTORICO_DETALLE,
  A_Cabecera,
  A_DETALLE,
  datafarm,
};
inline constexpr std::size_t kFileCount = 7;
inline constexpr std::array<FileId, kFileCount> kAllFiles = {
    FileId::Cabecera,   FileId::Detalle,   FileId::HISTORICO_CABECERA, FileId::HISTORICO_DETALLE,
    FileId::A_Cabecera, FileId::A_DETALLE, FileId::datafarm};

const driver::FileDecl& Decl(FileId file);

const driver::FileDecl& CabeceraDecl();            // "expfarmacia2.tps", PrescriptionRecord
const driver::FileDecl& DetalleDecl();             // "Id_farmacia.TPS", MedicineLineRecord
const driver::FileDecl& HISTORICO_CABECERADecl();  // "HCABECERA2.tps", PrescriptionRecord
const driver::FileDecl& HISTORICO_DETALLEDecl();   // "HDETALLE.TPS", MedicineLineRecord
const driver::FileDecl& A_CabeceraDecl();          // "Aexpfarm2.tps", PrescriptionExportRecord
const driver::FileDecl& A_DETALLEDecl();           // "Aidfarma.TPS", MedicineLineExportRecord
const driver::FileDecl& datafarmDecl();            // "datafarm.TPS", PharmacyRecord

// Copying a record into a record of another file, field by field, each target field taking the
// source field of the same name (names compared without prefix and case).
//
// Conversion rules, per pair of fields:
// - same type and size: the bytes are copied unchanged, so a copy and its copy back give the
//   original record byte for byte (the moves between the working and the history files);
// - number into text: the number's decimal digits (a '-' when negative, a '.' and the needed
//   decimals when not whole), left-aligned and blank-padded: BYTE 7 into STRING(2) is "7 ";
// - text into number: the text read as a decimal number, blanks around it ignored, blank as 0;
// - number into number: the value, when the target type can hold it (DECIMAL rounds to hundredths;
//   integer types drop a fractional part);
// - text into text: the text without trailing blanks, when it fits.
// A value that the target field cannot hold (digits beyond the text's length, a number out of
// range, a text that is no number) is never truncated: that target field is cleared instead
// (blank or zero) and its number is reported in `refused`. Target fields without a source field
// of the same name are left as they are.
//
// Build a FieldCopy once per pair of declarations and apply it to every record; it refers to the
// two declarations, which must outlive it (those of this file live as long as the program). Any
// thread may apply a FieldCopy to buffers it owns.
class FieldCopy {
 public:
  FieldCopy(const driver::FileDecl& to, const driver::FileDecl& from);

  struct Result {
    int copied = 0;            // target fields that took their source field's value
    std::vector<int> refused;  // target field numbers that could not hold the value (cleared)
    bool ok() const { return refused.empty(); }
  };

  // `toBuffer` and `fromBuffer` hold records of the two declarations' layouts (recordSize bytes).
  Result Apply(void* toBuffer, const void* fromBuffer) const;

  // Pairs (target field number, source field number), in target field order.
  const std::vector<std::pair<int, int>>& pairs() const { return pairs_; }

 private:
  const driver::FileDecl* to_;
  const driver::FileDecl* from_;
  std::vector<std::pair<int, int>> pairs_;
};

// One-off copy for callers that copy a single record (builds the pairing each time).
FieldCopy::Result CopyByName(const driver::FileDecl& to, void* toBuffer,
                             const driver::FileDecl& from, const void* fromBuffer);

}  // namespace dictionary
