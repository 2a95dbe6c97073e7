// The history moves through the real process frame, against the driver's own copy loop and raw
// SQLite, on one billing month of 2,000 prescriptions with 3 lines each inside 12 months of data.
//
//   build/bench/history_bench [rounds]          (3 rounds unless told; medians are printed)
//
// Each round starts from the same files and times the move of the month to history and its way
// back three ways:
//   frame:  historico's two steps and vuelta_histo's two steps (history/moves.h), each a process
//           procedure with its progress window under the scripted presenter and its real timer;
//   driver: the same reads, month tests, adds and deletes as a plain loop over driver::File, in
//           streaming mode with quick scan, without any window;
//   raw:    INSERT INTO ... SELECT plus DELETE of the same rows, in one transaction per direction.
// It prints frame / driver (goal: at most 1.25) and frame / raw, the longest single timer tick
// of the frame (goal: under 0.2 s) and how long a Cancel pressed in a running step takes to close
// its window. Everything runs in a temporary folder on disk, with the driver's rollback journal.
//
// In the same rounds it times the liquidation export of the same month (liquidation/export.h:
// the emptying of both liquidation files, Exportar and export_remedios through the process frame,
// the completeness mark) against raw SQLite emptying both tables and filling them with
// INSERT INTO ... SELECT of the same rows (REGIO turned into its text, as the export does), in
// one transaction; it prints export frame / raw (goal: at most 2).
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/process_procedure.h"
#include "bench_support.h"
#include "dictionary/files.h"
#include "dictionary/managers.h"
#include "dictionary/records.h"
#include "history/moves.h"
#include "liquidation/export.h"
#include "liquidation/liquidation_files.h"
#include "platform/abc/inimanager.h"
#include "platform/driver/file.h"
#include "platform/rt/thread.h"
#include "platform/view/scripted/scripted.h"

namespace {

using Clock = std::chrono::steady_clock;
using dictionary::MedicineLineRecord;
using dictionary::PrescriptionRecord;

constexpr int kMonths = 12;
constexpr int kPerMonth = 2000;
constexpr const char* kMes = "5";
constexpr const char* kAno = "2024";

using bench::Check;
using bench::Median;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

const std::vector<std::string>& DiskFiles() {
  static const std::vector<std::string> files = {
      dictionary::CabeceraDecl().diskName, dictionary::DetalleDecl().diskName,
      dictionary::HISTORICO_CABECERADecl().diskName, dictionary::HISTORICO_DETALLEDecl().diskName};
  return files;
}

void Save() {
  for (const auto& f : DiskFiles()) std::filesystem::copy_file(f, "pristine-" + f);
}
void Restore() {
  for (const auto& f : DiskFiles())
    std::filesystem::copy_file("pristine-" + f, f, std::filesystem::copy_options::overwrite_existing);
}

void MakeData() {
  PrescriptionRecord p;
  MedicineLineRecord m;
  driver::File cab(dictionary::CabeceraDecl(), &p), det(dictionary::DetalleDecl(), &m);
  driver::File hcab(dictionary::HISTORICO_CABECERADecl(), &p), hdet(dictionary::HISTORICO_DETALLEDecl(), &m);
  for (driver::File* f : {&cab, &det, &hcab, &hdet}) Check(f->Create() && f->Open(), *f, "create");
  cab.Stream();
  // Prescription `control` (from 1) falls in month 1 + (control - 1) / kPerMonth.
  bench::AddPrescriptions(
      cab, det, kMonths * kPerMonth, 3,
      [&p](long long i) {
        const auto control = static_cast<rt::LONG>(i);
        p.clear();
        p.CONTROL = control;
        p.N_RECETA = 100000 + control;
        p.REGIO = static_cast<rt::BYTE>(1 + control % 40);
        p.MES = std::to_string(1 + (control - 1) / kPerMonth);
        p.ANO = kAno;
        p.AFILIADO = "AF" + std::to_string(control * 7 % 100000);
        p.APELLIDO_Y_NOMBRE = "Paciente " + std::to_string(control);
        p.FARMACIA = 12;
        p.CANTIDAD_REMEDIOS = 3;
      },
      [&p, &m](int t) {
        m.clear();
        m.CONTROL = p.CONTROL;
        m.N_RECETA = p.N_RECETA;
        m.REGIO = p.REGIO;
        m.MES = p.MES.view();
        m.ANO = kAno;
        m.TROQUEL = 5000 + static_cast<rt::ULONG>(t);
        m.NOMBRE_P = "Remedio " + std::to_string(t);
        m.CANTIDAD = 1;
      });
  cab.Flush();
  for (driver::File* f : {&cab, &det, &hcab, &hdet}) f->Close();
}

// The two liquidation files, empty, as the first export would leave them; put back before each
// way of exporting, with no completeness mark.
void SaveLiquidation() {
  for (const driver::FileDecl* d : {&dictionary::A_CabeceraDecl(), &dictionary::A_DETALLEDecl()}) {
    std::vector<unsigned char> buffer(d->recordSize);
    driver::File f(*d, buffer.data());
    Check(f.Create(), f, "create");
    std::filesystem::copy_file(d->diskName, "pristine-" + d->diskName);
  }
}
void RestoreLiquidation() {
  for (const driver::FileDecl* d : {&dictionary::A_CabeceraDecl(), &dictionary::A_DETALLEDecl()})
    std::filesystem::copy_file("pristine-" + d->diskName, d->diskName, std::filesystem::copy_options::overwrite_existing);
  std::filesystem::remove(liquidation::kMarkFileName);
}

// ---- The driver's own loop ---------------------------------------------------------------------

std::string_view Trim(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

template <class Record>
void DriverMove(const driver::FileDecl& fromDecl, const driver::FileDecl& toDecl, const char* key) {
  Record from, to;
  driver::File src(fromDecl, &from), dst(toDecl, &to);
  Check(src.Open() && dst.Open(), src, "open");
  src.Stream();
  dst.Stream();
  src.Send("QUICKSCAN=on");
  src.SetOrder(fromDecl.keyNumber(key));
  while (src.Next()) {
    if (Trim(from.MES.view()) != kMes || Trim(from.ANO.view()) != kAno) continue;
    std::memcpy(&to, &from, sizeof to);
    if (dst.Add() && !src.Delete()) dst.Delete();
  }
  src.Flush();
  dst.Flush();
  src.Close();
  dst.Close();
}

void DriverDirection(bool out) {
  using namespace dictionary;
  if (out) {
    DriverMove<MedicineLineRecord>(DetalleDecl(), HISTORICO_DETALLEDecl(), "por_mesfac");
    DriverMove<PrescriptionRecord>(CabeceraDecl(), HISTORICO_CABECERADecl(), "POR_FECHFAC");
  } else {
    DriverMove<MedicineLineRecord>(HISTORICO_DETALLEDecl(), DetalleDecl(), "por_mesfac");
    DriverMove<PrescriptionRecord>(HISTORICO_CABECERADecl(), CabeceraDecl(), "POR_FECHFAC");
  }
}

// ---- Raw SQLite -------------------------------------------------------------------------------

class Raw {
 public:
  Raw()
      : session_({&dictionary::CabeceraDecl(), &dictionary::DetalleDecl(), &dictionary::HISTORICO_CABECERADecl(),
                  &dictionary::HISTORICO_DETALLEDecl()}) {}
  void Exec(const std::string& sql) { session_.Exec(sql); }
  void Move(const driver::FileDecl& from, const driver::FileDecl& to) {
    const std::string where = std::string(" WHERE MES = '") + kMes + "' AND ANO = '" + kAno + "'";
    const std::string cols = Columns(from);
    Exec("INSERT INTO \"" + to.label + "\".\"" + to.label + "\" (" + cols + ") SELECT " + cols + " FROM \"" +
         from.label + "\".\"" + from.label + "\"" + where);
    Exec("DELETE FROM \"" + from.label + "\".\"" + from.label + "\"" + where);
  }
  void Direction(bool out) {
    using namespace dictionary;
    Exec("BEGIN");
    if (out) {
      Move(DetalleDecl(), HISTORICO_DETALLEDecl());
      Move(CabeceraDecl(), HISTORICO_CABECERADecl());
    } else {
      Move(HISTORICO_DETALLEDecl(), DetalleDecl());
      Move(HISTORICO_CABECERADecl(), CabeceraDecl());
    }
    Exec("COMMIT");
  }

 private:
  // Every column of the table but the position: the revision, the fields, the key columns.
  std::string Columns(const driver::FileDecl& d) {
    std::string out;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "PRAGMA \"" + d.label + "\".table_info(\"" + d.label + "\")";
    sqlite3_prepare_v2(session_.db(), sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      if (name == "brulvek_pos") continue;
      if (!out.empty()) out += ", ";
      out += "\"" + name + "\"";
    }
    sqlite3_finalize(st);
    return out;
  }
  bench::RawSession session_;
};

// The export's raw counterpart: both liquidation tables emptied and filled from the working
// tables, every target column but the position from the source column of the same name; REGIO
// (a number in the working files) as its text and as its blank-padded key bytes.
class RawExport {
 public:
  RawExport()
      : session_({&dictionary::CabeceraDecl(), &dictionary::DetalleDecl(), &dictionary::A_CabeceraDecl(),
                  &dictionary::A_DETALLEDecl()}) {}
  void Run() {
    using namespace dictionary;
    session_.Exec("BEGIN");
    Copy(CabeceraDecl(), A_CabeceraDecl());
    Copy(DetalleDecl(), A_DETALLEDecl());
    session_.Exec("COMMIT");
  }

 private:
  void Copy(const driver::FileDecl& from, const driver::FileDecl& to) {
    std::string targets, sources;
    sqlite3_stmt* st = nullptr;
    const std::string sql = "PRAGMA \"" + to.label + "\".table_info(\"" + to.label + "\")";
    sqlite3_prepare_v2(session_.db(), sql.c_str(), -1, &st, nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
      const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
      if (name == "brulvek_pos") continue;
      if (!targets.empty()) {
        targets += ", ";
        sources += ", ";
      }
      targets += "\"" + name + "\"";
      if (name == "REGIO")
        sources += "CAST(REGIO AS TEXT)";
      else if (name == "brulvek_key_REGIO")
        sources += "CAST(substr(CAST(REGIO AS TEXT) || '  ', 1, 2) AS BLOB)";
      else
        sources += "\"" + name + "\"";
    }
    sqlite3_finalize(st);
    const std::string where = std::string(" WHERE MES = '") + kMes + "' AND ANO = '" + kAno + "'";
    session_.Exec("DELETE FROM \"" + to.label + "\".\"" + to.label + "\"");
    session_.Exec("INSERT INTO \"" + to.label + "\".\"" + to.label + "\" (" + targets + ") SELECT " + sources +
                  " FROM \"" + from.label + "\".\"" + from.label + "\"" + where);
  }
  bench::RawSession session_;
};

// ---- The frame --------------------------------------------------------------------------------

struct FrameResult {
  double out = 0, back = 0, longestTick = 0;
};

FrameResult FrameRound(view::scripted::ScriptedPresenter& ui) {
  FrameResult r;
  ui.WaitThreadEnd(ui.Start([&r] {
    if (rt::ThreadNumber() == 1) dictionary::DictionaryInit();
    const app::RunMonth month{kMes, kAno};
    app::ThreadProcessRunStats() = {};
    const auto t0 = Clock::now();
    const history::MoveTally a = history::MoveToHistory(month);
    const auto t1 = Clock::now();
    const history::MoveTally b = history::BringBackFromHistory(month);
    const auto t2 = Clock::now();
    if (!a.clean() || !b.clean()) std::fprintf(stderr, "the frame left records behind\n");
    r.out = Seconds(t1 - t0);
    r.back = Seconds(t2 - t1);
    r.longestTick = Seconds(app::ThreadProcessRunStats().longestTick);
  }));
  return r;
}

double ExportRound(view::scripted::ScriptedPresenter& ui) {
  double seconds = 0;
  ui.WaitThreadEnd(ui.Start([&seconds] {
    if (rt::ThreadNumber() == 1) dictionary::DictionaryInit();
    const auto t0 = Clock::now();
    const liquidation::LiquidationEnd end = liquidation::GenerateLiquidation(app::RunMonth{kMes, kAno});
    seconds = Seconds(Clock::now() - t0);
    if (end != liquidation::LiquidationEnd::Complete) std::fprintf(stderr, "the export did not complete\n");
  }));
  return seconds;
}

double CancelLatency(view::scripted::ScriptedPresenter& ui) {
  const int t = ui.Start([] {
    if (rt::ThreadNumber() == 1) dictionary::DictionaryInit();
    history::MoveTally tally;
    history::EXPORTAR_DETALLE(app::RunMonth{kMes, kAno}, tally);
  });
  view::scripted::WindowDriver w = ui.WaitProcedure("EXPORTAR_DETALLE");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // into the run, well before its end
  const auto t0 = Clock::now();
  double latency = -1;  // the step ended before the press: no figure this round
  try {
    w.Press("?PROGRESS:CANCEL");
    w.WaitClosed();
    latency = Seconds(Clock::now() - t0);
  } catch (const std::exception&) {
  }
  ui.WaitThreadEnd(t);
  return latency;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const std::filesystem::path folder = bench::NewTempFolder("history-bench");
  std::filesystem::current_path(folder);
  try {
    std::printf("data: %d months x %d prescriptions x 3 lines; moving month %s/%s\n", kMonths, kPerMonth, kMes, kAno);
    MakeData();
    Save();
    SaveLiquidation();
    view::scripted::ScriptedPresenter ui(std::chrono::seconds(120));
    abc::GlobalIniManager().Init(".\\brulvek.INI");

    std::vector<double> frame, driverLoop, raw, ticks, cancels, exportFrame, exportRaw;
    for (int i = 0; i < rounds; ++i) {
      Restore();
      const FrameResult f = FrameRound(ui);
      frame.push_back(f.out + f.back);
      ticks.push_back(f.longestTick);

      Restore();
      double d = 0;
      std::thread([&d] {
        const auto t0 = Clock::now();
        DriverDirection(true);
        DriverDirection(false);
        d = Seconds(Clock::now() - t0);
      }).join();
      driverLoop.push_back(d);

      Restore();
      {
        Raw r;
        const auto t0 = Clock::now();
        r.Direction(true);
        r.Direction(false);
        raw.push_back(Seconds(Clock::now() - t0));
      }
      Restore();
      if (const double c = CancelLatency(ui); c >= 0) cancels.push_back(c);

      Restore();
      RestoreLiquidation();
      exportFrame.push_back(ExportRound(ui));
      RestoreLiquidation();
      {
        RawExport r;
        const auto t0 = Clock::now();
        r.Run();
        exportRaw.push_back(Seconds(Clock::now() - t0));
      }
      std::printf("round %d: frame %.3f s (out %.3f, back %.3f), driver loop %.3f s, raw SQLite %.3f s\n", i + 1,
                  frame.back(), f.out, f.back, driverLoop.back(), raw.back());
      std::printf("round %d: export frame %.3f s, export raw SQLite %.3f s\n", i + 1, exportFrame.back(),
                  exportRaw.back());
    }
    // Ratios round by round: the three ways of one round run close together, so a busy machine
    // weighs on them alike.
    std::vector<double> toDriver, toRaw, exportToRaw;
    for (std::size_t i = 0; i < frame.size(); ++i) {
      toDriver.push_back(frame[i] / driverLoop[i]);
      toRaw.push_back(frame[i] / raw[i]);
      exportToRaw.push_back(exportFrame[i] / exportRaw[i]);
    }
    std::printf("median: frame %.3f s, driver loop %.3f s, raw SQLite %.3f s\n", Median(frame), Median(driverLoop),
                Median(raw));
    std::printf("frame / driver loop: %.2f (median of the rounds; goal <= 1.25)\n", Median(toDriver));
    std::printf("frame / raw SQLite:  %.2f (median of the rounds)\n", Median(toRaw));
    std::printf("longest tick: %.3f s (goal < 0.2 s)\n", *std::max_element(ticks.begin(), ticks.end()));
    if (cancels.empty())
      std::printf("cancel: every step ended before the press\n");
    else
      std::printf("cancel takes effect within: %.3f s\n", *std::max_element(cancels.begin(), cancels.end()));
    std::printf("export frame / raw SQLite: %.2f (median of the rounds; goal <= 2; frame %.3f s, raw %.3f s)\n",
                Median(exportToRaw), Median(exportFrame), Median(exportRaw));
    abc::GlobalIniManager().Kill();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "history_bench: %s\n", e.what());
    std::filesystem::current_path("/");
    std::filesystem::remove_all(folder);
    return 1;
  }
  std::filesystem::current_path("/");
  std::filesystem::remove_all(folder);
  return 0;
}
