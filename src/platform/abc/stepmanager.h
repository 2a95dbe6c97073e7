// Step managers: how the scroll thumb of a browse's list maps to values of the order's free key
// element (the first key component that no range fixes), and back.
//
// The browse asks GetPercentile for the highlighted row's value to place the thumb (0 top, 100
// bottom) and, when the user drags the thumb, GetValue for the value to seek at that place. The
// limits are the free element's values in the first and the last record of the order; with
// kStepRuntimeLimits the browse reads them itself (SetLimit) whenever it refills the list from
// the file. Before any limits are set every value maps to 0 and GetValue answers the low limit.
//
// Three kinds: LongStepManager and RealStepManager spread the thumb evenly between the limits
// (whole numbers, real numbers); TextStepManager reads texts as numbers written in the digits of
// an alphabet (TextStepMode), after the prefix that both limits share, so that the thumb spreads
// evenly over the letters that really vary. Texts compare as the order's no-case keys do.
//
// A step manager belongs to one browse, on that browse's thread.
#pragma once

#include <string>
#include <string_view>

#include "platform/rt/value.h"

namespace abc {

// Flags of StepManager::Init.
inline constexpr int kStepRuntimeLimits = 1;  // limits read from the first and last records

// Alphabets of TextStepManager.
enum TextStepMode : int {
  kStepDigits = 1,        // " 0123456789"
  kStepAlphanumeric = 2,  // " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ"
  kStepUpperCase = 3,     // the capitals, after the digits that sort before them (keys of
                          // member numbers and dates are digits: they must move the thumb too)
};

class StepManager {
 public:
  virtual ~StepManager() = default;

  void Init(int flags) { flags_ = flags; }
  int flags() const { return flags_; }
  bool runtimeLimits() const { return (flags_ & kStepRuntimeLimits) != 0; }
  bool hasLimits() const { return hasLimits_; }

  // The free element's values in the first and the last record (a text value holds the record's
  // Windows-1252 bytes, as the data layer reads them).
  virtual void SetLimit(const rt::Value& low, const rt::Value& high) = 0;
  // Where `value` stands between the limits, 0..100.
  virtual int GetPercentile(const rt::Value& value) const = 0;
  // The value at `percentile` (0..100, clamped) between the limits.
  virtual rt::Value GetValue(int percentile) const = 0;

 protected:
  static double Fraction(double value, double low, double high);
  static int Percent(double fraction);
  bool hasLimits_ = false;

 private:
  int flags_ = 0;
};

class RealStepManager : public StepManager {
 public:
  void SetLimit(const rt::Value& low, const rt::Value& high) override;
  int GetPercentile(const rt::Value& value) const override;
  rt::Value GetValue(int percentile) const override;

 protected:
  double low_ = 0;
  double high_ = 0;
};

// As RealStepManager, answering whole numbers (rounded towards the low limit).
class LongStepManager : public RealStepManager {
 public:
  rt::Value GetValue(int percentile) const override;
};

class TextStepManager : public StepManager {
 public:
  // Number of characters after the shared prefix that count for the thumb.
  static constexpr int kDepth = 4;

  void Init(int flags, int mode);
  using StepManager::Init;  // flags only: upper-case letters
  int mode() const { return mode_; }

  void SetLimit(const rt::Value& low, const rt::Value& high) override;
  int GetPercentile(const rt::Value& value) const override;
  rt::Value GetValue(int percentile) const override;

 private:
  const std::string& Alphabet() const;
  double Number(const std::string& folded) const;  // the characters after the prefix, in base N

  int mode_ = kStepUpperCase;
  std::string prefix_;  // folded
  double low_ = 0;
  double high_ = 0;
};

// Windows-1252 capitals, as the no-case keys compare texts (a-z, the accented letters, š œ ž ÿ).
unsigned char FoldCp1252Byte(unsigned char byte);
std::string FoldCp1252(std::string_view text);

}  // namespace abc
