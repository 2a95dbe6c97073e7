/*
 * Moves keyboard focus between controls by way of alerted keys. Init walks the window's controls,
 * writes alert slots by control type and then sets INITED, which TakeEvent requires before it
 * handles an event. TakeEvent answers arrows and Enter by pressing keys through PressKey, while
 * Tab and Shift+Tab select a control directly, through an explicit pair if there is one. Both
 * methods consult the same two lists, so these must be filled before Init.
 */
#include "app/focus_navigator.h"

#include "platform/rt/control.h"
#include "platform/rt/event.h"
#include "platform/rt/keys.h"

namespace app {
namespace {

namespace key = rt::key;

// Control-type codes the navigator tells apart (rt::TypeCode).
constexpr int kEntryCode = 8;
constexpr int kButtonCode = 9;
constexpr int kCheckCode = 12;
constexpr int kListCode = 14;
constexpr int kSpinCode = 16;
constexpr int kTextCode = 17;

// Slots the navigator writes; 249 and 250 are the explicit tab pairs'.
constexpr int kSlotNextTab = 249;
constexpr int kSlotPrevTab = 250;

}  // namespace

FocusNavigator::FocusNavigator(rt::Window& window) : window_(window) {
  // Excluded, PairFrom and PairTo dereference these pointers unchecked, so both lists must exist
  // from here on, even when empty.
  NEXTTABSTOPCONTROLQ = std::make_unique<std::vector<NextTabStopEntry>>();
  EXCLUDEDCONTROL = std::make_unique<std::vector<ExcludedControlEntry>>();
}

FocusNavigator::~FocusNavigator() {
  EXCLUDEDCONTROL.reset();
  NEXTTABSTOPCONTROLQ.reset();
}

bool FocusNavigator::Excluded(int control) const {
  for (const ExcludedControlEntry& e : *EXCLUDEDCONTROL)
    if (e.CT == control) return true;
  return false;
}

// When two pairs share a CT the first in the list wins; the pointer is good only until the list
// changes.
const FocusNavigator::NextTabStopEntry* FocusNavigator::PairFrom(int control) const {
  for (const NextTabStopEntry& e : *NEXTTABSTOPCONTROLQ)
    if (e.CT == control) return &e;
  return nullptr;
}

const FocusNavigator::NextTabStopEntry* FocusNavigator::PairTo(int control) const {
  for (const NextTabStopEntry& e : *NEXTTABSTOPCONTROLQ)
    if (e.NEXTCT == control) return &e;
  return nullptr;
}

void FocusNavigator::Init(rt::BYTE flag) {
  for (int c = 1; c <= window_.Count(); ++c) {
    if (!Excluded(c) && window_.Exists(c)) {
      const rt::ControlState& state = window_.Control(c);
      auto set = [&](int slot, int code) { window_.SetAlert(c, slot, code); };
      switch (rt::TypeCode(state.kind)) {
        case kEntryCode:
          set(253, key::kDown);
          set(254, key::kEnter);
          set(255, key::kUp);
          break;
        case kButtonCode:
          set(252, key::kUp);
          set(253, key::kDown);
          set(254, key::kRight);
          set(255, key::kLeft);
          break;
        case kCheckCode:
          set(251, key::kEnter);
          set(252, key::kUp);
          set(253, key::kDown);
          set(254, key::kRight);
          set(255, key::kLeft);
          break;
        case kListCode:
          set(253, key::kEnter);
          // A nonzero flag leaves slots 254 and 255 of a list as they were.
          if (flag == 0) {
            set(254, key::kRight);
            set(255, key::kLeft);
          }
          break;
        case kSpinCode:
          set(254, key::kEnter);
          break;
        case kTextCode:
          if (state.arrowNavigation) set(253, key::kDown);
          set(254, key::kEnter);
          if (state.arrowNavigation) set(255, key::kUp);
          break;
        default:
          break;  // prompts, strings, sheets, groups, menus ... get nothing
      }
    }
    // For a pair with CT 5 and NEXTCT 9, control 5 alerts Tab and control 9 alerts Shift+Tab.
    if (const NextTabStopEntry* pair = PairFrom(c)) {
      window_.SetAlert(c, kSlotNextTab, key::kTab);
      window_.SetAlert(pair->NEXTCT, kSlotPrevTab, key::kShiftTab);
    }
  }
  INITED = 1;
}

rt::BYTE FocusNavigator::TakeEvent() {
  const rt::Event& e = window_.Current();
  if (INITED != 1 || e.kind != rt::EventKind::AlertKey || e.control == 0 || Excluded(e.control) ||
      !window_.Exists(e.control))
    return 0;
  switch (e.key) {
    case key::kEnter: {
      const rt::ControlState& state = window_.Control(e.control);
      if (rt::TypeCode(state.kind) == kTextCode) {
        if (state.arrowNavigation) PressKey(key::kTab);
        PressKey(key::kShiftEnter);
        PressKey(key::kShiftShiftKey);
      } else {
        // On the CT of a pair this Tab meets the alert Init set there, so Enter follows the pair
        // too.
        PressKey(key::kTab);
      }
      return 1;
    }
    case key::kUp:
    case key::kLeft:
      PressKey(key::kShiftTab);
      return 1;
    case key::kDown:
    case key::kRight:
      PressKey(key::kTab);
      return 1;
    case key::kShiftTab: {
      const NextTabStopEntry* pair = PairTo(e.control);
      // Focus is set directly because a pressed Shift+Tab would raise this same alert again. With
      // a pair from 5 to 9, control 9 goes back to 5; without one the window's previous tab stop
      // is used.
      window_.Select(pair ? pair->CT : window_.PrevTabStop(e.control));
      return 1;
    }
    case key::kTab: {
      const NextTabStopEntry* pair = PairFrom(e.control);
      window_.Select(pair ? pair->NEXTCT : window_.NextTabStop(e.control));
      return 1;
    }
    default:
      return 0;
  }
}

void FocusNavigator::PressKey(int code) { window_.PressKey(code); }

}  // namespace app
