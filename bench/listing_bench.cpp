// The listing of a billing month through the real process frame, to numbered pages: a month of
// 10,000 prescriptions with 30,000 lines inside a Detalle of about 200,000 lines (made once into
// bench-cache/ under the build folder).
//
//   build/bench/listing_bench [rounds]          (3 rounds unless told; medians are printed)
//
// Each round runs listado with its real timer and progress window, on a screen of the
// benchmark's own that draws nothing and leaves the preview at once, from its start to the
// preview of the numbered pages; and, in the same round, the least work that gives the same
// pages: one raw SQLite query reading the same lines joined to their prescriptions in the same
// order, and the same SVG texts written raw, one file per page, into a fresh folder. It prints
// the listing's time against that (goal: at most 2), the pages per second, how the timer batches
// went (lines per tick, and how long a tick lasted on the average against the timer's 0.1 s: a
// tick that ends at its interval finds the next one due at once, so the rate is not capped by
// waiting), and the peak resident memory of the process while a listing runs, for the big month
// and for a month of 1,000 prescriptions in the same files (goal: flat, the pages stay on disk).
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/process_procedure.h"
#include "bench_support.h"
#include "dictionary/files.h"
#include "dictionary/managers.h"
#include "dictionary/records.h"
#include "listing/listing.h"
#include "platform/abc/inimanager.h"
#include "platform/driver/file.h"
#include "platform/rt/thread.h"
#include "platform/driver/view.h"
#include "platform/rt/bind.h"
#include "platform/rt/presenter.h"
#include "platform/rt/window.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using dictionary::MedicineLineRecord;
using dictionary::PrescriptionRecord;
using bench::Check;
using bench::Median;

constexpr long long kPrescriptions = 66666;  // 3 lines each: 199,998 lines
constexpr long long kBigMonth = 10000;       // "5" / "2024"
constexpr long long kSmallMonth = 1000;      // "6" / "2024"

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Prescription i (from 1) is of the big month, the small one or another, by a permutation of
// the numbers, so that each month's lines lie spread over the whole key order.
const char* MonthOf(long long i) {
  const long long k = (i * 7) % kPrescriptions;
  if (k < kBigMonth) return "5";
  if (k < kBigMonth + kSmallMonth) return "6";
  return nullptr;
}

void MakeData(const fs::path& dir) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  PrescriptionRecord p;
  MedicineLineRecord m;
  driver::File cab(dictionary::CabeceraDecl(), &p), det(dictionary::DetalleDecl(), &m);
  for (driver::File* f : {&cab, &det}) Check(f->Create() && f->Open(), *f, "create");
  cab.Stream();
  det.Stream();
  bench::AddPrescriptions(
      cab, det, kPrescriptions, 3,
      [&p](long long i) {
        const auto control = static_cast<rt::LONG>(i);
        const char* month = MonthOf(i);
        p.clear();
        p.CONTROL = control;
        p.N_RECETA = static_cast<rt::LONG>(100000 + bench::Permuted(i, kPrescriptions));
        p.REGIO = static_cast<rt::BYTE>(1 + control % 40);
        p.MES = month ? month : std::to_string(1 + i % 4);
        p.ANO = month ? "2024" : "2023";
        p.AFILIADO = "AF" + std::to_string(control * 7 % 100000);
        p.APELLIDO_Y_NOMBRE = "Paciente " + std::to_string(control);
        p.FARMACIA = 12;
        p.MATRI = 1000 + control % 5000;
        p.IMPORT_TOTAL.setHundredths(1000 + control % 90000);
        p.CANTIDAD_REMEDIOS = 3;
        p.FECHA_PRESCRIPCION = std::to_string(81000 + control % 400);
        p.FECHA_VENTA = std::to_string(81010 + control % 400);
      },
      [&p, &m](int k) {
        m.clear();
        m.CONTROL = p.CONTROL;
        m.N_RECETA = p.N_RECETA;
        m.REGIO = p.REGIO;
        m.MES = p.MES.view();
        m.ANO = p.ANO.view();
        m.TROQUEL = static_cast<rt::ULONG>(p.CONTROL) * 10 + static_cast<rt::ULONG>(k);
        m.COD_BARRA = 7790000000000.0 + m.TROQUEL;
        m.NOMBRE_P = "Remedio " + std::to_string(k);
        m.PRECIO_U = 10.25 + k;
        m.CANTIDAD = static_cast<rt::USHORT>(k);
        m.PRECIO_PRODUCTO = m.PRECIO_U * k;
      });
  cab.Flush();
  det.Flush();
  cab.Close();
  det.Close();
  fs::current_path(old);
}

// Samples the process's resident memory while it lives; the peak in KiB.
class MemoryWatch {
 public:
  MemoryWatch() : thread_([this] {
      while (!stop_) {
        peak_ = std::max(peak_.load(), bench::ResidentKiB());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    }) {}
  ~MemoryWatch() { Stop(); }
  long Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return peak_;
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<long> peak_{0};
  std::thread thread_;
};

// The screen of the benchmark: windows are not drawn, message boxes answer OK, and the preview
// is left at once after its page files were copied aside (file to file) for the raw write, so
// that nothing but the listing itself holds memory while it runs.
class BenchScreen final : public rt::Presenter {
 public:
  explicit BenchScreen(fs::path keep) : keep_(std::move(keep)) {}
  void WindowOpened(const rt::WindowSnapshot&) override {}
  void WindowUpdated(const rt::WindowUpdate&) override {}
  void WindowClosed(rt::WindowId) override {}
  void InputRejected(rt::WindowId, int, const std::string&, const std::string&) override {}
  void DeliverKey(rt::WindowId, int, int) override {}
  rt::Button ShowMessage(const rt::MessageRequest& request) override {
    std::fprintf(stderr, "message: %s: %s\n", request.caption.c_str(), request.text.c_str());
    return rt::Button::Ok;
  }
  std::optional<long> PickDate(const rt::DateRequest&) override { return std::nullopt; }
  std::optional<std::string> ChooseFolder(const rt::FolderRequest&) override { return std::nullopt; }
  bool PrinterSetup(const rt::PrinterSetupRequest&) override { return false; }
  rt::PreviewResult Preview(const rt::PreviewRequest& request) override {
    shownAt_ = Clock::now();
    pages_ = request.pageFiles.size();
    if (copy_) {
      fs::remove_all(keep_);
      fs::create_directories(keep_);
      for (const std::string& f : request.pageFiles) fs::copy_file(f, keep_ / fs::path(f).filename());
    }
    return {};
  }
  bool Print(const rt::PrintRequest&) override { return false; }

  void Expect(bool copy) {
    copy_ = copy;
    pages_ = 0;
  }
  std::size_t pages() const { return pages_; }
  Clock::time_point shownAt() const { return shownAt_; }
  const fs::path& keep() const { return keep_; }

 private:
  fs::path keep_;
  bool copy_ = false;
  std::size_t pages_ = 0;
  Clock::time_point shownAt_{};
};

struct ListingRun {
  double seconds = 0;  // start to the preview of the numbered pages
  std::size_t pages = 0;
  long peakKiB = 0;
  long baseKiB = 0;
  app::ProcessRunStats stats;
};

ListingRun RunListing(BenchScreen& screen, const char* mes, bool keepPages) {
  ListingRun r;
  screen.Expect(keepPages);
  r.baseKiB = bench::ResidentKiB();
  const auto t0 = Clock::now();
  MemoryWatch watch;
  const int t = rt::Start([&r, mes] {
    if (rt::ThreadNumber() == 1) dictionary::DictionaryInit();
    GLO::MES.Set(rt::String<20>(mes));
    GLO::ANO.Set(rt::String<20>("2024"));
    app::ThreadProcessRunStats() = {};
    listing::listado();
    r.stats = app::ThreadProcessRunStats();
  });
  while (rt::IsRunning(t)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  r.peakKiB = watch.Stop();
  r.seconds = Seconds(screen.shownAt() - t0);
  r.pages = screen.pages();
  if (r.pages == 0) throw std::runtime_error(std::string("no preview for month ") + mes);
  return r;
}

// The same lines of the month joined to their prescriptions, in the listing's order, read raw.
double RawQuery(const char* mes, long long& rows) {
  bench::RawSession session({&dictionary::CabeceraDecl(), &dictionary::DetalleDecl()});
  const std::string sql =
      "SELECT d.TROQUEL, d.COD_BARRA, d.PRECIO_U, d.CANTIDAD, d.PRECIO_PRODUCTO, c.N_RECETA, c.REGIO, c.MATRI, "
      "c.FECHA_PRESCRIPCION, c.FECHA_VENTA, c.IMPORT_TOTAL FROM \"Detalle\".\"Detalle\" d JOIN "
      "\"Cabecera\".\"Cabecera\" c ON c.CONTROL = d.CONTROL WHERE c.MES = ?1 AND c.ANO = '2024' "
      "ORDER BY d.N_RECETA, d.REGIO, d.rowid";
  const auto t0 = Clock::now();
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(session.db(), sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    throw std::runtime_error(sqlite3_errmsg(session.db()));
  sqlite3_bind_text(st, 1, mes, -1, SQLITE_STATIC);
  double sum = 0;
  rows = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    for (int c = 0; c < 11; ++c) sum += sqlite3_column_double(st, c);
    ++rows;
  }
  sqlite3_finalize(st);
  const double seconds = Seconds(Clock::now() - t0);
  if (sum == 0) std::fprintf(stderr, "the raw query read nothing\n");
  return seconds;
}

// The listing's reading alone: the same view (lines in POR_NUMERO order joined to their
// prescriptions, the month filter and its conditions) read to its end through the driver,
// without window or report.
double DriverView(const char* mes, long long& rows) {
  double seconds = 0;
  std::thread([&] {
    MedicineLineRecord m;
    PrescriptionRecord p;
    driver::File det(dictionary::DetalleDecl(), &m), cab(dictionary::CabeceraDecl(), &p);
    Check(det.Open() && cab.Open(), det, "open");
    det.Send("QUICKSCAN=on");
    rt::BindScope names;
    names.Bind("glo:mes", [mes] { return rt::Value::Text(mes); });
    names.Bind("glo:ano", [] { return rt::Value::Text("2024"); });
    const auto t0 = Clock::now();
    driver::View view(det);
    view.SetOrder(dictionary::DetalleDecl().keyNumber("POR_NUMERO"));
    view.Join(cab, dictionary::CabeceraDecl().keyNumber("Por_Control"),
              {{dictionary::DetalleDecl().fieldNumber("CONTROL"), dictionary::CabeceraDecl().fieldNumber("CONTROL")}});
    using Condition = driver::View::TextCondition;
    view.SetJoinConditions({Condition{dictionary::CabeceraDecl().fieldNumber("MES"), Condition::Op::Equal, mes},
                            Condition{dictionary::CabeceraDecl().fieldNumber("ANO"), Condition::Op::Equal, "2024"}});
    if (!view.SetFilter("glo:mes = exp:mes and glo:ano = exp:ano") || !view.Open())
      throw std::runtime_error(std::string("view: ") + view.errorText());
    rows = 0;
    while (view.Next()) ++rows;
    seconds = Seconds(Clock::now() - t0);
    view.Close();
  }).join();
  return seconds;
}

// The pages' texts (read from the copies aside) written raw, a file per page, into a fresh
// folder (removed afterwards); only the writing is timed.
double RawWrite(const fs::path& kept) {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(kept)) files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::string> texts;
  for (const fs::path& f : files) {
    std::ifstream in(f, std::ios::binary);
    texts.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const fs::path tmpl = bench::NewTempFolder("listing-raw");
  const auto t0 = Clock::now();
  char name[32];
  for (std::size_t i = 0; i < texts.size(); ++i) {
    std::snprintf(name, sizeof name, "page-%06zu.svg", i + 1);
    std::FILE* f = std::fopen((tmpl / name).c_str(), "wb");
    if (!f) throw std::runtime_error("raw page");
    std::fwrite(texts[i].data(), 1, texts[i].size(), f);
    std::fclose(f);
  }
  const double seconds = Seconds(Clock::now() - t0);
  fs::remove_all(tmpl);
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const fs::path folder = bench::NewTempFolder("listing-bench");
  try {
    const fs::path data = bench::CachedFolder("listing-200k", kPrescriptions, MakeData);
    for (const driver::FileDecl* d : {&dictionary::CabeceraDecl(), &dictionary::DetalleDecl()})
      fs::copy_file(data / d->diskName, folder / d->diskName);
    fs::current_path(folder);
    // The report's page folders go under the run's folder.
    setenv("TMPDIR", folder.c_str(), 1);
    std::printf("data: %lld prescriptions x 3 lines; listing month 5/2024 (%lld prescriptions, %lld lines)\n",
                kPrescriptions, kBigMonth, 3 * kBigMonth);
    BenchScreen screen(folder / "kept");
    rt::SetPresenter(&screen);
    abc::GlobalIniManager().Init(".\\brulvek.INI");

    std::vector<double> listing, query, write, ratio, rate, viewTimes;
    long peakBig = 0, peakSmall = 0, base = 0;
    for (int i = 0; i < rounds; ++i) {
      const ListingRun big = RunListing(screen, "5", true);
      long long rows = 0;
      const double q = RawQuery("5", rows);
      const double w = RawWrite(screen.keep());
      long long viewRows = 0;
      const double v = DriverView("5", viewRows);
      viewTimes.push_back(v);
      const ListingRun small = RunListing(screen, "6", false);
      listing.push_back(big.seconds);
      query.push_back(q);
      write.push_back(w);
      ratio.push_back(big.seconds / (q + w));
      rate.push_back(static_cast<double>(big.pages) / big.seconds);
      peakBig = std::max(peakBig, big.peakKiB - big.baseKiB);
      peakSmall = std::max(peakSmall, small.peakKiB - small.baseKiB);
      base = big.baseKiB;
      const double perTick = big.stats.ticks > 0 ? big.seconds / static_cast<double>(big.stats.ticks) : 0;
      std::printf(
          "round %d: listing %.3f s, %zu pages (%.0f pages/s); raw: query %.3f s (%lld lines) + write %.3f s; "
          "ticks %lld (%.3f s each on the average, longest %.3f s, %.0f lines a tick); small month %zu pages "
          "in %.3f s; the driver's view alone %.3f s (%lld lines)\n",
          i + 1, big.seconds, big.pages, rate.back(), q, rows, w, static_cast<long long>(big.stats.ticks), perTick,
          Seconds(big.stats.longestTick), big.stats.ticks > 0 ? 3.0 * kBigMonth / static_cast<double>(big.stats.ticks) : 0,
          small.pages, small.seconds, v, viewRows);
    }
    std::printf("median: listing %.3f s, raw query %.3f s, raw write %.3f s\n", Median(listing), Median(query),
                Median(write));
    std::printf("listing / (raw query + raw write): %.2f (median of the rounds; goal <= 2)\n", Median(ratio));
    std::printf("listing / raw write alone: %.2f\n", Median(listing) / Median(write));
    std::printf("the driver's view alone (same reading, no window, no report): %.3f s, %.0f%% of the listing\n",
                Median(viewTimes), 100 * Median(viewTimes) / Median(listing));
    std::printf("pages per second: %.0f (median)\n", Median(rate));
    std::printf("resident memory while listing, above the %ld KiB before it: %ld KiB for the big month, "
                "%ld KiB for the small one (goal: flat in the number of pages)\n",
                base, peakBig, peakSmall);
    abc::GlobalIniManager().Kill();
    rt::SetPresenter(nullptr);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "listing_bench: %s\n", e.what());
    fs::current_path("/");
    fs::remove_all(folder);
    return 1;
  }
  fs::current_path("/");
  fs::remove_all(folder);
  return 0;
}
