// The marked-control list of the prescription and medicine-line forms: a control whose field
// failed its silent check is shown in red until the check passes again, when it gets back the
// colour it had before.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

#include "platform/rt/window.h"

namespace entry {

class MarkedControls {
 public:
  static constexpr rt::Color kMarked = 255;

  void Mark(rt::Window& w, int control) {
    if (!Has(control)) rows_.emplace_back(control, w.Control(control).color);
    w.SetColor(control, kMarked);
  }
  void Unmark(rt::Window& w, int control) {
    auto it = std::find_if(rows_.begin(), rows_.end(), [&](const auto& r) { return r.first == control; });
    if (it == rows_.end()) return;
    w.SetColor(control, it->second);
    rows_.erase(it);
  }
  bool Has(int control) const {
    return std::any_of(rows_.begin(), rows_.end(), [&](const auto& r) { return r.first == control; });
  }

 private:
  std::vector<std::pair<int, rt::Color>> rows_;  // control, colour before marking
};

}  // namespace entry
