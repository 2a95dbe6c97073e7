/*
 * Turns each record operation into driver calls on one attached file, then turns the driver's
 * error code into a message number and a level. Operations start with Use, which opens the disk
 * file if it isn't open yet. The record buffer is shared with the driver instance, so code that
 * must read another record swaps in a scratch buffer and puts the real one back. Numbering ties
 * NewRecord to AddRecord: the numbered record goes to disk at once, and autoIncDone_ with
 * reserved_ tell the later AddRecord to overwrite it. The open count and used_ are kept apart, so
 * an open can be counted before the disk is touched.
 */
#include "platform/abc/filemanager.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "platform/rt/filter.h"

namespace abc {
namespace {

// The thread's file managers between Init and Kill.
thread_local std::vector<FileManager*> tlsManagers;

// A numeric field reads as a number; a text field holding digits counts as that number.
double AsNumber(const rt::Value& v) {
  // Text that does not parse counts as 0, so a blank text field passes a range check whose range
  // includes 0 and numbering continues from it with 1.
  return v.isNumber() ? v.number : rt::ParseNumberText(v.text).value_or(0.0);
}

}  // namespace

FileManager::FileManager() : errors_(&GlobalErrorManager()) {}

FileManager::~FileManager() {
  // Covers a manager destroyed without Kill, so no dangling pointer stays in the list. A virtual
  // Kill called from here would not reach a derived override, because the derived part is already
  // gone.
  auto it = std::find(tlsManagers.begin(), tlsManagers.end(), this);
  if (it != tlsManagers.end()) tlsManagers.erase(it);
}

driver::File& FileManager::file() const {
  if (!file_) throw std::logic_error("FileManager used without a file");
  return *file_;
}

void FileManager::SetBuffer(void* buffer, std::size_t size) {
  // The size can be checked only once a file is attached. With the buffer set first, SetFile makes
  // the same check, so the two calls may come in either order.
  if (file_ && size != file_->decl().recordSize)
    throw std::invalid_argument("record buffer of the wrong size for " + file_->decl().label);
  buffer_ = buffer;
  bufferSize_ = size;
  if (file_ && buffer_) file_->setBuffer(buffer_);
}

void FileManager::SetFile(driver::File& file) {
  file_ = &file;
  if (buffer_) {
    if (bufferSize_ != file.decl().recordSize)
      throw std::invalid_argument("record buffer of the wrong size for " + file.decl().label);
    file.setBuffer(buffer_);
  } else {
    // With no buffer set, the manager adopts the one the file instance already has, so both sides
    // still work on the same bytes.
    buffer_ = file.buffer();
    bufferSize_ = file.decl().recordSize;
  }
}

void FileManager::SetErrorManager(ErrorManager& errors) { errors_ = &errors; }

void FileManager::SetFileName(std::string name) {
  if (name.size() > 256) name.resize(256);
  fileName_ = std::move(name);
}

void FileManager::SetOpenMode(driver::Access access, driver::Share share) {
  access_ = access;
  share_ = share;
}

void FileManager::Init() {
  opened_ = 0;
  used_ = false;
  lazyOpen_ = true;
  killed_ = false;
  // A repeated Init resets the counters without listing the manager twice. Kill clears the flag,
  // so an Init after Kill enters it again.
  if (!registered_) {
    tlsManagers.push_back(this);
    registered_ = true;
  }
}

void FileManager::Kill() {
  if (killed_) return;
  if (registered_) {
    auto it = std::find(tlsManagers.begin(), tlsManagers.end(), this);
    if (it != tlsManagers.end()) tlsManagers.erase(it);
    registered_ = false;
  }
  killed_ = true;
}

// Returns a copy, so a caller can kill managers while walking the result without upsetting its
// loop.
std::vector<FileManager*> FileManager::ThreadManagers() { return tlsManagers; }

// Must run before RegisterKey, since it empties the key list, and before any custom open mode,
// create flag or lock setting, since it puts those back to their defaults. Nothing is opened here.
// The initialised mark comes last, so an exception from SetFile does not set it.
void FileManager::InitFile(driver::File& file, ErrorManager& errors) {
  SetFile(file);
  SetErrorManager(errors);
  keys_.clear();
  hasAutoInc_ = false;
  primaryKey_ = 0;
  access_ = driver::Access::ReadWrite;
  share_ = driver::Share::DenyNone;
  create_ = true;
  lockRecover_ = 10;
  SetFileName(file.diskName());
  initialized_ = true;
}

void FileManager::RegisterKey(std::string description, int key, bool autoInc) {
  const driver::FileDecl& d = decl();
  if (key < 1 || static_cast<std::size_t>(key) > d.keys.size())
    throw std::out_of_range("no key " + std::to_string(key) + " in " + d.label);
  const driver::KeyDecl& k = d.keys[static_cast<std::size_t>(key - 1)];
  RegisteredKey r;
  r.key = key;
  r.description = std::move(description);
  if (r.description.size() > 80) r.description.resize(80);
  r.autoInc = autoInc;
  r.dups = !k.unique;
  r.noCase = k.noCase;
  for (int field : k.fields) {
    std::string name = d.qualifiedFieldName(field);
    // Describes the component as the key compares it: in a no-case key, text is wrapped in UPPER
    // while other field types keep their plain name.
    if (k.noCase && d.field(field).type == driver::FieldType::String) name = "UPPER(" + name + ")";
    r.fields.push_back({field, std::move(name), true});
  }
  keys_.push_back(std::move(r));
  if (autoInc) hasAutoInc_ = true;
  // Taken after the push, so it is a position in keys_ counted from 1 and not the declaration
  // number. If declaration key 3 is primary and registered first, primaryKey_ becomes 1.
  if (k.primary) primaryKey_ = static_cast<int>(keys_.size());
}

// Set-up use stops before the disk, which lets Open and OpenLazily do their own counting first.
Level FileManager::Use(int kind) {
  if (!file_ || !initialized_) return kLevelNotUsable;
  if (kind == kUseSetUp) return kLevelDone;
  // An instance closed behind the manager's back (a process's own close) is opened again too.
  if ((!used_ || !file_->isOpen()) && OpenFile(true) != kLevelDone) return kLevelNotUsable;
  // Counts an open only when nobody has. After OpenLazily the count is already 1 and stays 1, so
  // the matching Close shuts the file. If an operation came first, Open raises 1 to 2 and its
  // Close leaves 1, so the file stays open.
  if (opened_ == 0) opened_ = 1;
  return kLevelDone;
}

void FileManager::DefaultFields() {}

Level FileManager::ValidateField(int /*field*/, bool /*notify*/) { return kLevelDone; }

// Loads the file name, driver status and number into the error manager before showing anything,
// because the message is built from them. Silent calls leave the same values behind for the
// caller. Must run before another driver call replaces the status.
Level FileManager::Report(int number, bool notify, Level silent) {
  lastError_ = number;
  errors_->SetFile(fileName_);
  if (file_) errors_->SetErrors(file_->status());
  errors_->SetLast(number);
  if (!notify) return silent;
  return errors_->Throw(number);
}

Level FileManager::OpenFile(bool notify) {
  driver::File& f = file();
  if (f.isOpen()) {
    used_ = true;
    return kLevelDone;
  }
  // A local copy, so falling back to read-only lasts for this open alone; the next OpenFile asks
  // for access_ again.
  driver::Access access = access_;
  // The second pass retries after the first one has created the file, rebuilt its keys or dropped
  // to read-only. With a file locked for writing, pass 1 is denied twice, shows the notice and
  // switches access, and pass 2 opens read-only. A file needing two different remedies ends in the
  // open error below the loop.
  for (int attempt = 1; attempt <= 2; ++attempt) {
    bool ok = f.Open(access, share_);
    if (!ok && f.errorCode() == driver::kAccessDenied) {
      // Another opener's lock: let the driver wait for it to clear, then try once more.
      f.Send("Recover=" + std::to_string(lockRecover_));
      ok = f.Open(access, share_);
    }
    if (ok) {
      used_ = true;
      // A reservation belongs to the previous opening and its position must not be carried into
      // this one.
      autoIncDone_ = false;
      reserved_ = 0;
      return kLevelDone;
    }
    switch (f.errorCode()) {
      case driver::kFileNotFound:
        if (!create_) return Report(kMsgOpenError, notify, kLevelRefused);
        // A file that already exists is no failure here: another station may have created it
        // between the open and this call, and the second pass simply opens it.
        if (!f.Create() && f.errorCode() != driver::kFileExists)
          return Report(kMsgCreateError, notify, kLevelRefused);
        break;
      case driver::kAccessDenied:
        if (access != driver::Access::ReadWrite)
          return Report(kMsgOpenError, notify, kLevelRefused);
        access = driver::Access::ReadOnly;
        // The notice is shown whether or not messages were asked for: the user must know that
        // nothing typed now can be saved.
        Report(kMsgAccessDenied, true, kLevelRefused);
        break;
      case driver::kKeysNeedRebuilding:
        if (!notify) return Report(kMsgInvalidKey, false, kLevelRefused);
        Report(kMsgInvalidKey, true, kLevelRefused);
        if (!f.RebuildKeys()) return Report(kMsgRebuildError, true, kLevelRefused);
        break;
      case driver::kInvalidFileStructure:
        return Report(kMsgInvalidFile, notify, kLevelRefused);
      default:
        return Report(kMsgOpenError, notify, kLevelRefused);
    }
  }
  // A third attempt would be needed.
  return Report(kMsgOpenError, notify, kLevelRefused);
}

Level FileManager::Open() {
  if (Use(kUseSetUp) != kLevelDone) return kLevelNotUsable;
  // Counted before opening and taken back on failure, so a refused Open must not be matched by a
  // Close.
  ++opened_;
  if (!used_ || !file().isOpen()) {
    const Level level = OpenFile(true);
    if (level != kLevelDone) {
      --opened_;
      return level;
    }
  }
  return kLevelDone;
}

Level FileManager::OpenLazily() {
  if (!lazyOpen_) return Open();
  if (Use(kUseSetUp) != kLevelDone) return kLevelNotUsable;
  ++opened_;
  return kLevelDone;
}

void FileManager::Close() {
  if (opened_ == 0) return;
  // A count that reaches 0 without any operation having run leaves used_ false, and the driver is
  // not called at all.
  if (--opened_ == 0 && used_) {
    file().Close();
    used_ = false;
    autoIncDone_ = false;
    reserved_ = 0;
  }
}

Level FileManager::ValidateRange(int field, double low, double high, bool notify) {
  // The field name is set even when the value turns out to be in range, so a message raised later
  // by an override can already name the field. Both bounds are inclusive: with 1 to 10, the values
  // 1 and 10 pass and 11 does not.
  errors_->SetField(decl().qualifiedFieldName(field));
  const double value = AsNumber(driver::ReadField(decl(), buffer_, field));
  if (value >= low && value <= high) return kLevelDone;
  if (!notify) return kLevelRefused;
  lastError_ = kMsgRangeError;
  errors_->SetFile(fileName_);
  return errors_->ThrowMessage(kMsgRangeError, rt::NumberText(low) + " .. " + rt::NumberText(high));
}

Level FileManager::CheckRecord() {
  const int fields = static_cast<int>(decl().fields.size());
  for (int field = 1; field <= fields; ++field) {
    const Level level = ValidateField(field, true);
    if (level != kLevelDone) return level;
  }
  return kLevelDone;
}

Level FileManager::NewRecord(bool keepBuffer) {
  if (Use(kUseOperate) != kLevelDone) return kLevelNotUsable;
  if (!keepBuffer) {
    const int fields = static_cast<int>(decl().fields.size());
    for (int field = 1; field <= fields; ++field) driver::ClearField(decl(), buffer_, field);
  }
  // Defaults come before numbering because ReserveNumber writes the buffer to disk, and because
  // leading key components set here decide which group of records the number counts within.
  DefaultFields();
  if (!hasAutoInc_) return kLevelDone;
  // Dropping the old mark is what makes ReserveNumber add a new record; with it still set, that
  // call would return at once.
  autoIncDone_ = false;
  reserved_ = 0;
  return ReserveNumber(true);
}

std::string FileManager::KeyDescription(int key) const {
  for (const RegisteredKey& k : keys_)
    if (k.key == key) {
      if (!k.description.empty()) return k.description;
      // A registered key without a description falls through to its declared name; a number
      // outside the declaration gives an empty string.
      break;
    }
  if (key >= 1 && static_cast<std::size_t>(key) <= decl().keys.size())
    return decl().keys[static_cast<std::size_t>(key - 1)].name;
  return {};
}

// Takes the number from the last component of the key, plus one, then lifts it above the outside
// floor. A last record of 41 gives 42; with a floor of 50 the result is 51; with no record in the
// range it is 1. Order, range, cursor and buffer are changed only for the read and put back
// afterwards.
Level FileManager::NextNumber(const RegisteredKey& k, double& number, bool notify) {
  driver::File& f = file();
  const int numbered = k.fields.back().field;
  const driver::File::Cursor place = f.SaveCursor();
  f.SetOrder(k.key);
  // Leading components (when the key has any) keep their values: the number counts within them.
  if (k.fields.size() > 1) f.SetRange(static_cast<int>(k.fields.size()) - 1);
  // The last record is read into a scratch buffer, so the record being primed stays untouched.
  std::vector<unsigned char> scratch(bufferSize_);
  f.setBuffer(scratch.data());
  const bool found = f.Previous();
  // Copied before the cursor is restored, since later driver calls may replace the status that
  // tells an empty range from a real failure.
  const driver::Status status = f.status();
  f.setBuffer(buffer_);
  f.RestoreCursor(place);
  if (found || status.code == driver::kEndOfFile) {
    number = found ? AsNumber(driver::ReadField(decl(), scratch.data(), numbered)) + 1 : 1;
    double floor = 0;
    const Level level = NumberFloor(k.key, floor, notify);
    if (number <= floor) number = floor + 1;
    return level;
  }
  lastError_ = kMsgRetrievalError;
  errors_->SetFile(fileName_);
  errors_->SetErrors(status);
  errors_->SetLast(kMsgRetrievalError);
  return notify ? errors_->Throw(kMsgRetrievalError) : kLevelRefused;
}

// Numbers every auto-numbered key, then adds the record. Each try reads the last numbers afresh,
// so when another station has taken 42 in the meantime, the next try moves on to 43.
Level FileManager::ReserveNumber(bool notify) {
  if (Use(kUseOperate) != kLevelDone) return kLevelNotUsable;
  if (!hasAutoInc_ || autoIncDone_) return kLevelDone;
  driver::File& f = file();
  int tries = 0;
  for (;;) {
    bool numbered = true;
    for (const RegisteredKey& k : keys_) {
      if (!k.autoInc) continue;
      errors_->SetKey(KeyDescription(k.key));
      double number = 0;
      if (NextNumber(k, number, notify) != kLevelDone) return kLevelRefused;
      // A field that cannot hold the next number leaves nothing to try: no add is made.
      if (!driver::WriteField(decl(), buffer_, k.fields.back().field, rt::Value::Number(number)))
        numbered = false;
    }
    if (numbered && f.Add()) {
      autoIncDone_ = true;
      reserved_ = f.position();
      return kLevelDone;
    }
    // The first two failed adds loop silently and the third falls through to the message. A number
    // that did not fit its field skips the retries, since reading it again would not help.
    if (numbered && ++tries < 3) continue;
    if (numbered && f.errorCode() == driver::kDuplicateKey) {
      const int dup = f.duplicateKey();
      if (dup != 0) errors_->SetKey(KeyDescription(dup));
    }
    const Level level = Report(kMsgAutoIncrementError, notify, kLevelRefused);
    if (notify && level == kLevelDone) {
      tries = 0;  // the user asked to try again
      continue;
    }
    return kLevelRefused;
  }
}

// Has three routes to disk: a plain add without auto-numbering, a change of the record reserved by
// NewRecord, or numbering and adding in one go when nothing was reserved.
Level FileManager::AddRecord(bool notify) {
  if (Use(kUseOperate) != kLevelDone) return kLevelNotUsable;
  if (CheckRecord() != kLevelDone) return kLevelRefused;
  driver::File& f = file();
  // A refused add leaves the buffer as it was, so the form can show it again.
  std::vector<unsigned char> before(static_cast<unsigned char*>(buffer_),
                                    static_cast<unsigned char*>(buffer_) + bufferSize_);
  auto restore = [&] { std::memcpy(buffer_, before.data(), bufferSize_); };

  bool ok = false;
  if (!hasAutoInc_) {
    ok = f.Add();
  } else if (autoIncDone_) {
    if (f.position() != reserved_) {
      // Something was read in between: go back to the reserved record, keeping the buffer.
      std::vector<unsigned char> scratch(bufferSize_);
      f.setBuffer(scratch.data());
      const bool back = f.GetByPosition(reserved_);
      f.setBuffer(buffer_);
      if (!back) return Report(kMsgInsertError, notify, kLevelRefused);
    }
    ok = f.Change();
  } else {
    if (ReserveNumber(notify) != kLevelDone) {
      // ReserveNumber may already have written numbers into the buffer before it failed.
      restore();
      return kLevelRefused;
    }
    ok = true;
  }
  if (ok) {
    // Without this, the next AddRecord would overwrite the record just saved instead of adding
    // another.
    autoIncDone_ = false;
    reserved_ = 0;
    return kLevelDone;
  }
  if (f.errorCode() == driver::kDuplicateKey) {
    const int dup = f.duplicateKey();
    errors_->SetMessage(KeyDescription(dup));
    restore();
    return Report(kMsgDuplicateKey, notify, kLevelRefused);
  }
  restore();
  return Report(kMsgInsertError, notify, kLevelRefused);
}

Level FileManager::ChangeRecord(bool notify) {
  if (Use(kUseOperate) != kLevelDone) return kLevelNotUsable;
  if (CheckRecord() != kLevelDone) return kLevelCheckFailed;
  driver::File& f = file();
  const driver::Position position = f.position();
  if (f.Change()) return kLevelDone;
  if (f.errorCode() == driver::kRecordChanged) {
    // The driver status is saved because the re-read replaces it. That is also why Report is not
    // used here: it would pick up the status of the re-read instead of the conflict.
    const driver::Status status = f.status();
    // Show the other station's version, which this instance now watches.
    f.GetByPosition(position);
    lastError_ = kMsgRecordChanged;
    errors_->SetFile(fileName_);
    errors_->SetErrors(status);
    errors_->SetLast(kMsgRecordChanged);
    return notify ? errors_->Throw(kMsgRecordChanged) : kLevelRefused;
  }
  return Report(kMsgUpdateError, notify, kLevelRefused);
}

Level FileManager::RemoveRecord(bool ask) {
  if (Use(kUseOperate) != kLevelDone) return kLevelNotUsable;
  if (ask && errors_->Throw(kMsgConfirmDelete) != kLevelDone) return kLevelCancelled;
  driver::File& f = file();
  // Taken before the delete so it can be compared with the reservation. When the reserved record
  // itself is cancelled, the mark goes too, and a later AddRecord does not look for a deleted
  // record.
  const driver::Position position = f.position();
  if (f.Delete()) {
    if (position == reserved_) {
      autoIncDone_ = false;
      reserved_ = 0;
    }
    return kLevelDone;
  }
  return Report(kMsgDeleteError, false, kLevelRefused);
}

Level FileManager::ReadStep(bool forward, bool notify) {
  if (Use(kUseOperate) != kLevelDone) return kLevelNotUsable;
  driver::File& f = file();
  if (forward ? f.Next() : f.Previous()) return kLevelDone;
  switch (f.errorCode()) {
    case driver::kEndOfFile:
      // Reaching the end is an ordinary answer, so lastError_ and the error manager stay
      // untouched.
      return kLevelRefused;
    case driver::kRecordHeld:
      return Report(kMsgRecordHeld, notify, kLevelRefused);
    default:
      return Report(kMsgRetrievalError, notify, kLevelNotUsable);
  }
}

Level FileManager::Next() { return ReadStep(true, true); }
Level FileManager::Previous() { return ReadStep(false, true); }
Level FileManager::TryNext() { return ReadStep(true, false); }
Level FileManager::TryPrevious() { return ReadStep(false, false); }

// The key values to look for must be in the record buffer before the call. Not found answers 5
// without recording an error, which lets callers use a lookup as an existence test.
Level FileManager::FetchKey(int key, bool notify) {
  if (Use(kUseOperate) != kLevelDone) return kLevelNotUsable;
  driver::File& f = file();
  if (f.GetByKey(key)) return kLevelDone;
  switch (f.errorCode()) {
    case driver::kRecordNotFound:
      return kLevelRefused;
    case driver::kRecordHeld:
      return Report(kMsgRecordHeld, notify, kLevelRefused);
    default:
      return Report(kMsgRetrievalError, notify, kLevelNotUsable);
  }
}

Level FileManager::Fetch(int key) { return FetchKey(key, true); }
Level FileManager::TryFetch(int key) { return FetchKey(key, false); }

std::string FileManager::Send(std::string_view command) { return file().Send(command); }

}  // namespace abc
