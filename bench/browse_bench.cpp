// The browse manager on a list of 1 k and of 1 M records: the first page, ten pages down, and a
// jump of an entry locator, each through the window manager's dispatch as the user's events come.
//
//   cmake --build build --target browse_bench && build/bench/browse_bench
//
// The list reads Detalle (the medicine lines) in the order of its key POR_NOMBRE, 20 rows a
// page, with a text step manager and an entry locator on NOMBRE_P. The data files are made once,
// with NOMBRE_P "PRODUCTO nnnnnnn" in an order unrelated to their positions, and kept in
// bench-cache/ under the build folder (a file is made again when its completion mark is missing).
// At the end the program prints each 1 M / 1 k time ratio (the goal: at most 1.5, since every
// move is a keyset seek) and the resident memory of the open browse at 1 M against the same
// browse on an empty file (the goal: at most 20 MB more).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench_support.h"
#include "dictionary/files.h"
#include "dictionary/managers.h"
#include "dictionary/records.h"
#include "platform/abc/browsemanager.h"
#include "platform/abc/locator.h"
#include "platform/abc/stepmanager.h"
#include "platform/abc/windowmanager.h"
#include "platform/driver/file.h"
#include "platform/driver/view.h"
#include "platform/rt/binding.h"
#include "platform/rt/window.h"

namespace {

namespace fs = std::filesystem;
using bench::BenchWindow;
using bench::Expect;

constexpr int kRows = 20;

std::string Name(long long k) { return bench::Numbered("PRODUCTO", k); }

// A folder with Detalle holding `n` lines, made once; line i is named after the i-th of a
// permutation of 0 .. n-1.
fs::path DataFolder(long long n) {
  return bench::CachedFolder("lines-" + std::to_string(n), n, [n](const fs::path& dir) {
    dictionary::MedicineLineRecord l;
    driver::File f(dictionary::DetalleDecl(), &l);
    f.setDiskName((dir / dictionary::DetalleDecl().diskName).string());
    if (!f.Create() || !f.Open() || !f.Stream()) throw std::runtime_error("Detalle: " + f.fileErrorText());
    std::fprintf(stderr, "browse_bench: making %lld lines in %s ...\n", n, dir.c_str());
    for (long long i = 1; i <= n; ++i) {
      l.clear();
      l.CONTROL = static_cast<rt::LONG>(i);
      l.N_RECETA = static_cast<rt::LONG>(i);
      l.REGIO = 1;
      l.TROQUEL = static_cast<rt::ULONG>(i);
      l.NOMBRE_P = Name(bench::Permuted(i, n));
      l.CANTIDAD = 1;
      l.MES = "3";
      l.ANO = "2024";
      if (!f.Add()) throw std::runtime_error("Detalle add: " + f.fileErrorText());
    }
    if (!f.Flush()) throw std::runtime_error("Detalle flush: " + f.fileErrorText());
    f.Close();
  });
}

// One open browse over the Detalle of a folder.
class Browse {
 public:
  explicit Browse(const fs::path& folder)
      : window_(rt::WindowKind::Dialog, "browse_bench", "Bench") {
    old_ = fs::current_path();
    fs::current_path(folder);
    list_ = window_.List("?List");
    window_.Ref(list_).Column(rt::ListColumn{"Nombre", "@s20", 80});
    window_.Ref(list_).Column(rt::ListColumn{"Troquel", "@n13", 52, rt::Align::Right});
    entry_ = window_.Entry("?Locator", "@s20", rt::Bind(dictionary::ID_.NOMBRE_P));
    abc::RelationManager& rm = dictionary::Relate_Detalle();
    if (rm.Open() != abc::kLevelDone) throw std::runtime_error("Detalle does not open");
    manager_ = std::make_unique<BenchWindow>(window_);
    manager_->Init();
    view_ = std::make_unique<driver::View>(dictionary::Detalle());
    browse_.Init(list_, *view_, rm, *manager_);
    browse_.SetRowsPerPage(kRows);
    step_.Init(abc::kStepRuntimeLimits, abc::kStepAlphanumeric);
    const driver::FileDecl& d = dictionary::DetalleDecl();
    browse_.AddKeyOrder(d.keyNumber("POR_NOMBRE"), &step_);
    browse_.SetOrderLocator(locator_);
    locator_.Init(entry_, d.fieldNumber("NOMBRE_P"), true);
    browse_.AddField(d.fieldNumber("NOMBRE_P"));
    browse_.AddField(d.fieldNumber("TROQUEL"));
    browse_.AddField(d.fieldNumber("CONTROL"));
    manager_->SetAlertKeys();
    browse_.Reset(true);
  }
  ~Browse() {
    manager_->Kill();
    dictionary::Relate_Detalle().Close();
    fs::current_path(old_);
  }

  void Top() { manager_->Send(rt::Event::Field(rt::EventKind::ScrollTop, list_)); }
  void PageDown() { manager_->Send(rt::Event::Field(rt::EventKind::PageDown, list_)); }
  void Locate(const std::string& name) {
    dictionary::ID_.NOMBRE_P = name;  // what the accepted entry wrote
    manager_->Send(rt::Event::Field(rt::EventKind::Accepted, entry_));
  }
  const abc::BrowseManager& browse() const { return browse_; }

 private:
  fs::path old_;
  rt::Window window_;
  int list_ = 0;
  int entry_ = 0;
  std::unique_ptr<BenchWindow> manager_;
  std::unique_ptr<driver::View> view_;
  abc::BrowseManager browse_;
  abc::TextStepManager step_;
  abc::TextLocator locator_;
};

bench::OpenBySize<Browse> browses;

Browse& Open(long long n) { return browses.Open(n, DataFolder); }

void BM_FirstPage(benchmark::State& state) {
  Browse& b = Open(state.range(0));
  for (auto _ : state) b.Top();
  Expect(b.browse().RowCount() == kRows, state, "the first page is not full");
}

void BM_PageDown10(benchmark::State& state) {
  Browse& b = Open(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    b.Top();
    state.ResumeTiming();
    for (int i = 0; i < 10; ++i) b.PageDown();
  }
  Expect(b.browse().RowCount() == kRows, state, "a page is not full");
}

void BM_LocatorJump(benchmark::State& state) {
  const long long n = state.range(0);
  Browse& b = Open(n);
  long long k = 0;
  for (auto _ : state) {
    k = (k + 104729) % n;
    b.Locate(Name(k));
  }
  const abc::BrowseRow* row = b.browse().Selected();
  Expect(row != nullptr && row->values.front().text == Name(k), state, "the jump missed its record");
}

BENCHMARK(BM_FirstPage)->Apply(bench::OneKAndOneM);
BENCHMARK(BM_PageDown10)->Apply(bench::OneKAndOneM);
BENCHMARK(BM_LocatorJump)->Apply(bench::OneKAndOneM);

}  // namespace

int main(int argc, char** argv) {
  return bench::DictionaryMain(argc, argv, "browse_bench", [](bench::RatioReporter& reporter) {
    // The memory of an open browse: the same browse on an empty file, then on the large one.
    long emptyKiB = 0;
    long largeKiB = 0;
    {
      DataFolder(1000000);  // made before measuring, so its making is not counted
      Browse empty(DataFolder(0));
      emptyKiB = bench::ResidentKiB();
    }
    {
      Browse large(DataFolder(1000000));
      large.PageDown();
      large.Locate(Name(500000));
      largeKiB = bench::ResidentKiB();
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    browses.Close();
    reporter.PrintSizeRatios({"BM_FirstPage", "BM_PageDown10", "BM_LocatorJump"}, {16, 10, 10});
    std::printf("\nResident memory of the open browse (goal: at most 20 MB more at 1 M):\n");
    std::printf("  empty file %8.1f MB, 1 M records %8.1f MB, difference %.1f MB\n", emptyKiB / 1024.0,
                largeKiB / 1024.0, (largeKiB - emptyKiB) / 1024.0);
  });
}
