// Shared pieces of the window-frame tests: a data folder with the program's INI manager on it,
// the scripted presenter, procedure threads that carry their own dictionary, and small looks at
// the pharmacy file through a thread of its own.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/globals.h"
#include "dictionary/managers.h"
#include "platform/abc/errormanager.h"
#include "platform/abc/inimanager.h"
#include "platform/rt/thread.h"
#include "platform/view/scripted/scripted.h"
#include "support/temp_folder.h"

namespace frame_test {

// A message-box button as a test name shows it.
inline const char* ButtonName(rt::Button b) {
  switch (b) {
    case rt::Button::Yes: return "Yes";
    case rt::Button::No: return "No";
    case rt::Button::Cancel: return "Cancel";
    case rt::Button::Ok: return "Ok";
    default: return "Other";
  }
}

class FrameTest : public ::testing::Test {
 protected:
  FrameTest() {
    previousFatal_ = abc::GlobalErrorManager().SetFatalHandler([this](const abc::FatalReport& r) {
      std::lock_guard<std::mutex> lock(m_);
      fatal_.push_back(r.text);
    });
    abc::GlobalIniManager().Init(".\\brulvek.INI");
  }
  ~FrameTest() override {
    abc::GlobalIniManager().Kill();
    abc::GlobalErrorManager().SetFatalHandler(previousFatal_);
  }
  void TearDown() override {
    std::lock_guard<std::mutex> lock(m_);
    EXPECT_TRUE(fatal_.empty()) << fatal_.front();
  }

  // `body` on a new procedure thread (thread 1 gets its dictionary as the main routine gives it).
  int Start(std::function<void()> body) {
    return ui_.Start([body = std::move(body)] {
      if (rt::ThreadNumber() == 1) dictionary::DictionaryInit();
      body();
    });
  }
  void Run(std::function<void()> body) { ui_.WaitThreadEnd(Start(std::move(body))); }

  // Answers the next message box with `button` after checking its caption.
  void Answer(const std::string& caption, rt::Button button) {
    view::scripted::MessageDriver m = ui_.WaitMessage();
    EXPECT_EQ(m.Caption(), caption);
    m.Press(button);
  }

  // ---- The pharmacy file, read and written by threads of their own.
  void AddPharmacy(int number, const std::string& name) {
    Run([&] {
      auto& fm = dictionary::Access_datafarm();
      fm.Open();
      dictionary::DAT.clear();
      dictionary::DAT.NUMERO = static_cast<rt::SHORT>(number);
      dictionary::DAT.NOMBRE = name;
      ASSERT_EQ(fm.AddRecord(true), abc::kLevelDone);
      fm.Close();
    });
  }
  std::optional<std::string> PharmacyName(int number) {
    std::optional<std::string> name;
    Run([&] {
      auto& fm = dictionary::Access_datafarm();
      fm.Open();
      dictionary::DAT.clear();
      dictionary::DAT.NUMERO = static_cast<rt::SHORT>(number);
      if (fm.TryFetch(1) == abc::kLevelDone) name = dictionary::DAT.NOMBRE.str();
      fm.Close();
    });
    return name;
  }
  void RenamePharmacy(int number, const std::string& name) {
    Run([&] {
      auto& fm = dictionary::Access_datafarm();
      fm.Open();
      dictionary::DAT.clear();
      dictionary::DAT.NUMERO = static_cast<rt::SHORT>(number);
      ASSERT_EQ(fm.TryFetch(1), abc::kLevelDone);
      dictionary::DAT.NOMBRE = name;
      ASSERT_EQ(fm.ChangeRecord(true), abc::kLevelDone);
      fm.Close();
    });
  }

  testsupport::TempFolder folder_;
  view::scripted::ScriptedPresenter ui_;

 private:
  std::mutex m_;
  std::vector<std::string> fatal_;
  abc::ErrorManager::FatalHandler previousFatal_;
};

}  // namespace frame_test
