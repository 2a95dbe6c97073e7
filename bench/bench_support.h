// What the benchmark programs share: data sets made once and kept, the making of prescriptions
// with their lines, a raw SQLite session over the program's files, the resident memory, and a
// reporter that keeps the medians and prints one size against another.
#pragma once

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "dictionary/managers.h"
#include "platform/abc/windowmanager.h"
#include "platform/driver/file.h"

#ifndef BRULVEK_BENCH_CACHE
#define BRULVEK_BENCH_CACHE "bench-cache"
#endif

namespace bench {

namespace fs = std::filesystem;

inline void Check(bool ok, const driver::File& f, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + f.fileErrorText());
}

// A new empty folder "brulvek-<name>-XXXXXX" under the system's temporary folder ($TMPDIR, else
// /tmp), so that TMPDIR=/dev/shm runs a benchmark without the disk's syncs.
inline fs::path NewTempFolder(const std::string& name) {
  std::string t = (fs::temp_directory_path() / ("brulvek-" + name + "-XXXXXX")).string();
  if (!::mkdtemp(t.data())) throw std::runtime_error("cannot make a temporary folder for " + name);
  return fs::path(t);
}

// The middle of `v` (the mean of the two middle values for an even count; 0 when empty).
inline double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// A permutation of 0 .. n-1 (the multiplier is coprime to every size used here): values in an
// order unrelated to the records' positions.
inline long long Permuted(long long i, long long n) { return (i * 7919 + 12345) % n; }

// "prefix nnnnnnn".
inline std::string Numbered(const char* prefix, long long k) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%s %07lld", prefix, k);
  return buf;
}

// The folder `name` under the cache, made by `make(folder)` unless a completed making left its
// mark there; a making cut short is thrown away and done again.
template <class Make>
fs::path CachedFolder(const std::string& name, long long n, Make make) {
  const fs::path dir = fs::path(BRULVEK_BENCH_CACHE) / name;
  const fs::path mark = dir / "complete";
  if (fs::exists(mark)) return dir;
  fs::remove_all(dir);
  fs::create_directories(dir);
  make(dir);
  std::ofstream(mark) << n << "\n";
  return dir;
}

// Adds `n` prescriptions to `cab`, each followed by its `lines` lines in `det`: `prescription(i)`
// fills the record `cab` writes for the i-th (from 1), `line(k)` the one `det` writes for its
// k-th line (from 1); the record buffers are the callers'.
template <class Prescription, class Line>
void AddPrescriptions(driver::File& cab, driver::File& det, long long n, int lines, Prescription prescription,
                      Line line) {
  for (long long i = 1; i <= n; ++i) {
    prescription(i);
    Check(cab.Add(), cab, "add prescription");
    for (int k = 1; k <= lines; ++k) {
      line(k);
      Check(det.Add(), det, "add line");
    }
  }
}

// A connection with the given files attached under their labels, to a main database on disk as
// the driver has: only then is a commit over attached files atomic, and a comparison fair.
class RawSession {
 public:
  explicit RawSession(const std::vector<const driver::FileDecl*>& files) {
    if (sqlite3_open("raw-session.db", &db_) != SQLITE_OK) throw std::runtime_error("raw open");
    sqlite3_busy_timeout(db_, 10000);
    for (const driver::FileDecl* d : files) Exec("ATTACH DATABASE '" + d->diskName + "' AS \"" + d->label + "\"");
  }
  ~RawSession() { sqlite3_close(db_); }
  RawSession(const RawSession&) = delete;
  RawSession& operator=(const RawSession&) = delete;

  void Exec(const std::string& sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
      const std::string msg = err ? err : "?";
      sqlite3_free(err);
      throw std::runtime_error(msg + " in " + sql);
    }
  }
  sqlite3* db() const { return db_; }

 private:
  sqlite3* db_ = nullptr;
};

inline long ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// A window manager whose events the benchmark hands in as the loop would.
class BenchWindow : public abc::WindowManager {
 public:
  using abc::WindowManager::WindowManager;
  abc::Level Send(const rt::Event& e) { return Dispatch(e); }
};

// The fixture of the size asked last stays open between the benchmarks of that size; a fixture
// of another size closes it first.
template <class Fixture>
class OpenBySize {
 public:
  template <class Folder>
  Fixture& Open(long long n, Folder folder) {
    if (size_ != n) {
      current_.reset();
      current_ = std::make_unique<Fixture>(folder(n));
      size_ = n;
    }
    return *current_;
  }
  void Close() {
    current_.reset();
    size_ = -1;
  }

 private:
  std::unique_ptr<Fixture> current_;
  long long size_ = -1;
};

// 1 k and 1 M records, five repetitions each: the ratios take the medians, which a busy machine
// disturbs less (`BENCHMARK(f)->Apply(bench::OneKAndOneM)`).
inline void OneKAndOneM(benchmark::internal::Benchmark* b) {
  b->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
}

inline void Expect(bool ok, benchmark::State& state, const char* what) {
  if (!ok) state.SkipWithError(what);
}

// Keeps each benchmark's time in microseconds, under its name without the repetitions
// ("BM_FirstPage/1000"): the median of its repetitions, or a single run's time when it has none.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  // The widths of the columns of one printed line: the name and the two times.
  struct Widths {
    int name, first, second;
  };

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      if (r.error_occurred) continue;
      std::string name = r.run_name.str();
      if (const auto cut = name.find("/repeats:"); cut != std::string::npos) name.erase(cut);
      const double us = r.GetAdjustedRealTime() * 1e6 / benchmark::GetTimeUnitMultiplier(r.time_unit);
      if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
        times_[name] = us;
      else if (r.run_type == Run::RT_Iteration && r.iterations > 0 && times_.count(name) == 0)
        times_[name] = us;
    }
  }

  // The time of `name`, 0 when it did not run.
  double Micros(const std::string& name) const {
    const auto t = times_.find(name);
    return t == times_.end() ? 0 : t->second;
  }

  // "  name  first us vs second us   ratio first/second".
  static void PrintLine(const char* name, double first, double second, Widths w) {
    std::printf("  %-*s %*.1f us vs %*.1f us   ratio %.2f\n", w.name, name, w.first, first, w.second, second,
                first / second);
  }

  // For each of `names`, its 1 M time against its 1 k time, under the heading.
  void PrintSizeRatios(std::initializer_list<const char*> names, Widths w) const {
    std::printf("\n1 M / 1 k time, medians (goal: at most 1.5):\n");
    for (const char* name : names) {
      const double small = Micros(std::string(name) + "/1000");
      const double large = Micros(std::string(name) + "/1000000");
      if (small <= 0 || large <= 0) continue;
      PrintLine(name, large, small, w);
    }
  }

 private:
  std::map<std::string, double> times_;
};

// The main of a benchmark program over the dictionary's files: google-benchmark's own arguments,
// then `body(reporter)` with the dictionary set up; an error it throws is printed as
// "program: what" and ends the program with 1.
template <class Body>
int DictionaryMain(int argc, char** argv, const char* program, Body body) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  dictionary::DictionaryInit();
  RatioReporter reporter;
  try {
    body(reporter);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", program, e.what());
    return 1;
  }
  dictionary::DictionaryKill();
  benchmark::Shutdown();
  return 0;
}

}  // namespace bench
