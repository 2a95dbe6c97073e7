// The per-thread data dictionary: for each of the seven data files, the thread's record buffer,
// its file instance, its file manager and its relation manager, and the two references through
// which the program reaches the managers.
//
// Every thread has its own copy of all of it. A thread started with rt::Start gets its
// dictionary before its procedure runs (ThreadDictionary, on the thread-start hooks) and loses
// it after the procedure returns; thread 1, which runs the program's main routine, gets it from
// that routine's DictionaryInit instead, and loses it in its end-of-thread step like any other.
// After DictionaryKill the thread's file instances are destroyed, in the order HISTORICO_DETALLE,
// A_DETALLE, Detalle, HISTORICO_CABECERA, A_Cabecera, datafarm, Cabecera, which closes the disk
// files still open.
//
// Everything here works on the calling thread's objects only and must not be handed to another
// thread. Reaching a manager on a thread without a dictionary is a programming error
// (std::logic_error).
//
// The managers: each file's FileManager_<label> names the file by its label until its first use
// on the thread and by its disk name afterwards, registers the file's keys in declaration order
// (auto-numbering on "exp:Por_Control" and "HC:Por_Control" only), creates the file when missing
// and waits out a stale lock with "Recover=10". Field checks: REGIO 1 .. 99 and
// CANTIDAD_REMEDIOS 1 .. 5 in Cabecera and HISTORICO_CABECERA, CANTIDAD_REMEDIOS 1 .. 5 in
// A_Cabecera, CANTIDAD 1 .. 7 in Detalle and HISTORICO_DETALLE; a new line of Detalle or
// HISTORICO_DETALLE has CANTIDAD 1. Relations: Cabecera-Detalle on CONTROL (change and delete
// cascade), Cabecera-datafarm on FARMACIA = NUMERO (no actions: the files only open together),
// HISTORICO_CABECERA-HISTORICO_DETALLE on CONTROL (delete cascades); every relation manager
// frames its changes and deletes in a transaction.
#pragma once

#include "dictionary/files.h"
#include "dictionary/records.h"
#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/driver/file.h"

namespace dictionary {

// ---- Record buffers of the calling thread (EXP:N_RECETA is EXP.N_RECETA).
extern thread_local PrescriptionRecord EXP;         // Cabecera
extern thread_local MedicineLineRecord ID_;         // Detalle
extern thread_local PrescriptionRecord HC;          // HISTORICO_CABECERA
extern thread_local MedicineLineRecord HD;          // HISTORICO_DETALLE
extern thread_local PrescriptionExportRecord EXP1;  // A_Cabecera
extern thread_local MedicineLineExportRecord ID_1;  // A_DETALLE
extern thread_local PharmacyRecord DAT;             // datafarm

// The calling thread's record buffer of `file` (Decl(file).recordSize bytes).
void* Buffer(FileId file);

// ---- File instances of the calling thread, created at first need, bound to the buffers above.
driver::File& File(FileId file);
driver::File& Cabecera();
driver::File& Detalle();
driver::File& HISTORICO_CABECERA();
driver::File& HISTORICO_DETALLE();
driver::File& A_Cabecera();
driver::File& A_DETALLE();
driver::File& datafarm();

// ---- File managers.

// What the seven file managers share: set-up from the declaration, first use, release.
class DictionaryFileManager : public abc::FileManager {
 public:
  explicit DictionaryFileManager(FileId file) : id_(file) {}
  FileId id() const { return id_; }

  // Label as the file's name, the thread's buffer and file instance, the program's error
  // manager; then the library's set-up; then the thread's file-manager reference.
  void Init() override;
  // The library's release, then the reference cleared.
  void Kill() override;
  // The first run on the thread sets up the disk side (InitFile, creation, lock recovery, keys);
  // then the library's use.
  abc::Level Use(int kind) override;

 private:
  FileId id_;
};

class FileManager_Cabecera final : public DictionaryFileManager {
 public:
  FileManager_Cabecera() : DictionaryFileManager(FileId::Cabecera) {}
  abc::Level ValidateField(int field, bool notify) override;
  // New numbers go above the highest CONTROL of HISTORICO_CABECERA too.
  abc::Level NumberFloor(int key, double& floor, bool notify) override;
};

class FileManager_Detalle final : public DictionaryFileManager {
 public:
  FileManager_Detalle() : DictionaryFileManager(FileId::Detalle) {}
  void DefaultFields() override;
  abc::Level ValidateField(int field, bool notify) override;
};

class FileManager_HISTORICO_CABECERA final : public DictionaryFileManager {
 public:
  FileManager_HISTORICO_CABECERA() : DictionaryFileManager(FileId::HISTORICO_CABECERA) {}
  abc::Level ValidateField(int field, bool notify) override;
};

class FileManager_HISTORICO_DETALLE final : public DictionaryFileManager {
 public:
  FileManager_HISTORICO_DETALLE() : DictionaryFileManager(FileId::HISTORICO_DETALLE) {}
  void DefaultFields() override;
  abc::Level ValidateField(int field, bool notify) override;
};

class FileManager_A_Cabecera final : public DictionaryFileManager {
 public:
  FileManager_A_Cabecera() : DictionaryFileManager(FileId::A_Cabecera) {}
  abc::Level ValidateField(int field, bool notify) override;
};

class FileManager_A_DETALLE final : public DictionaryFileManager {
 public:
  FileManager_A_DETALLE() : DictionaryFileManager(FileId::A_DETALLE) {}
};

class FileManager_datafarm final : public DictionaryFileManager {
 public:
  FileManager_datafarm() : DictionaryFileManager(FileId::datafarm) {}
};

// ---- Relation managers.

class DictionaryRelationManager : public abc::RelationManager {
 public:
  explicit DictionaryRelationManager(FileId file) : id_(file) {}
  FileId id() const { return id_; }

  // The file manager's set-up, then the library's with transactions on.
  void Init();
  // The file manager's release, the library's release, the thread's relation-manager reference
  // cleared, and the file manager disposed of.
  void Kill() override;

 private:
  FileId id_;
};

class RelationManager_Cabecera final : public DictionaryRelationManager {
 public:
  RelationManager_Cabecera() : DictionaryRelationManager(FileId::Cabecera) {}
  void AddRelations() override;
};

class RelationManager_Detalle final : public DictionaryRelationManager {
 public:
  RelationManager_Detalle() : DictionaryRelationManager(FileId::Detalle) {}
  void AddRelations() override;
};

class RelationManager_HISTORICO_CABECERA final : public DictionaryRelationManager {
 public:
  RelationManager_HISTORICO_CABECERA() : DictionaryRelationManager(FileId::HISTORICO_CABECERA) {}
  void AddRelations() override;
};

class RelationManager_HISTORICO_DETALLE final : public DictionaryRelationManager {
 public:
  RelationManager_HISTORICO_DETALLE() : DictionaryRelationManager(FileId::HISTORICO_DETALLE) {}
  void AddRelations() override;
};

class RelationManager_A_Cabecera final : public DictionaryRelationManager {
 public:
  RelationManager_A_Cabecera() : DictionaryRelationManager(FileId::A_Cabecera) {}
};

class RelationManager_A_DETALLE final : public DictionaryRelationManager {
 public:
  RelationManager_A_DETALLE() : DictionaryRelationManager(FileId::A_DETALLE) {}
};

class RelationManager_datafarm final : public DictionaryRelationManager {
 public:
  RelationManager_datafarm() : DictionaryRelationManager(FileId::datafarm) {}
  void AddRelations() override;
};

// ---- The calling thread's dictionary.

// Creates and sets up the calling thread's managers (no file is opened, nothing is shown). Does
// nothing when the thread has its dictionary already.
void DictionaryInit();
// Releases them; does nothing on a thread without a dictionary.
void DictionaryKill();
bool HasDictionary();

// Created on every thread's start and destroyed at its end (on the thread hooks): its
// construction runs DictionaryInit on every thread but thread 1, its destruction DictionaryKill.
class ThreadDictionary {
 public:
  ThreadDictionary();
  ~ThreadDictionary();
  ThreadDictionary(const ThreadDictionary&) = delete;
  ThreadDictionary& operator=(const ThreadDictionary&) = delete;
};

// Puts ThreadDictionary and the release of the file instances on the thread hooks. Runs by
// itself when the program starts; calling it again does nothing.
void InstallThreadDictionary();

// ---- The two references per file (Access:Cabecera is Access_Cabecera(), Relate:Cabecera is
// Relate_Cabecera()): the calling thread's managers.
FileManager_Cabecera& Access_Cabecera();
FileManager_Detalle& Access_Detalle();
FileManager_HISTORICO_CABECERA& Access_HISTORICO_CABECERA();
FileManager_HISTORICO_DETALLE& Access_HISTORICO_DETALLE();
FileManager_A_Cabecera& Access_A_Cabecera();
FileManager_A_DETALLE& Access_A_DETALLE();
FileManager_datafarm& Access_datafarm();

RelationManager_Cabecera& Relate_Cabecera();
RelationManager_Detalle& Relate_Detalle();
RelationManager_HISTORICO_CABECERA& Relate_HISTORICO_CABECERA();
RelationManager_HISTORICO_DETALLE& Relate_HISTORICO_DETALLE();
RelationManager_A_Cabecera& Relate_A_Cabecera();
RelationManager_A_DETALLE& Relate_A_DETALLE();
RelationManager_datafarm& Relate_datafarm();

// The same by file; nullptr when the reference is not set on this thread.
DictionaryFileManager* AccessOf(FileId file);
DictionaryRelationManager* RelateOf(FileId file);

}  // namespace dictionary
