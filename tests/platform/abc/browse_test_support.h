// The browse tests' own window: a list over one data file with insert, change, delete and close
// buttons, an optional locator entry and an optional second list of the highlighted
// prescription's medicine lines, run by a plain abc::WindowManager on a procedure thread and
// driven through the scripted presenter.
//
// A test fills a BrowseConfig (file, key, locator, step manager, columns, data, update hook),
// starts RunTestBrowse on a procedure thread and waits for the caption "Prueba lista", which the
// window takes once its lists are filled. The update hook runs on the procedure thread, inside
// the browse's record action, with the record in the buffer; the calls it saw are kept in the
// harness.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "dictionary/files.h"
#include "dictionary/managers.h"
#include "platform/abc/browsemanager.h"
#include "platform/abc/errormanager.h"
#include "platform/abc/locator.h"
#include "platform/abc/stepmanager.h"
#include "platform/abc/windowmanager.h"
#include "platform/driver/view.h"
#include "platform/rt/binding.h"
#include "platform/rt/window.h"
#include "platform/view/scripted/scripted.h"
#include "support/temp_folder.h"

namespace browse_test {

using dictionary::FileId;
using view::scripted::WindowDriver;

enum class LocatorKind { None, Plain, Text, Filter, FilterFloatRight };
enum class StepKind { None, Long, Real, Text };

struct BrowseConfig {
  FileId file = FileId::datafarm;
  std::string key = "por_numero";
  LocatorKind locator = LocatorKind::None;
  std::string locatorField;                   // "NOMBRE"; the key's first component when empty
  std::function<rt::Binding()> locatorEntry;  // an entry "?Locator" bound so; none when empty
  std::string locatorPicture = "@s20";
  StepKind step = StepKind::None;
  std::vector<rt::ListColumn> columns;
  std::vector<std::string> fields;            // the queue fields, by name
  bool lineList = false;                      // "?Lines": the highlighted prescription's lines
  int rowsPerPage = 5;
  bool withInsert = true;
  bool editViaPopup = true;                   // record actions by key (and in the popup)
  // Writes the test data (procedure thread, files open, before the window opens).
  std::function<void()> seed;
  // The update hook; cancelled when empty.
  std::function<int(abc::WindowManager&, int request)> hook;
};

struct HookCall {
  int request = 0;
  std::string record;  // the first queue field of the record in the buffer, as text
};

class Harness {
 public:
  explicit Harness(BrowseConfig config) : config(std::move(config)) {}
  BrowseConfig config;

  void Record(HookCall call) {
    std::lock_guard<std::mutex> lock(m_);
    calls_.push_back(std::move(call));
  }
  std::vector<HookCall> Calls() const {
    std::lock_guard<std::mutex> lock(m_);
    return calls_;
  }

 private:
  mutable std::mutex m_;
  std::vector<HookCall> calls_;
};

class TestManager : public abc::WindowManager {
 public:
  TestManager(rt::Window& window, Harness& harness) : abc::WindowManager(window), harness_(&harness) {}
  int RunUpdate(int procedure, int request) override {
    abc::WindowManager::RunUpdate(procedure, request);
    const driver::FileDecl& d = dictionary::Decl(harness_->config.file);
    const int field = d.fieldNumber(harness_->config.fields.front());
    const rt::Value v = driver::ReadField(d, dictionary::Buffer(harness_->config.file), field);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v.number);
    harness_->Record(HookCall{request, v.isText() ? v.text : std::string(buf)});
    if (!harness_->config.hook) return abc::kResponseCancelled;
    return harness_->config.hook(*this, request);
  }

 private:
  Harness* harness_;
};

inline std::unique_ptr<abc::StepManager> MakeStep(StepKind kind) {
  switch (kind) {
    case StepKind::Long: {
      auto s = std::make_unique<abc::LongStepManager>();
      s->Init(abc::kStepRuntimeLimits);
      return s;
    }
    case StepKind::Real: {
      auto s = std::make_unique<abc::RealStepManager>();
      s->Init(abc::kStepRuntimeLimits);
      return s;
    }
    case StepKind::Text: {
      auto s = std::make_unique<abc::TextStepManager>();
      s->Init(abc::kStepRuntimeLimits, abc::kStepAlphanumeric);
      return s;
    }
    case StepKind::None: break;
  }
  return nullptr;
}

inline std::unique_ptr<abc::Locator> MakeLocator(LocatorKind kind) {
  switch (kind) {
    case LocatorKind::Plain: return std::make_unique<abc::Locator>();
    case LocatorKind::Text: return std::make_unique<abc::TextLocator>();
    case LocatorKind::Filter: return std::make_unique<abc::FilterLocator>();
    case LocatorKind::FilterFloatRight: {
      auto f = std::make_unique<abc::FilterLocator>();
      f->FLOATRIGHT = true;
      return f;
    }
    case LocatorKind::None: break;
  }
  return nullptr;
}

// The test window procedure (on a procedure thread).
inline void RunTestBrowse(Harness& h) {
  const BrowseConfig& cfg = h.config;
  const bool ownDictionary = !dictionary::HasDictionary();
  if (ownDictionary) dictionary::DictionaryInit();
  {
    abc::RelationManager& rm = *dictionary::RelateOf(cfg.file);
    if (cfg.lineList) rm.ForceOpen();
    rm.Open();
    if (cfg.lineList) dictionary::Access_Detalle().Use(abc::kUseOperate);
    if (cfg.seed) cfg.seed();

    const driver::FileDecl& decl = dictionary::Decl(cfg.file);
    rt::Window w(rt::WindowKind::Dialog, "test_browse", "Prueba");
    const int list = w.List("?List");
    for (const rt::ListColumn& c : cfg.columns) w.Ref(list).Column(c);
    const int insert = w.Button("?Insert", "&Insert");
    const int change = w.Button("?Change", "&Change");
    const int remove = w.Button("?Delete", "&Delete");
    const int close = w.Button("?Close", "&Close");
    int entry = 0;
    if (cfg.locatorEntry) entry = w.Entry("?Locator", cfg.locatorPicture, cfg.locatorEntry());
    int lines = 0;
    if (cfg.lineList) {
      lines = w.List("?Lines");
      w.Ref(lines).Column(rt::ListColumn{"TROQUEL", "@n13", 52, rt::Align::Right});
      w.Ref(lines).Column(rt::ListColumn{"Control", "@n-14", 56, rt::Align::Right});
    }

    TestManager wm(w, h);
    wm.Init();
    driver::View view(dictionary::File(cfg.file));
    abc::BrowseManager browse;
    browse.Init(list, view, rm, wm);
    if (cfg.withInsert) browse.INSERTCONTROL = insert;
    browse.CHANGECONTROL = change;
    browse.DELETECONTROL = remove;
    browse.ASKPROCEDURE = 1;
    browse.EDITVIAPOPUP = cfg.editViaPopup;

    driver::View lineView(dictionary::Detalle());
    abc::BrowseManager lineBrowse;
    std::unique_ptr<abc::FilterLocator> lineLocator;
    if (cfg.lineList) {
      lineBrowse.Init(lines, lineView, dictionary::Relate_Detalle(), wm);
    }
    wm.AddResponseButton(close, abc::kResponseCompleted);
    wm.Open();

    browse.SetRowsPerPage(cfg.rowsPerPage);
    std::unique_ptr<abc::StepManager> step = MakeStep(cfg.step);
    browse.AddKeyOrder(decl.keyNumber(cfg.key), step.get());
    std::unique_ptr<abc::Locator> locator = MakeLocator(cfg.locator);
    if (locator) {
      const int field = cfg.locatorField.empty()
                            ? decl.keys.at(static_cast<std::size_t>(decl.keyNumber(cfg.key) - 1)).fields.front()
                            : decl.fieldNumber(cfg.locatorField);
      browse.SetOrderLocator(*locator);
      locator->Init(entry, field, true);
    }
    for (const std::string& f : cfg.fields) browse.AddField(decl.fieldNumber(f));
    if (cfg.lineList) {
      const driver::FileDecl& ld = dictionary::DetalleDecl();
      lineBrowse.SetRowsPerPage(cfg.rowsPerPage);
      lineBrowse.AddKeyOrder(ld.keyNumber("Por_Control"));
      lineBrowse.AddLinkRange(ld.fieldNumber("CONTROL"), dictionary::Relate_Detalle(),
                              dictionary::Relate_Cabecera());
      lineLocator = std::make_unique<abc::FilterLocator>();
      lineLocator->FLOATRIGHT = true;
      lineBrowse.SetOrderLocator(*lineLocator);
      lineLocator->Init(0, ld.fieldNumber("CONTROL"), true);
      lineBrowse.AddField(ld.fieldNumber("TROQUEL"));
      lineBrowse.AddField(ld.fieldNumber("CONTROL"));
    }
    wm.SetAlertKeys();
    browse.Reset(true);
    if (cfg.lineList) lineBrowse.Reset(true);
    w.SetCaption("Prueba lista");
    wm.RunEventLoop();
    wm.Kill();
    rm.Close();
  }
  if (ownDictionary) dictionary::DictionaryKill();
}

// ---- Data.

inline std::string Two(int n) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d", n);
  return buf;
}

// Pharmacies 1..count named "Farmacia 01" ...
inline void SeedPharmacies(int count) {
  driver::File& f = dictionary::datafarm();
  for (int i = 1; i <= count; ++i) {
    dictionary::DAT.clear();
    dictionary::DAT.NUMERO = static_cast<rt::SHORT>(i);
    dictionary::DAT.NOMBRE = "Farmacia " + Two(i);
    dictionary::DAT.DOMI = "f" + Two(i) + "@example.com";
    ASSERT_TRUE(f.Add()) << f.errorText();
  }
}

// Prescriptions 1..count: CONTROL and N_RECETA i, AFILIADO "1nn" (100 + i), MATRI 1.5 i;
// prescription i has i % 3 medicine lines with TROQUEL 100 i + j.
inline void SeedPrescriptions(int count) {
  driver::File& f = dictionary::Cabecera();
  driver::File& d = dictionary::Detalle();
  dictionary::Access_Detalle().Use(abc::kUseOperate);
  for (int i = 1; i <= count; ++i) {
    dictionary::EXP.clear();
    dictionary::EXP.CONTROL = i;
    dictionary::EXP.N_RECETA = i;
    dictionary::EXP.REGIO = 1;
    dictionary::EXP.CANTIDAD_REMEDIOS = 1;
    dictionary::EXP.AFILIADO = std::to_string(100 + i);
    dictionary::EXP.MATRI = 1.5 * i;
    ASSERT_TRUE(f.Add()) << f.errorText();
    for (int j = 1; j <= i % 3; ++j) {
      dictionary::ID_.clear();
      dictionary::ID_.CONTROL = i;
      dictionary::ID_.N_RECETA = i;
      dictionary::ID_.REGIO = 1;
      dictionary::ID_.TROQUEL = static_cast<rt::ULONG>(100 * i + j);
      dictionary::ID_.CANTIDAD = 1;
      ASSERT_TRUE(d.Add()) << d.errorText();
    }
  }
}

inline BrowseConfig PharmacyConfig(int count) {
  BrowseConfig c;
  c.file = FileId::datafarm;
  c.key = "por_numero";
  c.columns = {rt::ListColumn{"Razón Social", "@s30", 105}, rt::ListColumn{"E-mail", "@s40", 145}};
  c.fields = {"NOMBRE", "DOMI", "NUMERO"};
  c.seed = [count] { SeedPharmacies(count); };
  return c;
}

inline BrowseConfig PrescriptionConfig(int count, const std::string& key) {
  BrowseConfig c;
  c.file = FileId::Cabecera;
  c.key = key;
  c.columns = {rt::ListColumn{"Afiliado", "@s20", 80}, rt::ListColumn{"Mat.RP", "@n10.2", 40}};
  c.fields = {"AFILIADO", "MATRI", "CONTROL"};
  c.seed = [count] { SeedPrescriptions(count); };
  return c;
}

// ---- Looking at the list.

inline std::vector<std::string> Column(const WindowDriver& w, const std::string& list, std::size_t column = 0) {
  std::vector<std::string> out;
  for (const rt::ListRow& r : w.Rows(list)) out.push_back(column < r.cells.size() ? r.cells[column] : "");
  return out;
}

struct Page {
  std::string first;
  std::string last;
  std::string highlighted;
  bool operator==(const Page&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Page& p) {
  return os << "{" << p.first << " .. " << p.last << ", highlighted " << p.highlighted << "}";
}

inline Page PageOf(const WindowDriver& w, const std::string& list = "?List") {
  const std::vector<std::string> c = Column(w, list);
  Page p;
  if (c.empty()) return p;
  p.first = c.front();
  p.last = c.back();
  const int row = w.SelectedRow(list);
  if (row >= 1 && static_cast<std::size_t>(row) <= c.size()) p.highlighted = c[static_cast<std::size_t>(row - 1)];
  return p;
}

// The usual fixture: a data folder, the presenter, and one test window started on demand.
class BrowseTest : public ::testing::Test {
 protected:
  // Destroyed in reverse: the presenter ends the procedure thread before the harness and the
  // data folder go.
  testsupport::TempFolder folder_;
  std::unique_ptr<Harness> harness_;
  view::scripted::ScriptedPresenter ui_;

  WindowDriver Start(BrowseConfig config) {
    harness_ = std::make_unique<Harness>(std::move(config));
    Harness* h = harness_.get();
    ui_.Start([h] { RunTestBrowse(*h); });
    return ui_.WaitCaption("Prueba lista");
  }
};

}  // namespace browse_test
