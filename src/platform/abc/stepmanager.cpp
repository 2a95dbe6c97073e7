/*
 * Turns key values into thumb positions from 0 to 100 and back, by placing a value linearly
 * between two limits. Numbers are used directly; texts are first folded to capitals, stripped of
 * the prefix both limits share and read as numbers in the base of an alphabet. SetLimit has to run
 * first, since both directions work from the limits it stores, and calling it again replaces them.
 */
#include "platform/abc/stepmanager.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace abc {

unsigned char FoldCp1252Byte(unsigned char b) {
  if (b >= 'a' && b <= 'z') return static_cast<unsigned char>(b - 32);
  // 0xF7 is the division sign, whose counterpart 32 below is the multiplication sign, so it must
  // not fold.
  if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<unsigned char>(b - 32);
  switch (b) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return b;
  }
}

std::string FoldCp1252(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(FoldCp1252Byte(static_cast<unsigned char>(c)));
  return out;
}

namespace {

double AsNumber(const rt::Value& v) {
  if (v.isNumber()) return v.number;
  // A text without a leading number counts as 0.
  return std::strtod(v.text.c_str(), nullptr);
}

}  // namespace

double StepManager::Fraction(double value, double low, double high) {
  // Equal limits would divide by zero, so a value above them goes to the bottom and any other to
  // the top.
  if (!(high > low)) return value > low ? 1.0 : 0.0;
  return std::clamp((value - low) / (high - low), 0.0, 1.0);
}

int StepManager::Percent(double fraction) {
  return static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 100.0));
}

// ---- Numbers ---------------------------------------------------------------------------------

void RealStepManager::SetLimit(const rt::Value& low, const rt::Value& high) {
  low_ = AsNumber(low);
  high_ = AsNumber(high);
  if (high_ < low_) std::swap(low_, high_);
  hasLimits_ = true;
}

int RealStepManager::GetPercentile(const rt::Value& value) const {
  if (!hasLimits_) return 0;
  return Percent(Fraction(AsNumber(value), low_, high_));
}

rt::Value RealStepManager::GetValue(int percentile) const {
  const double p = std::clamp(percentile, 0, 100) / 100.0;
  return rt::Value::Number(low_ + (high_ - low_) * p);
}

rt::Value LongStepManager::GetValue(int percentile) const {
  const double p = std::clamp(percentile, 0, 100) / 100.0;
  // With limits 1 and 10, percentile 50 gives 5.5 and answers 5.
  return rt::Value::Number(std::floor(low_ + (high_ - low_) * p));
}

// ---- Texts -----------------------------------------------------------------------------------

void TextStepManager::Init(int flags, int mode) {
  StepManager::Init(flags);
  // An unknown mode falls back to kStepUpperCase, which shares its alphabet with
  // kStepAlphanumeric.
  mode_ = (mode == kStepDigits || mode == kStepAlphanumeric) ? mode : kStepUpperCase;
}

const std::string& TextStepManager::Alphabet() const {
  static const std::string digits = " 0123456789";
  static const std::string alnum = " 0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  return mode_ == kStepDigits ? digits : alnum;
}

// Short texts are padded with blanks, digit 0, so they sort before their extensions. With the
// digits alphabet (base 11), "19" has digits 2, 10, 0, 0 and gives 2 * 1331 + 10 * 121 = 3872.
double TextStepManager::Number(const std::string& folded) const {
  const std::string& a = Alphabet();
  const double base = static_cast<double>(a.size());
  double n = 0;
  for (int i = 0; i < kDepth; ++i) {
    const unsigned char c = static_cast<std::size_t>(i) < folded.size()
                                ? static_cast<unsigned char>(folded[static_cast<std::size_t>(i)])
                                : ' ';
    // The alphabet's last character not after `c`: characters between two of its letters count
    // as the lower one, so the mapping keeps the order of the texts.
    std::size_t digit = 0;
    // This relies on the alphabet being in ascending byte order.
    for (std::size_t k = 0; k < a.size(); ++k)
      if (static_cast<unsigned char>(a[k]) <= c) digit = k;
    n = n * base + static_cast<double>(digit);
  }
  return n;
}

void TextStepManager::SetLimit(const rt::Value& low, const rt::Value& high) {
  std::string lo = FoldCp1252(low.isText() ? low.text : std::string());
  std::string hi = FoldCp1252(high.isText() ? high.text : std::string());
  // Ordered before the prefix is cut, so that low_ never exceeds high_.
  if (hi < lo) std::swap(lo, hi);
  std::size_t shared = 0;
  while (shared < lo.size() && shared < hi.size() && lo[shared] == hi[shared]) ++shared;
  // "SMITH" and "SMYTHE" share "SM", leaving "ITH" and "YTHE" to set the range.
  prefix_ = lo.substr(0, shared);
  low_ = Number(lo.substr(shared));
  high_ = Number(hi.substr(shared));
  hasLimits_ = true;
}

int TextStepManager::GetPercentile(const rt::Value& value) const {
  if (!hasLimits_) return 0;
  const std::string f = FoldCp1252(value.isText() ? value.text : std::string());
  // A text without the prefix lies outside the limits, so its order against the prefix alone
  // decides the end. Past this line the text is at least as long as the prefix, which the substr
  // below needs.
  if (f.compare(0, prefix_.size(), prefix_) != 0) return f < prefix_ ? 0 : 100;
  return Percent(Fraction(Number(f.substr(prefix_.size())), low_, high_));
}

rt::Value TextStepManager::GetValue(int percentile) const {
  const std::string& a = Alphabet();
  const double base = static_cast<double>(a.size());
  double x = std::floor(low_ + (high_ - low_) * (std::clamp(percentile, 0, 100) / 100.0));
  std::string tail(kDepth, ' ');
  // Undoes Number by peeling off digits from the last: 3872 in base 11 gives 0, 0, 10, 2, hence
  // "19" once the trailing blanks are dropped.
  for (int i = kDepth - 1; i >= 0; --i) {
    const double digit = std::fmod(x, base);
    tail[static_cast<std::size_t>(i)] = a[static_cast<std::size_t>(digit)];
    x = std::floor(x / base);
  }
  std::string out = prefix_ + tail;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return rt::Value::Text(out);
}

}  // namespace abc
