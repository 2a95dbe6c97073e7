// Shared pieces of the window tests: an event log that procedure threads write and the test
// thread reads, and the plain event loop of a small window procedure.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/rt/window.h"

namespace rtwin_test {

// Lines like "Accepted ?Ok", "AlertKey ?Name 13", "Timer", written as the procedure sees events.
class EventLog {
 public:
  void Add(std::string line) {
    {
      std::lock_guard<std::mutex> lock(m_);
      lines_.push_back(std::move(line));
    }
    cv_.notify_all();
  }
  void Add(const rt::Window& w, const rt::Event& e) {
    std::string line(rt::EventName(e.kind));
    if (e.control != 0 && w.Exists(e.control)) line += " " + w.Control(e.control).label;
    if (e.kind == rt::EventKind::AlertKey) line += " " + std::to_string(e.key);
    Add(std::move(line));
  }
  std::vector<std::string> Lines() const {
    std::lock_guard<std::mutex> lock(m_);
    return lines_;
  }
  int Count(const std::string& line) const {
    std::lock_guard<std::mutex> lock(m_);
    int n = 0;
    for (const auto& l : lines_) n += l == line;
    return n;
  }
  bool Contains(const std::string& line) const { return Count(line) > 0; }
  // Bounded wait for a line to appear.
  bool WaitFor(const std::string& line, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, timeout, [&] {
      for (const auto& l : lines_)
        if (l == line) return true;
      return false;
    });
  }
  // The lines without the ones a focus change or the opening adds, for checks of what a
  // procedure must react to.
  std::vector<std::string> Without(const std::vector<std::string>& prefixes) const {
    std::vector<std::string> out;
    for (const auto& l : Lines()) {
      bool skip = false;
      for (const auto& p : prefixes) skip = skip || l.rfind(p, 0) == 0;
      if (!skip) out.push_back(l);
    }
    return out;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// Handler of one event; answers true when it dealt with the event (the loop then skips its own
// close handling).
using Handler = std::function<bool(rt::Window&, const rt::Event&)>;

// Opens `w` and runs its event loop: logs every event, closes on CloseWindow and CloseDown.
inline void Run(rt::Window& w, EventLog& log, const Handler& on = {}) {
  w.Open();
  rt::Event e;
  while (w.Accept(e)) {
    log.Add(w, e);
    if (on && on(w, e)) continue;
    if (e.kind == rt::EventKind::CloseWindow || e.kind == rt::EventKind::CloseDown) w.Close();
  }
}

}  // namespace rtwin_test
