// The file manager: one data file as one thread's procedures use it.
//
// A FileManager stands between the program and one thread's instance of a data file
// (driver::File): it opens the disk file on first use (creating it when missing, waiting out a
// stale lock, falling back to read-only, rebuilding damaged keys), counts the opens of the
// thread's procedures, primes new records with their defaults and auto-number, checks fields,
// adds, changes, deletes and reads records, and reports every failure through its error manager
// with the message of the error manager's table (errormanager.h). It is generic: a data file's
// own class derives from it and overrides the set-up (Init, Kill), the first use (Use: where it
// calls InitFile and registers its keys), DefaultFields and ValidateField.
//
// Operations answer a level (levels.h): 0 done; 1 a record check failed in a change; 3 the file
// could not be used at all; 4 cancelled by the user; 5 refused or failed, already shown when
// messages were asked for. Operations "with messages" show the failure's message; "without"
// only record its number (LastError, and the error manager's status) for the caller to report.
// The record checks of an add or a change always show their message, so the user learns which
// field is wrong whichever way the write was asked for.
//
// Calling order, on one thread: construct; set the buffer, the file and the error manager; Init;
// any operations (each first runs Use, whose first run does the disk-side set-up); Kill; destroy.
// A FileManager and its file instance belong to one thread and are used on that thread only.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/abc/errormanager.h"
#include "platform/abc/levels.h"
#include "platform/driver/declaration.h"
#include "platform/driver/file.h"

namespace abc {

// Kinds of use passed to Use(). Set-up only prepares the manager (first-use set-up, no disk
// access); any other kind also makes sure the disk file is open.
inline constexpr int kUseSetUp = 5;
inline constexpr int kUseOperate = 1;

// A key as the manager knows it.
struct RegisteredKey {
  struct Component {
    int field = 0;          // field number
    std::string fieldName;  // "exp:N_RECETA"; "UPPER(exp:AFILIADO)" for text in a no-case key
    bool ascend = true;
  };
  int key = 0;              // key number in the file's declaration (1-based)
  std::string description;  // "exp:POR_NUMERO"; up to 80 characters
  std::vector<Component> fields;
  bool autoInc = false;     // numbered by ReserveNumber
  bool dups = true;         // duplicates allowed
  bool noCase = true;
};

class FileManager {
 public:
  FileManager();
  virtual ~FileManager();
  FileManager(const FileManager&) = delete;
  FileManager& operator=(const FileManager&) = delete;

  // ---- Settings, normally made by the derived class's Init / Use.
  // The record buffer (the file instance reads into and writes from it). `size` must be the
  // declaration's record size (std::invalid_argument otherwise, once a file is set).
  void SetBuffer(void* buffer, std::size_t size);
  void SetFile(driver::File& file);
  void SetErrorManager(ErrorManager& errors);
  void SetFileName(std::string name);  // "%File" in messages, up to 256 characters
  void SetCreate(bool create) { create_ = create; }
  void SetLockRecover(int seconds) { lockRecover_ = seconds; }
  void SetOpenMode(driver::Access access, driver::Share share);
  void SetLazyOpen(bool lazy) { lazyOpen_ = lazy; }
  void SetInitialized(bool initialized) { initialized_ = initialized; }

  void* buffer() const { return buffer_; }
  std::size_t bufferSize() const { return bufferSize_; }
  driver::File& file() const;  // std::logic_error before SetFile
  bool hasFile() const { return file_ != nullptr; }
  ErrorManager& errors() const { return *errors_; }
  const driver::FileDecl& decl() const { return file().decl(); }
  const std::string& fileName() const { return fileName_; }
  bool initialized() const { return initialized_; }
  bool create() const { return create_; }
  int lockRecover() const { return lockRecover_; }
  driver::Access openAccess() const { return access_; }
  driver::Share openShare() const { return share_; }
  bool lazyOpen() const { return lazyOpen_; }
  int opened() const { return opened_; }   // opens on this thread not yet matched by a close
  bool used() const { return used_; }      // the disk file is open on this thread
  const std::vector<RegisteredKey>& keys() const { return keys_; }
  int primaryKey() const { return primaryKey_; }  // index into keys() + 1; 0 when none
  bool hasAutoInc() const { return hasAutoInc_; }
  bool autoIncDone() const { return autoIncDone_; }
  // The record the numbering added for the record being primed; 0 when none stands.
  driver::Position reservedPosition() const { return autoIncDone_ ? reserved_ : 0; }
  // The buffer no longer stands for the numbered record (it was given back or is gone).
  void ClearAutoInc() {
    autoIncDone_ = false;
    reserved_ = 0;
  }
  int lastError() const { return lastError_; }   // message number last set for this file
  bool killed() const { return killed_; }

  // ---- Life.
  // Open count 0, lazy open on, not killed; the manager enters the thread's list of file
  // managers. Derived classes set their buffer, name, error manager and file first.
  virtual void Init();
  // Leaves the thread's list and marks the manager killed; a second Kill does nothing. The disk
  // file stays as it is (the thread's file instance closes it when it is destroyed).
  virtual void Kill();
  // First use: run by every operation before it touches the file. The base makes sure the disk
  // file is open (OpenFile with messages) unless `kind` is kUseSetUp; a file that nobody opened
  // on this thread is opened now and counted as one open that no close matches, so it stays open
  // until the thread ends. Answers 0, or kLevelNotUsable when the manager has no file, has not
  // been set up (InitFile) or the open failed.
  virtual Level Use(int kind);
  // Values of a new record beyond blank and zero; the base sets none.
  virtual void DefaultFields();
  // The check of one field (field numbers count from 1); the base accepts every field.
  virtual Level ValidateField(int field, bool notify);
  // The highest number of auto-numbered key `key` already given outside this file (0: none);
  // numbering goes above it as well as above the file's own last record. A failure to read it
  // is reported by the override (with messages when `notify`) and answered with its level.
  virtual Level NumberFloor(int key, double& floor, bool notify) {
    (void)key;
    (void)notify;
    floor = 0;
    return kLevelDone;
  }

  // The disk-side set-up that a derived Use runs once: attaches the file and the error manager,
  // clears the key list, opens read-write denying none, creates missing files, "Recover=" 10,
  // takes the file's disk name as "%File" and marks the manager initialised.
  void InitFile(driver::File& file, ErrorManager& errors);
  // Registers key `key` (declaration number) under `description`; its components, uniqueness and
  // case rule come from the declaration. The declaration's primary key becomes primaryKey().
  void RegisterKey(std::string description, int key, bool autoInc);

  // ---- Opening and closing (normally asked through a RelationManager).
  // Opens the disk file: at most two attempts; a denied open is retried once at once after
  // "Recover=" with lockRecover(); a missing file is created (when create()); a file that stays
  // denied for writing is opened read-only after the notice "Access Denied" (shown in either
  // case); damaged keys are rebuilt after "Invalid Key" (with messages only); anything else is
  // fatal with messages and level 5 without.
  Level OpenFile(bool notify);
  // Counts an open and opens the disk file now.
  Level Open();
  // Counts an open; the disk file is opened now only when lazy open is off, else at first use.
  Level OpenLazily();
  // Counts an open down; the disk file is closed when the count reaches 0. Never shows anything.
  void Close();

  // ---- Checks.
  Level ValidateFieldNotify(int field) { return ValidateField(field, true); }
  Level ValidateFieldSilent(int field) { return ValidateField(field, false); }
  // Checks fields 1 to the last in order with messages; answers the first failing check's level.
  Level CheckRecord();

  // ---- Writing.
  // Primes a new record: clears the buffer (unless `keepBuffer`), runs DefaultFields and, for a
  // file with an auto-numbered key, numbers it and adds it at once (ReserveNumber with messages).
  Level NewRecord(bool keepBuffer = false);
  // Auto-numbering: the last record of each auto-numbered key plus one (1 in an empty file), put
  // into the buffer and added to the file at once; three tries, then "Auto Increment Error"
  // (with messages the user may try again).
  Level ReserveNumber(bool notify);
  // Adds the buffer as a new record (writing over the record that ReserveNumber added, when it
  // did). "Duplicate Key Error" names the first registered key the buffer duplicates.
  Level AddRecord(bool notify);
  // Writes the buffer over the record it was read from. A record changed by another station
  // since it was read is refused (message 7) and read again into the buffer.
  Level ChangeRecord(bool notify);
  // Deletes the record last read, after "Confirm Delete" when `ask` (No: kLevelCancelled). A
  // failure sets message 13 and answers 5 without showing it.
  Level RemoveRecord(bool ask);

  // ---- Reading (current order of the file instance).
  // End of file 5 without a message; a record held by another station message 34 (5); any other
  // failure message 1 (with messages 5, without 3).
  Level Next();
  Level Previous();
  Level TryNext();
  Level TryPrevious();
  // Reads the first record whose key `key` components equal the buffer's: 0, or 5 without a
  // message when there is none; other failures as Next (message 1).
  Level Fetch(int key);
  Level TryFetch(int key);

  // The driver string to the file instance (e.g. "QUICKSCAN=on"); its answer.
  std::string Send(std::string_view command);

  // Every FileManager Init'ed and not yet killed on the calling thread, in Init order.
  static std::vector<FileManager*> ThreadManagers();

 protected:
  // Range check for ValidateField overrides: gives "%Field" the field's prefixed name and, when
  // the value is outside [low, high] and messages are asked for, shows "Range Error" with
  // "low .. high" as "%Message". 0 inside the range, else 5.
  Level ValidateRange(int field, double low, double high, bool notify);

 private:
  // Sets "%File" and the error values of the file's last status, records `number`, and shows it
  // when `notify`; answers the error manager's level, or `silent` when not shown.
  Level Report(int number, bool notify, Level silent);
  Level ReadStep(bool forward, bool notify);
  Level FetchKey(int key, bool notify);
  // The description of the registered key with declaration number `key` ("" when none).
  std::string KeyDescription(int key) const;
  // Reads the next number of auto-numbered key `k` (0 and the level when it fails).
  Level NextNumber(const RegisteredKey& k, double& number, bool notify);

  void* buffer_ = nullptr;
  std::size_t bufferSize_ = 0;
  driver::File* file_ = nullptr;
  ErrorManager* errors_;
  std::string fileName_;
  bool initialized_ = false;
  bool create_ = true;
  int lockRecover_ = 10;
  driver::Access access_ = driver::Access::ReadWrite;
  driver::Share share_ = driver::Share::DenyNone;
  bool lazyOpen_ = true;
  int opened_ = 0;
  bool used_ = false;
  std::vector<RegisteredKey> keys_;
  int primaryKey_ = 0;
  bool hasAutoInc_ = false;
  bool autoIncDone_ = false;
  driver::Position reserved_ = 0;  // the record ReserveNumber added
  int lastError_ = 0;
  bool registered_ = false;
  bool killed_ = false;
};

}  // namespace abc
