// Error codes and texts of the keyed-file, view and block-file drivers.
//
// Every driver operation leaves a Status on the object it ran on (File, View, Transaction,
// BlockFile): code 0 after success, one of the codes below after a failure. The numbers are
// stable: callers compare them and show them to the user ("%ErrorCode"), so a code is never
// renumbered or reused for another meaning.
//
//   code  text                         when
//   ----  ---------------------------  -----------------------------------------------------------
//      0  "No Error"                   the operation succeeded
//      2  "File Not Found"             open of a disk file that does not exist
//      5  "Access Denied"              the open conflicts with another opener's share mode, or
//                                      another program (any SQLite tool) keeps the file locked,
//                                      even after the Recover= wait; a write through a read-only
//                                      open; a read-write open of a file that cannot be written or
//                                      whose folder cannot be written (the journal goes there)
//      8  "Record Not Available"       the file stayed locked by another station's write beyond
//                                      the record wait (the record is held)
//     33  "Record Not Available"       reading next/previous found no further record (end of file)
//     35  "Record Not Found"           get by key value or by position found no such record; the
//                                      record last read is gone (change, delete)
//     36  "Invalid Data"               a read met a stored value that does not fit its field
//                                      (written by another tool: 300 in a BYTE, a text longer
//                                      than its STRING); fileErrorText() names the file, the
//                                      record, the field and the value; nothing was read
//     37  "File Not Open"              an operation that needs the file open
//     40  "Creates Duplicate Key"      add or change refused by a unique key; duplicateKey() names
//                                      the first such key in registration order
//     46  "Keys Need Rebuilding"       an index is missing, altered or damaged; RebuildKeys() mends
//     47  "Invalid File Structure"     the disk file is not a data file of this program, its
//                                      fields and keys differ from the declaration, or it is
//                                      damaged (cut short, pages unreadable); never touched
//     48  "Transaction Not Started"    the transaction's files stayed locked beyond its start wait
//     52  "File Already Open"          Open() on an open file
//     54  "File Exists"                Create() where a disk file already exists (never replaced)
//     56  "Transaction Active"         starting a transaction while one is active on this thread
//     63  "Exclusive Access Required"  Empty() on a file not opened denying write to others
//     80  "Not Supported"              an unknown driver string; enlisting a file that cannot take
//                                      part in a transaction (read-only, not open on this thread)
//     89  "Record Changed By Another Station"  change refused: the record was changed (or
//                                      deleted) since it was read
//     90  "File System Error"          anything else: the disk or the database engine failed;
//                                      fileErrorText() says what
//     91  "No Transaction Active"      commit or roll-back without a started transaction
//
// errorText() is the short text of the table; fileErrorCode()/fileErrorText() carry the detail:
// the database engine's extended result code (0 when the failure is the driver's own) and a
// sentence naming what failed ("duplicate value for key POR_NUMERO", "Aexpfarm2.tps is not a
// data file of this program: it has no table Cabecera"). Texts are English and UTF-8.
#pragma once

#include <string>

namespace driver {

enum ErrorCode : int {
  kNoError = 0,
  kFileNotFound = 2,
  kAccessDenied = 5,
  kRecordHeld = 8,
  kEndOfFile = 33,
  kRecordNotFound = 35,
  kInvalidData = 36,
  kFileNotOpen = 37,
  kDuplicateKey = 40,
  kKeysNeedRebuilding = 46,
  kInvalidFileStructure = 47,
  kTransactionNotStarted = 48,
  kFileAlreadyOpen = 52,
  kFileExists = 54,
  kTransactionActive = 56,
  kExclusiveAccessRequired = 63,
  kNotSupported = 80,
  kRecordChanged = 89,
  kFileSystemError = 90,
  kNoTransactionActive = 91,
};

// The short text of a code ("Access Denied"); "Unknown Error" for a number not in the table.
const char* ErrorText(int code);

// The outcome of the last operation of a driver object.
struct Status {
  int code = kNoError;
  int fileCode = 0;       // the database engine's extended result code, or 0
  std::string fileText;   // detail sentence; empty after success

  bool ok() const { return code == kNoError; }
  const char* text() const { return ErrorText(code); }
};

}  // namespace driver
