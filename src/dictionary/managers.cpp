/*
 * Gives each thread its own set of record buffers, disk file instances, file managers and relation
 * managers, reached through thread-local tables indexed by FileId. DictionaryInit builds the
 * managers, publishes the relation references and then sets each relation manager up, which in
 * turn sets up its file manager and creates the file instance bound to the thread's buffer. Field
 * limits, the numbering floor and the links between files are added in the manager subclasses.
 * Thread hooks build and tear down the set around a thread's life; the managers have to go before
 * the file instances they were given.
 */
#include "dictionary/managers.h"

#include <array>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/abc/errormanager.h"
#include "platform/rt/thread.h"

namespace dictionary {

thread_local PrescriptionRecord EXP;
thread_local MedicineLineRecord ID_;
thread_local PrescriptionRecord HC;
thread_local MedicineLineRecord HD;
thread_local PrescriptionExportRecord EXP1;
thread_local MedicineLineExportRecord ID_1;
thread_local PharmacyRecord DAT;

namespace {

// Every table below relies on the FileId values running from 0 without gaps: HISTORICO_DETALLE is
// slot 3 and datafarm slot 6. A new file needs kFileCount, both order lists, Buffer and the two
// factories extended together.
constexpr std::size_t Index(FileId file) { return static_cast<std::size_t>(file); }

// The order in which a thread's dictionary is built and released.
constexpr std::array<FileId, kFileCount> kDictionaryOrder = {
    FileId::Cabecera,           FileId::datafarm, FileId::A_Cabecera, FileId::HISTORICO_CABECERA,
    FileId::Detalle,            FileId::A_DETALLE, FileId::HISTORICO_DETALLE};

// The order in which the end of a thread destroys its file instances.
constexpr std::array<FileId, kFileCount> kFileReleaseOrder = {
    FileId::HISTORICO_DETALLE,  FileId::A_DETALLE, FileId::Detalle, FileId::HISTORICO_CABECERA,
    FileId::A_Cabecera,         FileId::datafarm,  FileId::Cabecera};

// The thread's file instances. Released explicitly, in kFileReleaseOrder, by the end-of-thread
// hook; the destructor only covers threads that rt did not start.
struct ThreadFiles {
  // Slots stay null until File() is first asked for that file, so a thread that never builds a
  // dictionary or touches a file creates no instance.
  std::array<std::unique_ptr<driver::File>, kFileCount> files;
  void Release() {
    // The order is kDictionaryOrder reversed. Leaving it to the array's own destruction would go
    // by slot number instead, starting with datafarm. Each reset leaves a null slot, so the
    // destructor's later Release finds nothing left to destroy.
    for (FileId id : kFileReleaseOrder) files[Index(id)].reset();
  }
  ~ThreadFiles() { Release(); }
};
thread_local ThreadFiles tlsFiles;

// The thread's dictionary: the objects and the two references per file.
struct Dictionary {
  std::array<std::unique_ptr<DictionaryFileManager>, kFileCount> access;
  // Each relation manager is set up with the file manager in the same slot of `access`, so that
  // file manager must outlive the library's part of the relation manager's Kill.
  std::array<std::unique_ptr<DictionaryRelationManager>, kFileCount> relate;
};
thread_local std::unique_ptr<Dictionary> tlsDictionary;
// Non-owning. A slot is filled at the end of the file manager's Init and cleared by its Kill, so
// it can be null while `access` already holds the object.
thread_local std::array<DictionaryFileManager*, kFileCount> tlsAccessRef{};
thread_local std::array<DictionaryRelationManager*, kFileCount> tlsRelateRef{};
// Holds no data of its own use; its lifetime is what matters, since emplace and reset in the
// thread hooks run the dictionary's set-up and release.
thread_local std::optional<ThreadDictionary> tlsThreadDictionary;

template <class T>
T& Ref(T* p, const char* what) {
  if (!p) throw std::logic_error(std::string("no ") + what + " on this thread");
  return *p;
}

// The class made here must match the FileId, because AccessAs later casts by FileId without a
// check.
std::unique_ptr<DictionaryFileManager> NewFileManager(FileId id) {
  switch (id) {
    case FileId::Cabecera: return std::make_unique<FileManager_Cabecera>();
    case FileId::Detalle: return std::make_unique<FileManager_Detalle>();
    case FileId::HISTORICO_CABECERA: return std::make_unique<FileManager_HISTORICO_CABECERA>();
    case FileId::HISTORICO_DETALLE: return std::make_unique<FileManager_HISTORICO_DETALLE>();
    case FileId::A_Cabecera: return std::make_unique<FileManager_A_Cabecera>();
    case FileId::A_DETALLE: return std::make_unique<FileManager_A_DETALLE>();
    case FileId::datafarm: return std::make_unique<FileManager_datafarm>();
  }
  // Reached only by a value outside the enumeration; there is no default case, so the listed cases
  // are the whole set.
  throw std::logic_error("unknown file");
}

std::unique_ptr<DictionaryRelationManager> NewRelationManager(FileId id) {
  switch (id) {
    case FileId::Cabecera: return std::make_unique<RelationManager_Cabecera>();
    case FileId::Detalle: return std::make_unique<RelationManager_Detalle>();
    case FileId::HISTORICO_CABECERA: return std::make_unique<RelationManager_HISTORICO_CABECERA>();
    case FileId::HISTORICO_DETALLE: return std::make_unique<RelationManager_HISTORICO_DETALLE>();
    case FileId::A_Cabecera: return std::make_unique<RelationManager_A_Cabecera>();
    case FileId::A_DETALLE: return std::make_unique<RelationManager_A_DETALLE>();
    case FileId::datafarm: return std::make_unique<RelationManager_datafarm>();
  }
  throw std::logic_error("unknown file");
}

// Field and key numbers by name, so the relations below read as the dictionary names them.
int FieldOf(FileId file, const char* name) {
  const int n = Decl(file).fieldNumber(name);
  // Field numbers start at 1 and 0 means not found. A misspelled name therefore stops with an
  // exception instead of linking or validating the wrong field.
  if (n == 0) throw std::logic_error(std::string("no field ") + name);
  return n;
}
int KeyOf(FileId file, const char* name) {
  const int n = Decl(file).keyNumber(name);
  if (n == 0) throw std::logic_error(std::string("no key ") + name);
  return n;
}

}  // namespace

// ---- Buffers and file instances -----------------------------------------------------------------

void* Buffer(FileId file) {
  // The addresses are those of the calling thread's variables, so the same FileId gives a
  // different pointer on each thread.
  switch (file) {
    case FileId::Cabecera: return &EXP;
    case FileId::Detalle: return &ID_;
    case FileId::HISTORICO_CABECERA: return &HC;
    case FileId::HISTORICO_DETALLE: return &HD;
    case FileId::A_Cabecera: return &EXP1;
    case FileId::A_DETALLE: return &ID_1;
    case FileId::datafarm: return &DAT;
  }
  throw std::logic_error("unknown file");
}

driver::File& File(FileId file) {
  std::unique_ptr<driver::File>& slot = tlsFiles.files[Index(file)];
  // The instance is bound to the thread's own buffer, so what it reads shows up directly in EXP,
  // ID_ and the others. A call after Release would create a fresh instance.
  if (!slot) slot = std::make_unique<driver::File>(Decl(file), Buffer(file));
  return *slot;
}

driver::File& Cabecera() { return File(FileId::Cabecera); }
driver::File& Detalle() { return File(FileId::Detalle); }
driver::File& HISTORICO_CABECERA() { return File(FileId::HISTORICO_CABECERA); }
driver::File& HISTORICO_DETALLE() { return File(FileId::HISTORICO_DETALLE); }
driver::File& A_Cabecera() { return File(FileId::A_Cabecera); }
driver::File& A_DETALLE() { return File(FileId::A_DETALLE); }
driver::File& datafarm() { return File(FileId::datafarm); }

// ---- File managers ------------------------------------------------------------------------------

void DictionaryFileManager::Init() {
  // Makes the next Use run the disk-side set-up again, also when a manager is initialized a second
  // time.
  SetInitialized(false);
  SetBuffer(Buffer(id_), Decl(id_).recordSize);
  SetFileName(Decl(id_).label);
  SetErrorManager(abc::GlobalErrorManager());
  // File(id_) creates the instance if need be. It is bound to the same buffer as SetBuffer above,
  // so manager and driver work on one record.
  SetFile(File(id_));
  abc::FileManager::Init();
  tlsAccessRef[Index(id_)] = this;
}

void DictionaryFileManager::Kill() {
  abc::FileManager::Kill();
  // Cleared only if it still points here, so killing one manager cannot drop the reference to
  // another that has since taken the slot.
  if (tlsAccessRef[Index(id_)] == this) tlsAccessRef[Index(id_)] = nullptr;
}

abc::Level DictionaryFileManager::Use(int kind) {
  // The recursion goes one level deep: the inner call has kind kUseSetUp, skips this line and does
  // the set-up. The outer call then fails the next test and goes on to the library with its own
  // kind.
  if (kind != abc::kUseSetUp) Use(abc::kUseSetUp);
  if (kind == abc::kUseSetUp && !initialized()) {
    InitFile(File(id_), abc::GlobalErrorManager());
    SetCreate(true);
    SetLockRecover(10);
    const driver::FileDecl& decl = Decl(id_);
    // Key numbers start at 1, as in KeyOf, so the key at index 0 is registered as number 1.
    for (std::size_t k = 0; k < decl.keys.size(); ++k)
      RegisterKey(decl.keys[k].description, static_cast<int>(k + 1), decl.keys[k].autoNumber);
  }
  return abc::FileManager::Use(kind);
}

abc::Level FileManager_Cabecera::ValidateField(int field, bool notify) {
  // The library's check runs for every field; its level is the result for fields without a range
  // below. In REGIO, 0 and 100 fall outside the limits while 1 and 99 are within them.
  const abc::Level base = abc::FileManager::ValidateField(field, notify);
  if (field == FieldOf(FileId::Cabecera, "REGIO")) return ValidateRange(field, 1, 99, notify);
  if (field == FieldOf(FileId::Cabecera, "CANTIDAD_REMEDIOS"))
    return ValidateRange(field, 1, 5, notify);
  return base;
}

// Prescriptions moved to history keep their CONTROL and may come back: a new prescription must
// not take a number that history holds, or a month brought back would give its lines to it.
abc::Level FileManager_Cabecera::NumberFloor(int key, double& floor, bool notify) {
  // Stays 0 unless a history record is read, so an absent or empty history puts no lower limit on
  // new numbers.
  floor = 0;
  if (key != KeyOf(FileId::Cabecera, "Por_Control")) return abc::kLevelDone;
  driver::File& history = HISTORICO_CABECERA();
  // The thread may be in the middle of browsing history. Its open state, position and record
  // buffer must all be as before when this method returns.
  const bool wasOpen = history.isOpen();
  if (!wasOpen && !history.Open(driver::Access::ReadOnly)) {
    // No history file yet is a normal state, not an error. Any other open failure falls through
    // with the file still closed and is reported at the end.
    if (history.errorCode() == driver::kFileNotFound) return abc::kLevelDone;
  }
  bool found = false;
  // Taken now for the case where the open failed; the read below replaces it.
  driver::Status status = history.status();
  if (history.isOpen()) {
    const driver::File::Cursor place = wasOpen ? history.SaveCursor() : driver::File::Cursor();
    PrescriptionRecord scratch;
    void* const buffer = history.buffer();
    // The read goes into a local record, otherwise it would overwrite HC, which the thread may be
    // showing or editing.
    history.setBuffer(&scratch);
    history.SetOrder(KeyOf(FileId::HISTORICO_CABECERA, "Por_Control"));
    // Stepping back right after SetOrder reads the last record in CONTROL order. With history
    // holding 3, 8 and 1200, the floor becomes 1200.
    found = history.Previous();
    // Kept before the buffer and position are put back, since RestoreCursor or Close could change
    // the file's status.
    status = history.status();
    // Must precede the return on every path: `scratch` ends with this block, and the file would
    // otherwise keep a pointer to it.
    history.setBuffer(buffer);
    if (wasOpen)
      history.RestoreCursor(place);
    else
      history.Close();
    if (found) floor = scratch.CONTROL;
    // End of file means history is empty, which is a success with floor 0. Other read failures go
    // on to the error report.
    if (found || status.code == driver::kEndOfFile) return abc::kLevelDone;
  }
  abc::ErrorManager& errors = abc::GlobalErrorManager();
  errors.SetFile(history.diskName());
  errors.SetErrors(status);
  errors.SetLast(abc::kMsgRetrievalError);
  // The error details are stored either way; `notify` only decides whether the message is thrown
  // or the caller just gets a refusal.
  return notify ? errors.Throw(abc::kMsgRetrievalError) : abc::kLevelRefused;
}

abc::Level FileManager_HISTORICO_CABECERA::ValidateField(int field, bool notify) {
  const abc::Level base = abc::FileManager::ValidateField(field, notify);
  if (field == FieldOf(FileId::HISTORICO_CABECERA, "REGIO"))
    return ValidateRange(field, 1, 99, notify);
  if (field == FieldOf(FileId::HISTORICO_CABECERA, "CANTIDAD_REMEDIOS"))
    return ValidateRange(field, 1, 5, notify);
  return base;
}

abc::Level FileManager_A_Cabecera::ValidateField(int field, bool notify) {
  const abc::Level base = abc::FileManager::ValidateField(field, notify);
  // REGIO is text in this file, so only the number of medicine lines has a numeric range here.
  if (field == FieldOf(FileId::A_Cabecera, "CANTIDAD_REMEDIOS"))
    return ValidateRange(field, 1, 5, notify);
  return base;
}

void FileManager_Detalle::DefaultFields() {
  // Written straight into the calling thread's buffer, the one the manager was given in Init. The
  // value is the lower limit that ValidateField accepts.
  ID_.CANTIDAD = 1;
  abc::FileManager::DefaultFields();
}

abc::Level FileManager_Detalle::ValidateField(int field, bool notify) {
  const abc::Level base = abc::FileManager::ValidateField(field, notify);
  if (field == FieldOf(FileId::Detalle, "CANTIDAD")) return ValidateRange(field, 1, 7, notify);
  return base;
}

void FileManager_HISTORICO_DETALLE::DefaultFields() {
  HD.CANTIDAD = 1;
  abc::FileManager::DefaultFields();
}

abc::Level FileManager_HISTORICO_DETALLE::ValidateField(int field, bool notify) {
  const abc::Level base = abc::FileManager::ValidateField(field, notify);
  if (field == FieldOf(FileId::HISTORICO_DETALLE, "CANTIDAD"))
    return ValidateRange(field, 1, 7, notify);
  return base;
}

// ---- Relation managers --------------------------------------------------------------------------

void DictionaryRelationManager::Init() {
  // Taken from the owning table, not through AccessOf: that reference is set only by the fm.Init()
  // call that follows.
  DictionaryFileManager& fm = Ref(tlsDictionary ? tlsDictionary->access[Index(id_)].get() : nullptr,
                                  "file manager");
  fm.Init();
  abc::RelationManager::Init(fm, true);
}

void DictionaryRelationManager::Kill() {
  Dictionary* d = tlsDictionary.get();
  DictionaryFileManager* fm = d ? d->access[Index(id_)].get() : nullptr;
  if (fm) fm->Kill();
  abc::RelationManager::Kill();
  if (tlsRelateRef[Index(id_)] == this) tlsRelateRef[Index(id_)] = nullptr;
  // Last, because the library's part was handed this file manager in Init and must be released
  // first. A repeated Kill finds the slot empty and skips the file manager.
  if (d) d->access[Index(id_)].reset();
}

void RelationManager_Cabecera::AddRelations() {
  // The two actions are for a change and for a delete, in that order. The AddLinkField calls that
  // follow belong to the relation just added, so they must stay directly below it.
  AddRelated(Relate_Detalle(), abc::RelationAction::Cascade, abc::RelationAction::Cascade,
             KeyOf(FileId::Detalle, "Por_Control"));
  AddLinkField(FieldOf(FileId::Cabecera, "CONTROL"), FieldOf(FileId::Detalle, "CONTROL"));
  // A prescription's lines carry its number and branch too: a renumbered prescription takes them
  // along in the same transaction, so no line stays behind under the old number and branch.
  AddRelated(Relate_Detalle(), abc::RelationAction::Cascade, abc::RelationAction::None,
             KeyOf(FileId::Detalle, "POR_NUMERO"));
  AddLinkField(FieldOf(FileId::Cabecera, "N_RECETA"), FieldOf(FileId::Detalle, "N_RECETA"));
  AddLinkField(FieldOf(FileId::Cabecera, "REGIO"), FieldOf(FileId::Detalle, "REGIO"));
  AddRelated(Relate_datafarm(), abc::RelationAction::None, abc::RelationAction::None,
             KeyOf(FileId::datafarm, "por_numero"));
  AddLinkField(FieldOf(FileId::Cabecera, "FARMACIA"), FieldOf(FileId::datafarm, "NUMERO"));
  abc::RelationManager::AddRelations();
}

void RelationManager_Detalle::AddRelations() {
  // The child side names only its parent; actions, key and link fields are declared once, on the
  // Cabecera side.
  AddRelated(Relate_Cabecera());
  abc::RelationManager::AddRelations();
}

void RelationManager_HISTORICO_CABECERA::AddRelations() {
  AddRelated(Relate_HISTORICO_DETALLE(), abc::RelationAction::None, abc::RelationAction::Cascade,
             KeyOf(FileId::HISTORICO_DETALLE, "Por_Control"));
  AddLinkField(FieldOf(FileId::HISTORICO_CABECERA, "CONTROL"),
               FieldOf(FileId::HISTORICO_DETALLE, "CONTROL"));
  abc::RelationManager::AddRelations();
}

void RelationManager_HISTORICO_DETALLE::AddRelations() {
  AddRelated(Relate_HISTORICO_CABECERA());
  abc::RelationManager::AddRelations();
}

void RelationManager_datafarm::AddRelations() {
  AddRelated(Relate_Cabecera());
  abc::RelationManager::AddRelations();
}

// ---- The thread's dictionary --------------------------------------------------------------------

void DictionaryInit() {
  if (tlsDictionary) return;
  tlsDictionary = std::make_unique<Dictionary>();
  Dictionary& d = *tlsDictionary;
  for (FileId id : kDictionaryOrder) {
    d.access[Index(id)] = NewFileManager(id);
    d.relate[Index(id)] = NewRelationManager(id);
    d.relate[Index(id)]->ClearRelationsDone();
  }
  // All references are published before the first Init, because AddRelations reaches other
  // managers through the Relate_ functions. Merging this loop with the next would leave later
  // files' references null while earlier managers are set up.
  for (FileId id : kDictionaryOrder) tlsRelateRef[Index(id)] = d.relate[Index(id)].get();
  for (FileId id : kDictionaryOrder) d.relate[Index(id)]->Init();
}

void DictionaryKill() {
  if (!tlsDictionary) return;
  Dictionary& d = *tlsDictionary;
  for (FileId id : kDictionaryOrder) {
    // tlsDictionary must still be set here: Kill looks up its file manager through it. Hence the
    // reset of the whole only after the loop.
    if (d.relate[Index(id)]) d.relate[Index(id)]->Kill();
    d.relate[Index(id)].reset();
  }
  tlsDictionary.reset();
}

bool HasDictionary() { return tlsDictionary != nullptr; }

ThreadDictionary::ThreadDictionary() {
  if (rt::ThreadNumber() != 1) DictionaryInit();
}

// Does nothing if the dictionary was already released by an explicit DictionaryKill.
ThreadDictionary::~ThreadDictionary() { DictionaryKill(); }

void InstallThreadDictionary() {
  static std::once_flag once;
  std::call_once(once, [] {
    // No start action is needed, as File() creates instances on demand. The release must run after
    // the dictionary's end hook, because the managers hold these instances from SetFile.
    rt::RegisterThreadHooks(rt::kHookOrderFileInstances, nullptr, [] { tlsFiles.Release(); });
    rt::RegisterThreadHooks(
        rt::kHookOrderDictionary, [] { tlsThreadDictionary.emplace(); },
        [] { tlsThreadDictionary.reset(); });
  });
}

namespace {
// The hooks must be in place before the first thread starts: program start does it.
const bool kThreadDictionaryInstalled = (InstallThreadDictionary(), true);
}  // namespace

// ---- References ---------------------------------------------------------------------------------

DictionaryFileManager* AccessOf(FileId file) { return tlsAccessRef[Index(file)]; }
// During DictionaryInit this can already return a manager while AccessOf for the same file is
// still null, since file managers set their own reference in Init.
DictionaryRelationManager* RelateOf(FileId file) { return tlsRelateRef[Index(file)]; }

namespace {
template <class T>
T& AccessAs(FileId file) {
  // The cast is unchecked and holds only as long as `file` and T are paired as in NewFileManager.
  return static_cast<T&>(Ref(AccessOf(file), "file manager"));
}
template <class T>
T& RelateAs(FileId file) {
  return static_cast<T&>(Ref(RelateOf(file), "relation manager"));
}
}  // namespace

// Each call looks the manager up anew. A reference kept by the caller dangles after DictionaryKill
// and has to be fetched again after the next DictionaryInit.
FileManager_Cabecera& Access_Cabecera() { return AccessAs<FileManager_Cabecera>(FileId::Cabecera); }
FileManager_Detalle& Access_Detalle() { return AccessAs<FileManager_Detalle>(FileId::Detalle); }
FileManager_HISTORICO_CABECERA& Access_HISTORICO_CABECERA() {
  return AccessAs<FileManager_HISTORICO_CABECERA>(FileId::HISTORICO_CABECERA);
}
FileManager_HISTORICO_DETALLE& Access_HISTORICO_DETALLE() {
  return AccessAs<FileManager_HISTORICO_DETALLE>(FileId::HISTORICO_DETALLE);
}
FileManager_A_Cabecera& Access_A_Cabecera() {
  return AccessAs<FileManager_A_Cabecera>(FileId::A_Cabecera);
}
FileManager_A_DETALLE& Access_A_DETALLE() {
  return AccessAs<FileManager_A_DETALLE>(FileId::A_DETALLE);
}
FileManager_datafarm& Access_datafarm() { return AccessAs<FileManager_datafarm>(FileId::datafarm); }

// Usable inside AddRelations as soon as DictionaryInit has published the references; before that,
// and after this manager's Kill, it throws std::logic_error.
RelationManager_Cabecera& Relate_Cabecera() {
  return RelateAs<RelationManager_Cabecera>(FileId::Cabecera);
}
RelationManager_Detalle& Relate_Detalle() {
  return RelateAs<RelationManager_Detalle>(FileId::Detalle);
}
RelationManager_HISTORICO_CABECERA& Relate_HISTORICO_CABECERA() {
  return RelateAs<RelationManager_HISTORICO_CABECERA>(FileId::HISTORICO_CABECERA);
}
RelationManager_HISTORICO_DETALLE& Relate_HISTORICO_DETALLE() {
  return RelateAs<RelationManager_HISTORICO_DETALLE>(FileId::HISTORICO_DETALLE);
}
RelationManager_A_Cabecera& Relate_A_Cabecera() {
  return RelateAs<RelationManager_A_Cabecera>(FileId::A_Cabecera);
}
RelationManager_A_DETALLE& Relate_A_DETALLE() {
  return RelateAs<RelationManager_A_DETALLE>(FileId::A_DETALLE);
}
RelationManager_datafarm& Relate_datafarm() {
  return RelateAs<RelationManager_datafarm>(FileId::datafarm);
}

}  // namespace dictionary
