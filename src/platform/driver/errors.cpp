/*
 * Gives each error code its fixed English text through one switch; the results are string
 * literals, so callers never free them and may keep the pointer.
 */
#include "platform/driver/errors.h"

namespace driver {

const char* ErrorText(int code) {
  switch (code) {
    case kNoError: return "No Error";
    case kFileNotFound: return "File Not Found";
    case kAccessDenied: return "Access Denied";
    case kRecordHeld: return "Record Not Available";
    // Same text as kRecordHeld, so only the code tells a held record from the end of the file.
    case kEndOfFile: return "Record Not Available";
    case kRecordNotFound: return "Record Not Found";
    case kInvalidData: return "Invalid Data";
    case kFileNotOpen: return "File Not Open";
    case kDuplicateKey: return "Creates Duplicate Key";
    case kKeysNeedRebuilding: return "Keys Need Rebuilding";
    case kInvalidFileStructure: return "Invalid File Structure";
    case kTransactionNotStarted: return "Transaction Not Started";
    case kFileAlreadyOpen: return "File Already Open";
    case kFileExists: return "File Exists";
    case kTransactionActive: return "Transaction Active";
    case kExclusiveAccessRequired: return "Exclusive Access Required";
    case kNotSupported: return "Not Supported";
    case kRecordChanged: return "Record Changed By Another Station";
    case kFileSystemError: return "File System Error";
    case kNoTransactionActive: return "No Transaction Active";
    // The parameter is a plain int, so the compiler won't point out a missing case: a new
    // ErrorCode without one lands here.
    default: return "Unknown Error";
  }
}

}  // namespace driver
