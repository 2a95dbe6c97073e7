// Shared pieces of the data-layer tests: a fresh data folder as the current folder, the scripted
// presenter that answers the message boxes, procedure threads that carry their own dictionary,
// a fatal handler that records instead of ending the test, and raw looks at the disk files.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "dictionary/files.h"
#include "dictionary/managers.h"
#include "packed_field.h"
#include "platform/abc/errormanager.h"
#include "platform/driver/file.h"
#include "platform/rt/thread.h"
#include "platform/view/scripted/scripted.h"
#include "support/temp_folder.h"

namespace managers_test {

namespace fs = std::filesystem;

using DataFolder = testsupport::TempFolder;

// Raw SQL on a data file, as another tool (or another station) would see it.
class RawDb {
 public:
  explicit RawDb(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      throw std::runtime_error("cannot open " + path);
    sqlite3_busy_timeout(db_, 5000);
  }
  ~RawDb() { sqlite3_close(db_); }
  RawDb(const RawDb&) = delete;
  RawDb& operator=(const RawDb&) = delete;

  int Exec(const std::string& sql) {
    return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr);
  }
  long long Scalar(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    long long v = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
      v = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return v;
  }
  std::vector<long long> Column(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::vector<long long> out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK)
      while (sqlite3_step(st) == SQLITE_ROW) out.push_back(sqlite3_column_int64(st, 0));
    sqlite3_finalize(st);
    return out;
  }

 private:
  sqlite3* db_ = nullptr;
};

// The rows of a table, read without any index.
inline long long Rows(const std::string& diskName, const std::string& table,
                      const std::string& where = "") {
  RawDb db(diskName);
  return db.Scalar("SELECT count(*) FROM \"" + table + "\" NOT INDEXED" +
                   (where.empty() ? "" : " WHERE " + where));
}

// Fatal messages are recorded instead of ending the test program.
class FatalRecorder {
 public:
  FatalRecorder() {
    previous_ = abc::GlobalErrorManager().SetFatalHandler([this](const abc::FatalReport& r) {
      std::lock_guard<std::mutex> lock(m_);
      reports_.push_back(r);
    });
  }
  ~FatalRecorder() { abc::GlobalErrorManager().SetFatalHandler(previous_); }
  std::vector<abc::FatalReport> Reports() const {
    std::lock_guard<std::mutex> lock(m_);
    return reports_;
  }

 private:
  mutable std::mutex m_;
  std::vector<abc::FatalReport> reports_;
  abc::ErrorManager::FatalHandler previous_;
};

// The usual set-up: data folder, presenter, fatal recorder. Procedures run on rt threads, which
// get their dictionary when they start.
class DataTest : public ::testing::Test {
 protected:
  DataFolder folder_;
  FatalRecorder fatal_;
  view::scripted::ScriptedPresenter ui_;

  // Runs `body` on a new procedure thread and waits for it to end (messages must not come, or
  // be answered by the presenter's shutdown).
  // Thread 1 gets its dictionary from the program's main routine, which these tests stand in for.
  void Run(std::function<void()> body) { Wait(Start(std::move(body))); }
  int Start(std::function<void()> body) {
    return ui_.Start([body = std::move(body)] {
      if (rt::ThreadNumber() == 1) dictionary::DictionaryInit();
      body();
    });
  }
  void Wait(int thread) { ui_.WaitThreadEnd(thread); }

  // Answers the next message box with `button` after checking its caption; returns its text.
  std::string Answer(const std::string& caption, rt::Button button = rt::Button::Ok) {
    view::scripted::MessageDriver m = ui_.WaitMessage();
    EXPECT_EQ(m.Caption(), caption);
    std::string text = m.Text();
    m.Press(button);
    return text;
  }
  std::size_t MessageCount() const { return ui_.MessagesShown().size(); }
};

// A prescription header in `rec` ready to be written: valid branch and line count.
inline void FillPrescription(dictionary::PrescriptionRecord& rec, int number, int branch = 1,
                             int lines = 1) {
  rec.N_RECETA = number;
  rec.REGIO = static_cast<rt::BYTE>(branch);
  rec.CANTIDAD_REMEDIOS = static_cast<rt::BYTE>(lines);
  rec.MES = "3";
  rec.ANO = "2024";
}

inline void FillLine(dictionary::MedicineLineRecord& rec, int control, int number, int branch,
                     unsigned troquel) {
  rec.clear();
  rec.CONTROL = control;
  rec.N_RECETA = number;
  rec.REGIO = static_cast<rt::BYTE>(branch);
  rec.TROQUEL = troquel;
  rec.CANTIDAD = 1;
  rec.MES = "3";
  rec.ANO = "2024";
}

}  // namespace managers_test
