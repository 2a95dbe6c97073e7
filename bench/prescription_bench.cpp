// The prescription browse on 1 k and on 1 M prescriptions (3 lines each: 3 k and 3 M lines):
// the first page, a jump of the "Por Médicos" entry locator, a keystroke of a filter locator, the
// refill of the line list when the highlight moves, each 1 M against 1 k (goal: at most 1.5);
// and a query by example that matches one prescription in 1 M against a raw SQLite scan with
// the same condition in the same run (goal: at most 2).
//
//   cmake --build build --target prescription_bench && build/bench/prescription_bench
//
// The lists are set up as the browse sets them: Cabecera through a view with 20 rows a page,
// the line list ranged on the highlighted prescription's CONTROL, every event handed in through
// the window manager's dispatch as the loop would. The data files are made once into
// bench-cache/ under the build folder (made again when the completion mark is missing).
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "dictionary/binding.h"
#include "dictionary/files.h"
#include "dictionary/managers.h"
#include "dictionary/records.h"
#include "platform/abc/browsemanager.h"
#include "platform/abc/errormanager.h"
#include "platform/abc/inimanager.h"
#include "platform/abc/locator.h"
#include "platform/abc/querymanager.h"
#include "platform/abc/stepmanager.h"
#include "platform/abc/windowmanager.h"
#include "platform/driver/file.h"
#include "platform/driver/view.h"
#include "platform/rt/binding.h"
#include "platform/rt/keys.h"
#include "platform/rt/window.h"

namespace {

namespace fs = std::filesystem;
using bench::BenchWindow;
using bench::Expect;
using bench::Numbered;
using bench::Permuted;

constexpr int kRows = 20;
constexpr int kLinesEach = 3;

// A folder with `n` prescriptions and their lines, made once.
fs::path DataFolder(long long n) {
  return bench::CachedFolder("prescriptions-" + std::to_string(n), n, [n](const fs::path& dir) {
    dictionary::PrescriptionRecord p;
    dictionary::MedicineLineRecord l;
    driver::File cab(dictionary::CabeceraDecl(), &p);
    driver::File det(dictionary::DetalleDecl(), &l);
    cab.setDiskName((dir / dictionary::CabeceraDecl().diskName).string());
    det.setDiskName((dir / dictionary::DetalleDecl().diskName).string());
    for (driver::File* f : {&cab, &det})
      if (!f->Create() || !f->Open()) throw std::runtime_error(f->diskName() + ": " + f->fileErrorText());
    if (!cab.Stream()) throw std::runtime_error("stream: " + cab.fileErrorText());
    std::fprintf(stderr, "prescription_bench: making %lld prescriptions in %s ...\n", n, dir.c_str());
    bench::AddPrescriptions(
        cab, det, n, kLinesEach,
        [&p, n](long long i) {
          p.clear();
          p.CONTROL = static_cast<rt::LONG>(i);
          p.N_RECETA = static_cast<rt::LONG>(i);
          p.REGIO = 1;
          p.MATRI = static_cast<double>(Permuted(i, n));
          p.AFILIADO = Numbered("AF", Permuted(i * 3 + 1, n));
          p.DIAGNOSTICO = Numbered("Diag", Permuted(i, n));
          p.MES = "3";
          p.ANO = "2024";
          p.CANTIDAD_REMEDIOS = kLinesEach;
          p.IMPORT_FACTURADO.setHundredths(3000);
        },
        [&p, &l](int k) {
          l.clear();
          l.CONTROL = p.CONTROL;
          l.N_RECETA = p.N_RECETA;
          l.REGIO = 1;
          l.TROQUEL = static_cast<rt::ULONG>(k);
          l.CANTIDAD = 1;
          l.PRECIO_U = 10;
          l.PRECIO_PRODUCTO = 10;
        });
    if (!cab.Flush()) throw std::runtime_error("flush: " + cab.fileErrorText());
    cab.Close();
    det.Close();
  });
}

// The query form is the user's: here the condition is set before the "Co&nsultas" press.
class BenchQuery final : public abc::QueryManager {
 public:
  bool Ask() override { return true; }
};

// The two lists of the browse over the files of one folder.
class PrescriptionBrowse {
 public:
  explicit PrescriptionBrowse(const fs::path& folder) : window_(rt::WindowKind::MdiChild, "prescription_bench", "Bench") {
    old_ = fs::current_path();
    fs::current_path(folder);
    const driver::FileDecl& c = dictionary::CabeceraDecl();
    const driver::FileDecl& d = dictionary::DetalleDecl();
    list_ = window_.List("?BROWSE:6");
    for (const char* h : {"Nº Receta", "Mat.RP", "Afiliado", "Diagnostico"})
      window_.Ref(list_).Column(rt::ListColumn{h, "@s20", 60});
    lines_ = window_.List("?LIST");
    window_.Ref(lines_).Column(rt::ListColumn{"TROQUEL", "@n13", 52, rt::Align::Right});
    doctor_ = window_.Entry("?EXP:POR_MEDICO:EXP:MATRI", "@n10.2", dictionary::BindField(dictionary::FileId::Cabecera, "MATRI"));
    query_ = window_.Button("?QUERY:3", "Co&nsultas");
    abc::RelationManager& rm = dictionary::Relate_Cabecera();
    rm.ForceOpen();
    if (rm.Open() != abc::kLevelDone) throw std::runtime_error("Cabecera does not open");
    manager_ = std::make_unique<BenchWindow>(window_);
    manager_->Init();
    view_ = std::make_unique<driver::View>(dictionary::Cabecera());
    lineView_ = std::make_unique<driver::View>(dictionary::Detalle());
    browse_.Init(list_, *view_, rm, *manager_);
    browse_.SetRowsPerPage(kRows);
    lineBrowse_.Init(lines_, *lineView_, dictionary::Relate_Detalle(), *manager_);
    numberSteps_.Init(1);
    doctorSteps_.Init(1);
    afiliadoSteps_.Init(1, abc::kStepUpperCase);
    browse_.AddKeyOrder(c.keyNumber("POR_NUMERO"), &numberSteps_);
    browse_.AddKeyOrder(c.keyNumber("POR_MEDICO"), &doctorSteps_);
    browse_.SetOrderLocator(doctorLocator_);
    doctorLocator_.Init(doctor_, c.fieldNumber("MATRI"), true);
    browse_.AddKeyOrder(c.keyNumber("POR_AFILIADO"), &afiliadoSteps_);
    browse_.SetOrderLocator(filter_);
    filter_.Init(0, c.fieldNumber("AFILIADO"), true);
    // Order 4: by number without scroll positions, to tell the thumb's limits from the page.
    browse_.AddKeyOrder(c.keyNumber("POR_NUMERO"));
    for (const char* f : {"N_RECETA", "MATRI", "AFILIADO", "DIAGNOSTICO", "CONTROL"}) browse_.AddField(c.fieldNumber(f));
    lineBrowse_.AddKeyOrder(d.keyNumber("Por_Control"));
    lineBrowse_.AddLinkRange(d.fieldNumber("CONTROL"), dictionary::Relate_Detalle(), rm);
    lineBrowse_.AddField(d.fieldNumber("TROQUEL"));
    qbe_.Init(dictionary::Cabecera(), "prescription_bench", abc::GlobalIniManager(), abc::GlobalErrorManager());
    qbe_.AddItem(c.fieldNumber("N_RECETA"), "Nº Receta", "@n-14");
    qbe_.AddItem(c.fieldNumber("DIAGNOSTICO"), "Diagnostico", "@s50");
    browse_.QUERYCONTROL = query_;
    browse_.AttachQuery(qbe_, true);
    manager_->SetAlertKeys();
    browse_.Reset(true);
    manager_->Send(rt::Event::Field(rt::EventKind::Selected, list_));
  }
  ~PrescriptionBrowse() {
    manager_->Kill();
    dictionary::Relate_Cabecera().Close();
    fs::current_path(old_);
  }

  void Order(int order) { browse_.ApplySortOrder(order, true); }
  void Top() { manager_->Send(rt::Event::Field(rt::EventKind::ScrollTop, list_)); }
  void LocateDoctor(double matri) {
    dictionary::EXP.MATRI = matri;  // what the accepted entry wrote
    manager_->Send(rt::Event::Field(rt::EventKind::Accepted, doctor_));
  }
  void Key(int key) {
    rt::Event e = rt::Event::Field(rt::EventKind::AlertKey, list_);
    e.key = key;
    manager_->Send(e);
  }
  void Highlight(int row) {
    window_.SetSelectedRow(list_, row);
    manager_->Send(rt::Event::Field(rt::EventKind::NewSelection, list_));
  }
  void Query(const std::string& diagnosis) {
    qbe_.Clear();
    if (!diagnosis.empty()) qbe_.SetCondition(2, "=", diagnosis);
    manager_->Send(rt::Event::Field(rt::EventKind::Accepted, query_));
  }
  const abc::BrowseManager& browse() const { return browse_; }
  const abc::BrowseManager& lineList() const { return lineBrowse_; }

 private:
  fs::path old_;
  rt::Window window_;
  int list_ = 0, lines_ = 0, doctor_ = 0, query_ = 0;
  std::unique_ptr<BenchWindow> manager_;
  std::unique_ptr<driver::View> view_, lineView_;
  abc::BrowseManager browse_;
  abc::BrowseManager lineBrowse_;
  abc::LongStepManager numberSteps_;
  abc::RealStepManager doctorSteps_;
  abc::TextStepManager afiliadoSteps_;
  abc::TextLocator doctorLocator_;
  abc::FilterLocator filter_;
  BenchQuery qbe_;
};

bench::OpenBySize<PrescriptionBrowse> browses;

PrescriptionBrowse& Open(long long n) { return browses.Open(n, DataFolder); }

// The diagnosis of the one prescription in the middle of the file, as a query asks for it.
std::string OneDiagnosis(long long n) { return Numbered("DIAG", Permuted(n / 2, n)); }

void BM_FirstPage(benchmark::State& state) {
  PrescriptionBrowse& b = Open(state.range(0));
  b.Order(1);
  for (auto _ : state) b.Top();
  Expect(b.browse().RowCount() == kRows, state, "the first page is not full");
}

void BM_DoctorJump(benchmark::State& state) {
  const long long n = state.range(0);
  PrescriptionBrowse& b = Open(n);
  b.Order(2);
  long long k = 0;
  for (auto _ : state) {
    k = (k + 104729) % n;
    b.LocateDoctor(static_cast<double>(k));
  }
  const abc::BrowseRow* row = b.browse().Selected();
  Expect(row != nullptr && row->values.at(1).number == static_cast<double>(k), state, "the jump missed its record");
}

void BM_FilterKeystroke(benchmark::State& state) {
  PrescriptionBrowse& b = Open(state.range(0));
  b.Order(3);
  for (char c : std::string("AF 0000")) b.Key(c == ' ' ? rt::key::kSpace : c);
  bool added = false;
  for (auto _ : state) {
    b.Key(added ? rt::key::kBackspace : '1');
    added = !added;
  }
  if (added) b.Key(rt::key::kBackspace);
  Expect(b.browse().RowCount() == kRows, state, "the filtered page is not full");
  for (int i = 0; i < 7; ++i) b.Key(rt::key::kBackspace);
}

void BM_LineRefill(benchmark::State& state) {
  PrescriptionBrowse& b = Open(state.range(0));
  b.Order(1);
  b.Top();
  int row = 1;
  for (auto _ : state) {
    row = row == 1 ? 2 : 1;
    b.Highlight(row);
  }
  Expect(b.lineList().RowCount() == kLinesEach, state, "the line list is not the prescription's");
}

// The query that matches one prescription in the whole file, in sort order `order`.
void QueryOne(benchmark::State& state, int order) {
  const long long n = state.range(0);
  PrescriptionBrowse& b = Open(n);
  b.Order(order);
  const std::string wanted = OneDiagnosis(n);
  for (auto _ : state) b.Query(wanted);
  Expect(b.browse().RowCount() == 1, state, "the query does not find its one prescription");
  b.Query("");
}

void BM_QueryOne(benchmark::State& state) { QueryOne(state, 1); }

// The same in an order without scroll positions: the page fill alone, no thumb limits read.
void BM_QueryOneNoThumb(benchmark::State& state) { QueryOne(state, 4); }

// The same condition as a raw SQLite scan of the same file.
void BM_RawScanOne(benchmark::State& state) {
  const long long n = state.range(0);
  const fs::path file = DataFolder(n) / dictionary::CabeceraDecl().diskName;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    state.SkipWithError("sqlite3_open failed");
    return;
  }
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT * FROM \"Cabecera\" WHERE upper(\"DIAGNOSTICO\") = ?1", -1, &stmt, nullptr);
  const std::string wanted = OneDiagnosis(n);
  int found = 0;
  for (auto _ : state) {
    found = 0;
    sqlite3_reset(stmt);
    sqlite3_bind_text(stmt, 1, wanted.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) ++found;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  Expect(found == 1, state, "the raw scan does not find its one prescription");
}

// 1 M records only, three repetitions: each run scans the whole file.
void OneM(benchmark::internal::Benchmark* b) {
  b->Arg(1000000)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
}

BENCHMARK(BM_FirstPage)->Apply(bench::OneKAndOneM);
BENCHMARK(BM_DoctorJump)->Apply(bench::OneKAndOneM);
BENCHMARK(BM_FilterKeystroke)->Apply(bench::OneKAndOneM);
BENCHMARK(BM_LineRefill)->Apply(bench::OneKAndOneM);
BENCHMARK(BM_QueryOne)->Apply(OneM);
BENCHMARK(BM_QueryOneNoThumb)->Apply(OneM);
BENCHMARK(BM_RawScanOne)->Apply(OneM);

// The query matching one prescription in 1 M, each way, against the raw scan with its condition.
void PrintQueryRatios(const bench::RatioReporter& reporter) {
  const double raw = reporter.Micros("BM_RawScanOne/1000000");
  if (raw <= 0) return;
  std::printf("\nQuery matching 1 in 1 M against a raw SQLite scan (goal: at most 2):\n");
  for (const char* name : {"BM_QueryOne", "BM_QueryOneNoThumb"}) {
    const double q = reporter.Micros(std::string(name) + "/1000000");
    if (q <= 0) continue;
    bench::RatioReporter::PrintLine(name, q, raw, {20, 12, 12});
  }
}

}  // namespace

int main(int argc, char** argv) {
  return bench::DictionaryMain(argc, argv, "prescription_bench", [](bench::RatioReporter& reporter) {
    DataFolder(1000);
    DataFolder(1000000);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    browses.Close();
    reporter.PrintSizeRatios({"BM_FirstPage", "BM_DoctorJump", "BM_FilterKeystroke", "BM_LineRefill"}, {20, 12, 10});
    PrintQueryRatios(reporter);
  });
}
