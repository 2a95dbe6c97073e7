// The keyed-file driver: one data file of the program, stored as one SQLite database.
//
// Storage. The disk file (FileDecl::diskName, relative to the current folder at Open/Create) is a
// plain SQLite database in rollback-journal mode, with no collation or function of our own in
// its schema, so that any SQLite tool can query, check (integrity_check), vacuum, dump and reload
// it. It holds
//   - one table named by the file's label whose columns are "brulvek_pos" (INTEGER PRIMARY KEY
//     AUTOINCREMENT: the record's position, never reused), "brulvek_rev" (the record's revision,
//     raised by every change), one column per field, in field order, named by the field, and
//     last one key column "brulvek_key_<field>" per STRING field that is a key component. Field
//     columns: INTEGER for the integer types; REAL (a NaN is kept as NULL and reads back as NaN;
//     -0.0 reads back as 0.0); TEXT for STRING (the Windows-1252 bytes as UTF-8 text without
//     trailing blanks; the five bytes Windows-1252 leaves undefined travel as U+0081.. so every
//     byte survives); REAL for DECIMAL (the amount itself, 1234.57: the nearest DOUBLE, which
//     rounds back to the same hundredths; a DECIMAL of more than 15 digits cannot be declared).
//     A key column (BLOB NOT NULL) holds the field's Windows-1252 bytes blank-padded to its full
//     size, folded to capitals (keyform.h) when its keys are no-case; a field is in no-case keys
//     only or in case-sensitive keys only;
//   - one index per key, named by the key, over its components (a STRING component by its key
//     column, so that SQLite's built-in BINARY order is the order below), UNIQUE for unique keys,
//     and partial (WHERE not all component fields empty) for keys that leave out empty records;
//   - the table "brulvek_file" (name, value) that marks the database as a data file of this
//     program (format "brulvek keyed file 2") and holds the declaration's signature; a database
//     whose format or signature differs from the declaration is refused with 47 and never
//     changed.
// Another tool that adds or changes records must write the key columns too (an add without them
// is refused by NOT NULL); RebuildKeys() derives them from the fields again. A stored value that
// does not fit its field (300 in a BYTE, a text longer than its STRING) is never wrapped or cut:
// reading that record fails with 36, naming the file, record, field and value.
// Files left by a killed program: its session file (below) and those of its super-journals
// (".brulvek-...session-mj...") that no journal still names are removed by the next connection
// opened on the folder by any program of this host.
//
// Instances and threads. A File is one thread's instance of a data file: its own open state,
// order, position, record-buffer pointer and status. It is bound to the thread that opens it and
// must be used only on that thread (an operation from another thread throws std::logic_error, a
// programming error). All files opened on one thread share that thread's database connection,
// each attached to it, so that a Transaction or a streaming batch over several files commits or
// rolls back as one. SQLite allows 10 attached databases per connection by default: the seven data
// files of the program fit; an eleventh Open on one thread fails with 90. While a thread has files
// open, its connection keeps an empty session file ".brulvek-<host>-<pid>-<n>.session" beside
// them (the anchor of SQLite's atomic commit over attached files); it goes when the last file of
// the thread closes, and one left by a dead process is removed by the next connection.
//
// Opening and sharing. Open takes an access (read-write or read-only) and a share mode (deny none
// or deny write). Share modes are enforced between all openers, in this and in other processes:
// an open that denies write fails with 5 while anyone holds the file open for writing, and an open
// for writing fails with 5 while anyone holds it open denying write. Readers are never locked
// out. Locks of a process that died vanish with it, and the first reader or writer after it plays
// back the journal of a commit it left unfinished (a read-only opener too, whenever the file may
// be written by this process). The driver string "Recover=N" makes later opens of this instance
// wait up to N seconds for a conflicting opener to go before failing with 5 ("Recover=0", the
// default, fails at once).
//
// Reading. The current order is a key (1-based, registration order) or 0 for record order
// (positions ascending). Within a key, records with equal key values follow each other by
// position; a key that leaves out empty records does not hold records whose components are all
// blank or zero (they are still read in record order and through the other keys). Text components
// of no-case keys compare without regard to case (Windows-1252 letters included) and all text
// compares as if blank-padded. Reads are keyset seeks on the key's index, so each costs O(log n)
// whatever the place in the file.
//
// Writing. Add, Change and Delete commit at once, unless the thread has a Transaction started or
// a streaming batch open (Stream), which they then join. Change refuses (89) when the record was
// changed since this instance read it. In a streaming batch, adds to and deletes from a streaming
// file are kept and written to its table many to a statement (the engine's own cost per
// statement is as large as a record's), before anything else reads or writes that table; each
// still reports at once what it would report written (its position, a duplicate key, a record
// gone). A batch that then cannot be written (a full disk, an I/O error, another program's
// trigger refusing a record) is undone as a whole, like a batch whose commit fails, and the
// operation that was to write it fails with the reason: the next read or write of that file, the
// read at the batch's boundary, Flush or StreamBoundary.
//
// Errors are values: every operation returns true on success and otherwise false with status()
// telling why (errors.h). Nothing here shows anything.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/driver/declaration.h"
#include "platform/driver/errors.h"

namespace driver {

// A record's position in its file: a positive number that stays the record's for its whole life
// and is never given to another record of that disk file. 0 means no record.
using Position = std::int64_t;

enum class Access { ReadWrite, ReadOnly };
enum class Share { DenyNone, DenyWrite };

class File {
 public:
  // `decl` must outlive the File; `buffer` (decl.recordSize bytes, owned by the caller) is the
  // record buffer that reads fill and writes take. The disk name starts as decl.diskName.
  File(const FileDecl& decl, void* buffer);
  ~File();  // closes the file (committing an open streaming batch)
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  const FileDecl& decl() const;
  void* buffer() const;
  void setBuffer(void* buffer);
  // The disk file's name; may be changed only while the file is closed (false otherwise).
  const std::string& diskName() const;
  bool setDiskName(std::string name);

  // --- Life of the disk file -------------------------------------------------------------------

  // Creates the disk file empty, with its table, keys and signature. Never replaces anything: 54
  // when a file of that name exists (whatever it holds). The new file appears complete or not at
  // all. The File stays closed.
  bool Create();

  // Opens the disk file on the calling thread. Failures: 2 missing; 5 share conflict, or another
  // program (any SQLite tool) keeping the file locked, after the Recover= wait (for a lock of
  // SQLite's at least RecordWait()), or no write permission on the file or its folder for a
  // read-write open (the folder takes the journal; such a file opens read-only); 47 not one of
  // ours, another structure, or damaged (cut short, unreadable pages), left as it is; 46 keys
  // damaged (the file is left closed; RebuildKeys() then Open again); 52 open already; 90
  // otherwise. A successful open sets record order (0) and no position.
  bool Open(Access access = Access::ReadWrite, Share share = Share::DenyNone);
  // Ends streaming for this file first (committing the thread's batch). Closing a closed file
  // does nothing.
  void Close();
  bool isOpen() const;
  bool readOnly() const;  // open read-only
  Share share() const;

  // Re-creates every key column and every key's index from the records' fields, on a closed
  // file (it opens the disk file denying write for the duration, waiting as Open does after
  // "Recover="). 5 when others have the file open for writing; 40 when a unique key now finds
  // duplicates (duplicateKey() names it; nothing is changed and Open still fails with 46); 36
  // when a record holds a value that does not fit its field (nothing is changed); 47 as Open.
  bool RebuildKeys();

  // Full check of the open file's records and keys (SQLite's integrity check); 46 with the first
  // finding in fileText when it fails. Reads the whole file: meant for repair tools and tests.
  bool VerifyKeys();

  // Driver strings, case-insensitive, blanks around '=' allowed:
  //   "Recover=N"         N seconds (0..3600) that later opens wait for a share conflict to clear;
  //   "QUICKSCAN=on|off"  read ahead a page of records per seek while reading next/previous; it
  //                       changes no result (the page is dropped when this instance adds or
  //                       changes a record, or moves). A page that met the end holds the end as
  //                       well: reading on in that direction ends (33) without another look
  //                       until the page is dropped.
  // Returns the setting's value after the command ("10", "on"); "" and 80 for anything else.
  std::string Send(std::string_view command);

  // --- Order and position ----------------------------------------------------------------------

  // Sets the order (key number, or 0 for record order) and clears the position: the next Next()
  // reads the first record in that order, the next Previous() the last.
  void SetOrder(int key);
  int order() const;
  // Clears the position in the current order (as SetOrder with the same key).
  void SetToStart();
  // Positions by the key value in the buffer (the current order's components): Next() then reads
  // the first record whose key is >= that value, Previous() the last one <= it. In record order
  // (0) it is SetToStart (use SetToRecord there).
  void SetToKeyValue();
  // Positions on a record: the next Next() or Previous() reads that record itself (or, when it
  // is left out of the current key or range, its neighbour in that direction). 35 when there is
  // no record at `position` (the position is then unchanged).
  bool SetToRecord(Position position);

  // Limits reading in the current order to records whose first `components` key components equal
  // the buffer's values at the time of this call (0 removes the limit), and positions at the
  // start of that range. Kept until the next SetOrder. Next/Previous end with 33 at its edges.
  void SetRange(int components);
  int range() const;

  // Reads the next/previous record in the current order into the buffer. 33 at the end (the
  // position stays after the last record read, so the other direction goes on from there). 36
  // for a record holding a value that does not fit its field: the buffer and the record last
  // read stay as they were, and the position passes the record, so reading on goes past it.
  bool Next();
  bool Previous();

  // Reads the first record in key order whose components equal the buffer's (exact; the lowest
  // position among duplicates). 35 when none; 36 as Next (nothing moves). Order and position
  // move to that record.
  bool GetByKey(int key);
  // Reads the record at `position`. 35 when there is none; 36 as Next (nothing moves). The
  // position moves to it (in the current order).
  bool GetByPosition(Position position);

  // Position of the record last read, added or changed; 0 when none (and after Delete).
  Position position() const;
  // Number of records in the file. -1 (and the status) on failure.
  std::int64_t RecordCount();

  // Everything Next/Previous and the writes depend on (order, range, position, the record last
  // read), to go away and come back: the numbering of a new record reads the last record of a
  // key and then restores the caller's place. Opaque; valid for this File while it stays open.
  class Cursor {
   public:
    Cursor();
    ~Cursor();
    Cursor(const Cursor&);
    Cursor& operator=(const Cursor&);

   private:
    friend class File;
    struct State;
    std::shared_ptr<const State> state_;
  };
  Cursor SaveCursor() const;
  void RestoreCursor(const Cursor& cursor);

  // --- Writing ---------------------------------------------------------------------------------

  // Adds the buffer as a new record; it becomes the record last read. 40 names the colliding key
  // in duplicateKey(); 5 on a read-only open.
  bool Add();
  // Writes the buffer over the record last read. 89 when the record changed since it was read
  // (re-read it with GetByPosition to take the other change), 35 when it is gone, 40 duplicate.
  // The reading position stays where the record was read, even when its key changed, so a loop
  // that changes the records it reads goes on with the next one.
  bool Change();
  // Deletes the record last read. 35 when it is gone already. The position stays where the record
  // was, so Next/Previous go on with its neighbours.
  bool Delete();
  // Removes every record, keeping keys and signature. Needs the file open read-write denying
  // write (63 otherwise), so no other station is writing meanwhile; readers may read on.
  bool Empty();

  // After a 40: the key number (registration order) of the first unique key whose value the
  // buffer duplicates, 0 when none could be named. Also usable on its own: the first unique key
  // under which another record (not the one last read) has the buffer's value, or 0.
  int duplicateKey() const;
  int FirstDuplicateKey();

  // --- Streaming -------------------------------------------------------------------------------

  // Streaming: from now on this thread's writes (to any of its files) are batched in one
  // transaction, committed at Flush() and at batch boundaries. A boundary is the start of a read
  // (Next, Previous, Get...) of any streaming file of the thread once the batch is older than
  // kStreamBatchTime or has kStreamBatchWrites writes (a boundary that finds the batch undone
  // fails the read with the reason; a commit that must wait for readers is left to a later
  // boundary); so the writes made for one record read
  // (an add to one file and the delete from another) always commit together. While a Transaction
  // is started no boundary commits. Batches lock other writers out only for their short length.
  // The time decides a batch's length; the count of writes only bounds what a batch holds when
  // the writes are very quick. (Each commit syncs the journals, over two files a super-journal as
  // well, and writes back every page the batch touched however often it changed it: the fewer
  // the commits within the time other stations may wait, the less a record costs.)
  bool Stream();
  // Commits the thread's open batch and ends streaming for this file.
  bool Flush();
  // Tells the driver that the thread is between records: commits the thread's open batch now
  // (unless a Transaction runs) and streaming goes on. A batch otherwise stays open until the
  // next boundary read, so a process that waits for its next timer tick or for a message box
  // calls this first and no other station waits on its batch meanwhile.
  bool StreamBoundary();
  bool streaming() const;

  static constexpr std::chrono::milliseconds kStreamBatchTime{200};
  static constexpr int kStreamBatchWrites = 20000;

  // --- Status ----------------------------------------------------------------------------------
  const Status& status() const;
  int errorCode() const { return status().code; }
  const char* errorText() const { return status().text(); }
  int fileErrorCode() const { return status().fileCode; }
  const std::string& fileErrorText() const { return status().fileText; }

  // How long a record operation waits for another connection's write lock before failing with 8.
  // Process-wide; 10 seconds unless changed.
  static void SetRecordWait(std::chrono::milliseconds wait);
  static std::chrono::milliseconds RecordWait();

  // The driver's own state of this File (internal to src/platform/driver).
  struct Impl;
  Impl& impl() const { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace driver
