// The resizer: keeps a window's controls in proportion when the user resizes the window.
//
// Init takes the window's declared size as its minimum (the window cannot be made smaller;
// no maximum), ApplyDefaultStrategies records every control's declared place, and RepositionAll
// places the controls for the window's current size. Control places are in the window's client
// area, in dialog units, for controls inside sheets and groups too. The only application strategy the program
// uses is kStrategySpread: controls keep their places relative to the window, spread in
// proportion to its width and height; lists, sheets, tabs, groups and multi-line texts also grow
// with it, while prompts, entries, buttons and the like keep their size.
//
// Used on the window's thread; one resizer per window, owned by the window procedure.
#pragma once

#include <vector>

#include "platform/rt/control.h"
#include "platform/rt/window.h"

namespace abc {

inline constexpr int kStrategySpread = 2;

class ResizeManager {
 public:
  ResizeManager() = default;
  virtual ~ResizeManager() = default;
  ResizeManager(const ResizeManager&) = delete;
  ResizeManager& operator=(const ResizeManager&) = delete;

  // `minWidth`/`minHeight` 0 take the window's declared size.
  void Init(rt::Window& window, int strategy, int minWidth = 0, int minHeight = 0);
  void ApplyDefaultStrategies();
  // Places every control for the window's current size (the declared places when the window is
  // at its declared size or smaller).
  void RepositionAll();

  int strategy() const { return strategy_; }
  rt::Rect declared() const { return declared_; }

 private:
  rt::Window* window_ = nullptr;
  int strategy_ = kStrategySpread;
  rt::Rect declared_;
  std::vector<rt::Rect> places_;  // control n's declared place is places_[n - 1]
};

}  // namespace abc
