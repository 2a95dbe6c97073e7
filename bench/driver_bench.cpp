// The keyed-file driver against raw SQLite on the program's two batch jobs.
//
//   make bench                      (builds, then runs scripts/run-bench)
//   build/bench/driver_bench [--benchmark_filter=Export] [google-benchmark flags]
//
// For a month of N prescriptions with 3N medicine lines:
//   Export: the liquidation's way. Both liquidation files are emptied (opened denying write), then
//           Cabecera is read in POR_NUMERO order through the month filter and each prescription
//           is copied field by field into A_Cabecera in streaming mode; then Detalle likewise into
//           A_DETALLE.
//   Move:   the history steps' way. Detalle is read in por_mesfac order and every line of the month
//           is added to HISTORICO_DETALLE and deleted from Detalle, streaming; then Cabecera by
//           POR_FECHFAC into HISTORICO_CABECERA. Each iteration moves the month out and back in.
// Each iteration runs the job through the driver and then as raw SQLite (INSERT INTO ... SELECT
// and DELETE on the same files, in one transaction); at the end the program prints the median of
// how many times longer the driver took, for the whole job and for its copying alone (without
// opening and emptying the files). Everything runs in a temporary folder ($TMPDIR, else /tmp),
// on disk files with the driver's rollback journal and full synchronisation.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_support.h"
#include "dictionary/files.h"
#include "dictionary/records.h"
#include "platform/driver/file.h"
#include "platform/driver/view.h"
#include "platform/rt/bind.h"

namespace {

using dictionary::MedicineLineExportRecord;
using dictionary::MedicineLineRecord;
using dictionary::PrescriptionExportRecord;
using dictionary::PrescriptionRecord;
using driver::Access;
using driver::File;
using driver::Share;
using bench::Check;
using bench::Median;

// A temporary folder per data size, with the working files filled with one month.
class Folder {
 public:
  explicit Folder(int n) {
    path_ = bench::NewTempFolder("bench").string();
    char old[4096];
    old_ = getcwd(old, sizeof old) ? old : "/";
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
    for (auto id : dictionary::kAllFiles) {
      std::vector<char> buf(dictionary::Decl(id).recordSize);
      File f(dictionary::Decl(id), buf.data());
      Check(f.Create(), f, "create");
    }
    PrescriptionRecord p;
    MedicineLineRecord l;
    File cab(dictionary::CabeceraDecl(), &p), det(dictionary::DetalleDecl(), &l);
    Check(cab.Open() && det.Open() && cab.Stream() && det.Stream(), cab, "open");
    bench::AddPrescriptions(
        cab, det, n, 3,
        [&p, n](long long li) {
          const int i = static_cast<int>(li);
          p = {};
          p.CONTROL = i;
          p.N_RECETA = 100000 + (i * 7919) % (n * 10 + 1);  // not in CONTROL order
          p.REGIO = static_cast<rt::BYTE>(1 + i % 99);
          p.AFILIADO = "AF" + std::to_string(i % 977);
          p.APELLIDO_Y_NOMBRE = "Apellido Nombre " + std::to_string(i);
          p.MATRI = 1000 + i % 300;
          p.FARMACIA = 12;
          p.DIAGNOSTICO = "Diagn\xF3stico de prueba";
          p.IMPORT_TOTAL.setHundredths(12345 + i);
          p.FECHA_PRESCRIPCION = "81000";
          p.FECHA_VENTA = "81003";
          p.MES = "3";
          p.ANO = "2024";
          p.CANTIDAD_REMEDIOS = 3;
        },
        [&p, &l](int j) {
          const int i = p.CONTROL;
          l = {};
          l.CONTROL = i;
          l.N_RECETA = p.N_RECETA;
          l.REGIO = p.REGIO;
          l.MES = "3";
          l.ANO = "2024";
          l.TROQUEL = static_cast<rt::ULONG>(5000000 + j);
          l.COD_BARRA = 7790000000000.0 + i * 3 + j;
          l.NOMBRE_P = "Producto " + std::to_string(j);
          l.PRECIO_U = 10.5 * j;
          l.CANTIDAD = static_cast<rt::USHORT>(j);
          l.PRECIO_PRODUCTO = l.PRECIO_U * j;
        });
    Check(cab.Flush() && det.Flush(), cab, "flush");
  }
  ~Folder() {
    if (chdir(old_.c_str()) == 0) {
      const std::string cmd = "rm -rf '" + path_ + "'";
      if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "could not remove %s\n", path_.c_str());
    }
  }

 private:
  std::string path_, old_;
};

// The part of each job that copies records, apart from opening and emptying the files: the
// driver's reading, copying and adding through to the flushed last batch, and raw SQLite's
// INSERT ... SELECT and DELETE statements with their COMMIT. Summed over a job by the jobs.
double copyMs = 0;

class CopyTimer {
 public:
  CopyTimer() : start_(std::chrono::steady_clock::now()) {}
  ~CopyTimer() {
    copyMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start_).count();
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// --- through the driver ------------------------------------------------------------------------
// (The four jobs are kept out of line, so that a profiler can collect them alone:
// valgrind --tool=callgrind --toggle-collect='*ExportThroughDriver*' ...)

void EmptyDenyingWrite(const driver::FileDecl& decl) {
  std::vector<char> buf(decl.recordSize);
  File f(decl, buf.data());
  Check(f.Open(Access::ReadWrite, Share::DenyWrite) && f.Empty(), f, "empty");
}

template <class From, class To>
void ExportOne(const driver::FileDecl& fromDecl, const driver::FileDecl& toDecl, const char* filter) {
  From from;
  To to;
  File src(fromDecl, &from), dst(toDecl, &to);
  Check(src.Open(), src, "open source");
  Check(dst.Open(), dst, "open target");
  const dictionary::FieldCopy copy(toDecl, fromDecl);
  driver::View view(src);
  view.SetOrder(fromDecl.keyNumber("POR_NUMERO"));
  view.SetFilter(filter);
  src.Send("QUICKSCAN=on");
  Check(src.Stream() && dst.Stream(), src, "stream");
  CopyTimer timer;
  if (!view.Open()) throw std::runtime_error(view.status().fileText);
  while (view.Next()) {
    copy.Apply(&to, &from);
    Check(dst.Add(), dst, "add");
  }
  Check(src.Flush() && dst.Flush(), dst, "flush");
}

[[gnu::noinline]] void ExportThroughDriver() {
  EmptyDenyingWrite(dictionary::A_CabeceraDecl());
  EmptyDenyingWrite(dictionary::A_DETALLEDecl());
  ExportOne<PrescriptionRecord, PrescriptionExportRecord>(
      dictionary::CabeceraDecl(), dictionary::A_CabeceraDecl(), "glo:mes = exp:mes and glo:ano = exp:ano");
  ExportOne<MedicineLineRecord, MedicineLineExportRecord>(
      dictionary::DetalleDecl(), dictionary::A_DETALLEDecl(), "glo:mes = id_:mes and glo:ano = id_:ano");
}

template <class Rec>
int MoveOne(const driver::FileDecl& fromDecl, const driver::FileDecl& toDecl, const char* key) {
  Rec from, to;
  File src(fromDecl, &from), dst(toDecl, &to);
  Check(src.Open() && dst.Open(), src, "open");
  Check(src.Stream() && dst.Stream(), src, "stream");
  src.Send("QUICKSCAN=on");
  CopyTimer timer;
  src.SetOrder(fromDecl.keyNumber(key));
  int moved = 0;
  while (src.Next()) {
    if (!(from.MES == "3") || !(from.ANO == "2024")) continue;
    std::memcpy(static_cast<void*>(&to), &from, sizeof to);
    if (!dst.Add()) continue;
    Check(src.Delete(), src, "delete");
    ++moved;
  }
  Check(src.Flush() && dst.Flush(), src, "flush");
  return moved;
}

[[gnu::noinline]] void MoveThroughDriver(bool out) {
  using namespace dictionary;
  if (out) {
    MoveOne<MedicineLineRecord>(DetalleDecl(), HISTORICO_DETALLEDecl(), "por_mesfac");
    MoveOne<PrescriptionRecord>(CabeceraDecl(), HISTORICO_CABECERADecl(), "POR_FECHFAC");
  } else {
    MoveOne<MedicineLineRecord>(HISTORICO_DETALLEDecl(), DetalleDecl(), "por_mesfac");
    MoveOne<PrescriptionRecord>(HISTORICO_CABECERADecl(), CabeceraDecl(), "POR_FECHFAC");
  }
}

// --- raw SQLite --------------------------------------------------------------------------------

class Raw {
 public:
  Raw() : session_(AllFiles()) {}
  void Exec(const std::string& sql) { session_.Exec(sql); }

 private:
  static std::vector<const driver::FileDecl*> AllFiles() {
    std::vector<const driver::FileDecl*> files;
    for (auto id : dictionary::kAllFiles) files.push_back(&dictionary::Decl(id));
    return files;
  }
  bench::RawSession session_;
};

// The columns the driver writes for `d`: the revision, every field, and the key column of every
// text field in a key. Selecting from a working file for a liquidation file, `regioAs` gives
// REGIO (a number there, a text here) and `regioKeyAs` its key column.
std::string Columns(const driver::FileDecl& d, const char* regioAs = nullptr,
                    const char* regioKeyAs = nullptr) {
  std::string out = "brulvek_rev";
  std::vector<bool> keyed(d.fields.size(), false);
  for (const auto& k : d.keys)
    for (int fn : k.fields)
      if (d.field(fn).type == driver::FieldType::String) keyed[static_cast<std::size_t>(fn - 1)] = true;
  for (const auto& f : d.fields) {
    out += ", ";
    out += (regioAs && f.name == "REGIO") ? regioAs : "\"" + f.name + "\"";
  }
  for (std::size_t i = 0; i < d.fields.size(); ++i) {
    if (!keyed[i]) continue;
    out += ", ";
    const std::string& name = d.fields[i].name;
    out += (regioKeyAs && name == "REGIO") ? regioKeyAs : "\"brulvek_key_" + name + "\"";
  }
  return out;
}

// A number's text as the key column of a STRING(2) holds it: blank-padded bytes.
constexpr const char* kRegioKey = "CAST(substr(CAST(REGIO AS TEXT) || '  ', 1, 2) AS BLOB)";

[[gnu::noinline]] void ExportRaw(Raw& raw) {
  using namespace dictionary;
  raw.Exec("BEGIN");
  raw.Exec("DELETE FROM A_Cabecera.A_Cabecera");
  raw.Exec("DELETE FROM A_DETALLE.A_DETALLE");
  CopyTimer timer;
  raw.Exec("INSERT INTO A_Cabecera.A_Cabecera (" + Columns(A_CabeceraDecl()) + ") SELECT " +
           Columns(A_CabeceraDecl(), "CAST(REGIO AS TEXT)", kRegioKey) +
           " FROM Cabecera.Cabecera WHERE MES = '3' AND ANO = '2024' ORDER BY N_RECETA, REGIO");
  raw.Exec("INSERT INTO A_DETALLE.A_DETALLE (" + Columns(A_DETALLEDecl()) + ") SELECT " +
           Columns(A_DETALLEDecl(), "CAST(REGIO AS TEXT)", kRegioKey) +
           " FROM Detalle.Detalle WHERE MES = '3' AND ANO = '2024' ORDER BY N_RECETA, REGIO");
  raw.Exec("COMMIT");
}

[[gnu::noinline]] void MoveRaw(Raw& raw, bool out) {
  using namespace dictionary;
  auto move = [&](const driver::FileDecl& from, const driver::FileDecl& to) {
    raw.Exec("INSERT INTO " + to.label + "." + to.label + " (" + Columns(to) + ") SELECT " + Columns(from) +
             " FROM " + from.label + "." + from.label + " WHERE MES = '3' AND ANO = '2024'");
    raw.Exec("DELETE FROM " + from.label + "." + from.label + " WHERE MES = '3' AND ANO = '2024'");
  };
  CopyTimer timer;
  raw.Exec("BEGIN");
  if (out) {
    move(DetalleDecl(), HISTORICO_DETALLEDecl());
    move(CabeceraDecl(), HISTORICO_CABECERADecl());
  } else {
    move(HISTORICO_DETALLEDecl(), DetalleDecl());
    move(HISTORICO_CABECERADecl(), CabeceraDecl());
  }
  raw.Exec("COMMIT");
}

// --- the benchmarks ----------------------------------------------------------------------------

struct Month {
  rt::BindScope scope;
  rt::String<20> mes{"3"}, ano{"2024"};
  Month() {
    scope.BindString("glo:mes", mes);
    scope.BindString("glo:ano", ano);
  }
};

// Each iteration runs the job once through the driver and once as raw SQLite on the same files,
// one right after the other, so that both meet the same machine; the ratio of each such pair is
// kept, and their median printed at the end (steady even while other work shares the machine).
struct Pairs {
  std::vector<double> driverMs, rawMs, ratios;
  std::vector<double> driverCopyMs, rawCopyMs, copyRatios;
};
std::map<std::string, Pairs>& AllPairs() {
  static std::map<std::string, Pairs> pairs;
  return pairs;
}

// A job's time, and that of its copying part into `copy`.
template <class F>
double Milliseconds(F&& job, double& copy) {
  copyMs = 0;
  const auto start = std::chrono::steady_clock::now();
  job();
  copy = copyMs;
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

struct Timed {
  double ms = 0, copyMs = 0;
};
template <class F>
Timed Time(F&& job) {
  Timed t;
  t.ms = Milliseconds(job, t.copyMs);
  return t;
}

void Record(benchmark::State& state, const std::string& name, Timed driver, Timed raw) {
  const double driverMs = driver.ms, rawMs = raw.ms;
  Pairs& p = AllPairs()[name + "/" + std::to_string(state.range(0))];
  p.driverMs.push_back(driverMs);
  p.rawMs.push_back(rawMs);
  p.ratios.push_back(driverMs / rawMs);
  p.driverCopyMs.push_back(driver.copyMs);
  p.rawCopyMs.push_back(raw.copyMs);
  p.copyRatios.push_back(driver.copyMs / raw.copyMs);
  state.SetIterationTime((driverMs + rawMs) / 1000.0);
}

void BM_Export(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  Month month;
  Raw raw;
  for (auto _ : state) {
    const Timed d = Time([] { ExportThroughDriver(); });
    const Timed r = Time([&] { ExportRaw(raw); });
    Record(state, "Export", d, r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 4 * 2);
}

// Out to history and back in, so every iteration starts from the same files.
void BM_Move(benchmark::State& state) {
  Folder folder(static_cast<int>(state.range(0)));
  Raw raw;
  for (auto _ : state) {
    const Timed d = Time([] {
      MoveThroughDriver(true);
      MoveThroughDriver(false);
    });
    const Timed r = Time([&] {
      MoveRaw(raw, true);
      MoveRaw(raw, false);
    });
    Record(state, "Move", d, r);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 4 * 4);
}

// Long enough for at least a dozen pairs of the slowest case on a quiet machine.
BENCHMARK(BM_Export)->Arg(500)->Arg(2000)->UseManualTime()->MinTime(6)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Move)->Arg(500)->Arg(2000)->UseManualTime()->MinTime(6)->Unit(benchmark::kMillisecond);

void PrintRatios() {
  std::printf("\nDriver time / raw SQLite time (same rows, same files, run in pairs; medians):\n");
  for (const auto& [name, p] : AllPairs()) {
    std::vector<double> r = p.ratios;
    std::sort(r.begin(), r.end());
    std::printf("  %-12s %8.2f ms vs %8.2f ms   ratio %.2f  (%zu pairs, middle half %.2f .. %.2f)\n",
                name.c_str(), Median(p.driverMs), Median(p.rawMs), Median(p.ratios), r.size(),
                r[r.size() / 4], r[(r.size() * 3) / 4]);
  }
  std::printf("\nThe copying alone, without opening and emptying the files (medians; goal: at most 1.5):\n");
  for (const auto& [name, p] : AllPairs()) {
    std::vector<double> r = p.copyRatios;
    std::sort(r.begin(), r.end());
    std::printf("  %-12s %8.2f ms vs %8.2f ms   ratio %.2f  (middle half %.2f .. %.2f)\n", name.c_str(),
                Median(p.driverCopyMs), Median(p.rawCopyMs), Median(p.copyRatios), r[r.size() / 4],
                r[(r.size() * 3) / 4]);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  try {
    benchmark::RunSpecifiedBenchmarks();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "driver_bench: %s\n", e.what());
    return 1;
  }
  PrintRatios();
  benchmark::Shutdown();
  return 0;
}
