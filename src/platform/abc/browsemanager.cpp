/*
 * Shows the records of a view in a list one page at a time and keeps highlight, record buffer,
 * scroll thumb and buttons in step. Init comes first, then fields and orders; locator and range
 * calls apply to the order added last. TakeEvent turns list events into moves and fills, which
 * seek, collect rows through Read and end in Publish. Record actions are only noted in pending_;
 * UpdateWindow runs them through AskRecord, which refills the page after the form. Clearing
 * viewOpen_ makes the next Ready reopen the view, and setting limitsStale_ makes the next thumb
 * refresh look up the ends again.
 */
#include "platform/abc/browsemanager.h"

#include <algorithm>
#include <stdexcept>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "platform/abc/filemanager.h"
#include "platform/abc/relationmanager.h"
#include "platform/abc/windowmanager.h"
#include "platform/driver/declaration.h"
#include "platform/driver/errors.h"
#include "platform/driver/fieldbytes.h"
#include "platform/rt/codepage.h"
#include "platform/rt/picture.h"
#include "platform/rt/window.h"

namespace abc {

namespace {

// The popup menu as the list offers it on a right click.
void ShowPopupOn(rt::Window& w, int list, const std::vector<BrowsePopupItem>& popup) {
  // The items keep the order of `popup`, because the screen answers with the 1-based number of the
  // item chosen and TakeEvent looks it up in popup_ by that number.
  std::vector<rt::PopupItem> items;
  items.reserve(popup.size());
  for (const BrowsePopupItem& item : popup) items.push_back({item.text, item.enabled});
  w.SetPopup(list, std::move(items));
}

// The highest byte under each collation of the keys: the no-case one folds the letters from 0xE0
// on down to capitals, so 0xF7 ('÷') is the last byte it sorts.
constexpr unsigned char kHighNoCase = 0xF7;
constexpr unsigned char kHighCase = 0xFF;

// Whole numbers below 1e15 are written without decimals, others with up to 10 significant digits:
// 12.0 gives "12", 12.5 gives "12.5" and 1234567.891234 gives "1234567.891".
std::string NumberText(double n) {
  char buf[64];
  if (std::floor(n) == n && std::fabs(n) < 1e15)
    std::snprintf(buf, sizeof buf, "%.0f", n);
  else
    std::snprintf(buf, sizeof buf, "%.10g", n);
  return buf;
}

std::string TrimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Sets a key component to the lowest or the highest value its field can hold, so that a seek
// by key value lands before or after every record that shares the components before it.
void SetExtreme(const driver::FileDecl& decl, void* buffer, int field, bool high, bool noCase) {
  const driver::FieldDecl& f = decl.field(field);
  unsigned char* p = static_cast<unsigned char*>(buffer) + f.offset;
  using driver::FieldType;
  using namespace driver::fieldbytes;
  switch (f.type) {
    case FieldType::Byte: Store<std::uint8_t>(p, high ? 0xFF : 0); break;
    case FieldType::Short: Store<std::int16_t>(p, high ? INT16_MAX : INT16_MIN); break;
    case FieldType::UShort: Store<std::uint16_t>(p, high ? UINT16_MAX : 0); break;
    case FieldType::Long: Store<std::int32_t>(p, high ? INT32_MAX : INT32_MIN); break;
    case FieldType::ULong: Store<std::uint32_t>(p, high ? UINT32_MAX : 0); break;
    // The low end is -DBL_MAX, because DBL_MIN is the smallest positive double and would land
    // after the negative values.
    case FieldType::Real: Store<double>(p, high ? DBL_MAX : -DBL_MAX); break;
    case FieldType::Decimal:
      StoreDecimal(p, f.size, high ? MaxDecimal(f.size) : -MaxDecimal(f.size));
      break;
    case FieldType::String:
      std::memset(p, high ? (noCase ? kHighNoCase : kHighCase) : ' ', f.size);
      break;
  }
}

// Writes `value` into a key component for a seek; a text is cut to the field and, with `high`,
// padded with the highest byte so that the seek lands after every text that begins with it.
bool SetComponent(const driver::FileDecl& decl, void* buffer, int field, const rt::Value& value,
                  bool high, bool noCase) {
  const driver::FieldDecl& f = decl.field(field);
  if (f.type == driver::FieldType::String) {
    std::string text = value.isText() ? value.text : NumberText(value.number);
    if (text.size() > f.size) text.resize(f.size);
    unsigned char* p = static_cast<unsigned char*>(buffer) + f.offset;
    // The whole field is filled first and the text laid over its beginning: "AB" in a field of 5
    // becomes "AB" and three high bytes, or "AB" and three blanks without `high`.
    std::memset(p, high ? (noCase ? kHighNoCase : kHighCase) : ' ', f.size);
    std::memcpy(p, text.data(), text.size());
    return true;
  }
  if (value.isText()) {
    // A text meant for a numeric component must be a number to its end: "12 " passes once the
    // blanks are trimmed, "12a" and an empty text answer false, and SeekValue then gives up
    // without moving the list.
    const std::string t = TrimRight(value.text);
    char* end = nullptr;
    const double n = std::strtod(t.c_str(), &end);
    if (t.empty() || end == nullptr || *end != '\0') return false;
    return driver::WriteField(decl, buffer, field, rt::Value::Number(n));
  }
  if (driver::WriteField(decl, buffer, field, value)) return true;
  // A number beyond what the field holds lands at the field's edge.
  SetExtreme(decl, buffer, field, value.number > 0, noCase);
  return true;
}

std::string CellText(const rt::Value& v, const std::optional<rt::Picture>& picture) {
  // Works on a copy, so the row keeps the value as stored. Text fields are blank-padded
  // Windows-1252 while the window takes UTF-8; the padding goes before the conversion and before
  // the picture is applied.
  rt::Value shown = v;
  if (shown.isText()) shown.text = rt::Cp1252ToUtf8(TrimRight(shown.text));
  if (picture) return picture->Format(shown);
  return shown.isText() ? shown.text : NumberText(shown.number);
}

// The keys a locator without control takes on the list: letters (with and without Shift),
// digits of both rows, the blank and Backspace.
std::vector<int> LocatorKeys() {
  // The place of a key in this vector decides its alert slot in AlertLocatorKeys. The 26 + 26 + 10
  // + 10 + 2 = 74 keys take as many slots from kFirstLocatorSlot on, so adding keys needs free
  // slots behind them.
  std::vector<int> keys;
  for (int k = 'A'; k <= 'Z'; ++k) keys.push_back(k);
  for (int k = 'A'; k <= 'Z'; ++k) keys.push_back(rt::key::WithShift(k));
  for (int k = '0'; k <= '9'; ++k) keys.push_back(k);
  for (int k = 96; k <= 105; ++k) keys.push_back(k);
  keys.push_back(rt::key::kSpace);
  keys.push_back(rt::key::kBackspace);
  return keys;
}

}  // namespace

BrowseManager::BrowseManager() = default;
BrowseManager::~BrowseManager() = default;

// ---- Set-up ----------------------------------------------------------------------------------

void BrowseManager::Init(int list, driver::View& view, RelationManager& file, WindowManager& window) {
  // Fields and orders are cleared here, so AddField and AddKeyOrder have to follow Init. Nothing
  // is read yet: with viewOpen_ and filled_ false, the first Reset opens the view and reads the
  // first page.
  list_ = list;
  view_ = &view;
  file_ = &file;
  window_ = &window;
  fields_.clear();
  orders_.clear();
  order_ = 0;
  viewOpen_ = false;
  rows_.clear();
  selected_ = 0;
  filled_ = false;
  killed_ = false;
  window.AddItem(*this);
}

// The order of the calls is the order of the columns: ShowRows puts the i-th field added into the
// i-th column of the list.
void BrowseManager::AddField(int field) { fields_.push_back(Field{field}); }

// Answers the 1-based number of the new order, the one ApplySortOrder takes; 0 stands for no
// order. The first order added becomes the current one. `step` may be null, in which case the
// scroll thumb is neither set nor followed.
int BrowseManager::AddKeyOrder(int key, StepManager* step) {
  Order o;
  o.key = key;
  o.step = step;
  orders_.push_back(o);
  if (order_ == 0) order_ = 1;
  return static_cast<int>(orders_.size());
}

void BrowseManager::SetOrderLocator(Locator& locator) {
  if (!orders_.empty()) orders_.back().locator = &locator;
}

// Holds the leading components of the last order's key to the parent's values. The range counts up
// to and including `field`: in a key (A, B, C) the field B gives a range of 2, so A and B are
// fixed and C is free. A field that is not in the key leaves the order unranged.
void BrowseManager::AddLinkRange(int field, RelationManager& file, RelationManager& parent) {
  if (orders_.empty()) return;
  Order& o = orders_.back();
  const std::vector<int>& comps = Decl().keys.at(static_cast<std::size_t>(o.key - 1)).fields;
  auto it = std::find(comps.begin(), comps.end(), field);
  if (it == comps.end()) return;
  o.range = static_cast<int>(it - comps.begin()) + 1;
  o.parent = &parent;
  o.links.clear();
  parent.EnsureRelations();
  for (const RelationManager::Relation& r : parent.relations()) {
    if (r.file != &file) continue;
    // The relation is taken from the parent's side, so `own` is the parent's field and `related`
    // the browsed file's. The pairs are unpacked in that order in ParentLinks and CopyLinks.
    for (const auto& [own, related] : r.fields) o.links.emplace_back(own, related);
    break;
  }
}

// Attaching does not touch a view that is open already; the query's filter and conditions are
// applied when OpenView next runs.
void BrowseManager::AttachQuery(BrowseQuery& query, bool foldCase) {
  query_ = &query;
  queryFoldCase_ = foldCase;
}

void BrowseManager::AttachToolbar(ToolbarManager& toolbar) { toolbar.AddTarget(*this); }

void BrowseManager::AttachToolbar() {
  if (window_ != nullptr && window_->toolbar() != nullptr) AttachToolbar(*window_->toolbar());
}

// A page has at least one row. The highlighted record stays highlighted: going from 10 rows to 5
// with the highlight on row 8, FillAround clamps the place to 5 and the record becomes the last
// row of the shorter page.
void BrowseManager::SetRowsPerPage(int rows) {
  rows = std::max(1, rows);
  if (rows == rowsPerPage_) return;
  rowsPerPage_ = rows;
  if (filled_ && !rows_.empty()) FillAround(rows_[static_cast<std::size_t>(selected_ - 1)], selected_);
}

// ---- Plumbing --------------------------------------------------------------------------------

BrowseManager::Order& BrowseManager::Current() {
  // Order 0 is taken as the first one. With no orders added, at() throws, so callers make sure
  // beforehand that there is one.
  return orders_.at(static_cast<std::size_t>(std::max(order_, 1) - 1));
}

const driver::FileDecl& BrowseManager::Decl() const { return view_->primary().decl(); }
void* BrowseManager::Buffer() const { return view_->primary().buffer(); }

Locator* BrowseManager::locator() const {
  if (order_ < 1 || static_cast<std::size_t>(order_) > orders_.size()) return nullptr;
  return orders_[static_cast<std::size_t>(order_ - 1)].locator;
}

StepManager* BrowseManager::stepManager() const {
  if (order_ < 1 || static_cast<std::size_t>(order_) > orders_.size()) return nullptr;
  return orders_[static_cast<std::size_t>(order_ - 1)].step;
}

// Points into rows_, so the answer is good only until the rows are read again; callers that go on
// using the row after a refill copy it first. Null when nothing is highlighted.
const BrowseRow* BrowseManager::Selected() const {
  if (selected_ < 1 || static_cast<std::size_t>(selected_) > rows_.size()) return nullptr;
  return &rows_[static_cast<std::size_t>(selected_ - 1)];
}

// The view is closed before its key, range and filter are changed and opened again afterwards. A
// failure is left in lastError_ with viewOpen_ false.
void BrowseManager::OpenView() {
  viewOpen_ = false;
  if (orders_.empty() || view_ == nullptr) return;
  if (file_->me().Use(kUseOperate) != kLevelDone) {
    lastError_ = driver::kFileNotOpen;
    return;
  }
  const Order& o = Current();
  view_->Close();
  view_->SetOrder(o.key);
  view_->SetRange(o.range);
  // A filter or a set of conditions that the view refuses is replaced by an empty one, so the list
  // then shows more records instead of failing to open.
  if (query_ != nullptr && !view_->SetFilter(query_->Filter())) view_->SetFilter("");
  if (!view_->SetConditions(query_ != nullptr ? query_->Conditions() : std::vector<driver::View::TextCondition>{}))
    view_->SetConditions({});
  CopyLinks();
  viewOpen_ = view_->Open();
  if (!viewOpen_) lastError_ = view_->errorCode();
}

// Opens the view on first need and again after viewOpen_ was cleared by a new order or query. A
// failed open is tried again at the next call. After Kill it answers false for good, until Init.
bool BrowseManager::Ready() {
  if (killed_ || orders_.empty()) return false;
  if (!viewOpen_) OpenView();
  return viewOpen_;
}

// A snapshot of the parent's linking values. Publish keeps the one its page was read under, and a
// later difference means that the parent has moved to another record.
std::vector<rt::Value> BrowseManager::ParentLinks() const {
  std::vector<rt::Value> out;
  if (order_ < 1 || static_cast<std::size_t>(order_) > orders_.size()) return out;
  const Order& o = orders_[static_cast<std::size_t>(order_ - 1)];
  if (o.parent == nullptr) return out;
  const FileManager& pm = o.parent->me();
  for (const auto& [parentField, ownField] : o.links) {
    (void)ownField;
    out.push_back(driver::ReadField(pm.decl(), pm.buffer(), parentField));
  }
  return out;
}

// Puts the parent's linking values into the browsed file's record buffer. Seeks repeat this each
// time, because reading rows leaves the last record read in that same buffer.
void BrowseManager::CopyLinks() {
  const Order& o = Current();
  if (o.parent == nullptr) return;
  const FileManager& pm = o.parent->me();
  for (const auto& [parentField, ownField] : o.links)
    driver::WriteField(Decl(), Buffer(), ownField, driver::ReadField(pm.decl(), pm.buffer(), parentField));
}

// The first key component that the parent does not fix, the one locators and the scroll thumb work
// on. The range is a count and the index starts at 0, so in a key (A, B, C) with range 2, comps[2]
// is C. With all three fixed the answer is 0.
int BrowseManager::FreeField() const {
  if (order_ < 1 || static_cast<std::size_t>(order_) > orders_.size()) return 0;
  const Order& o = orders_[static_cast<std::size_t>(order_ - 1)];
  const std::vector<int>& comps = Decl().keys.at(static_cast<std::size_t>(o.key - 1)).fields;
  if (static_cast<std::size_t>(o.range) >= comps.size()) return 0;
  return comps[static_cast<std::size_t>(o.range)];
}

// True when the locator searches the free component and that is a text. Records sharing a prefix
// then stand together in the current order, which is what lets a prefix be sought by key.
bool BrowseManager::TextOrder() const {
  const int free = FreeField();
  const Locator* loc = locator();
  return free != 0 && loc != nullptr && loc->field() == free &&
         Decl().field(free).type == driver::FieldType::String;
}

// ---- Positioning -----------------------------------------------------------------------------

bool BrowseManager::SeekStart() {
  // Leaves the view ahead of the first record the list may show, for a forward Read. With a
  // filtering locator that has a prefix, this is the first record from that prefix on instead of
  // the start of the range.
  CopyLinks();
  if (!view_->SetToStart()) return false;
  if (const Locator* loc = locator(); loc != nullptr && loc->Filters()) {
    if (std::optional<std::string> prefix = loc->Prefix(TextOrder()))
      return SeekValue(rt::Value::Text(*prefix));
  }
  return true;
}

bool BrowseManager::SeekEnd() {
  CopyLinks();
  if (!view_->SetToStart()) return false;
  const Locator* loc = locator();
  // Without a filter the fresh SetToStart is enough: the callers read with Previous, which from
  // there begins at the last record of the range.
  if (loc == nullptr || !loc->Filters()) return true;
  const std::optional<std::string> prefix = loc->Prefix(TextOrder());
  if (!prefix) return true;
  // After the last record that begins with the prefix: the prefix padded with the highest byte,
  // every later component at its highest.
  const Order& o = Current();
  const driver::KeyDecl& key = Decl().keys.at(static_cast<std::size_t>(o.key - 1));
  const int free = FreeField();
  bool after = false;
  for (int f : key.fields) {
    if (f == free) {
      // For example, in a key (NAME, ID) the prefix "AB" seeks NAME "AB" padded with high bytes
      // and the highest ID, which stands after "ABZ" with any ID.
      SetComponent(Decl(), Buffer(), f, rt::Value::Text(*prefix), true, key.noCase);
      after = true;
    } else if (after) {
      SetExtreme(Decl(), Buffer(), f, true, key.noCase);
    }
  }
  if (!view_->SetToStart()) return false;
  view_->primary().SetToKeyValue();
  return true;
}

// Positions ahead of the first record whose free component is `value` or later, the components
// behind it being set to their lowest. False when the key has no free component or the value
// cannot be written into it.
bool BrowseManager::SeekValue(const rt::Value& value) {
  const int free = FreeField();
  if (free == 0) return false;
  CopyLinks();
  const Order& o = Current();
  const driver::KeyDecl& key = Decl().keys.at(static_cast<std::size_t>(o.key - 1));
  bool after = false;
  for (int f : key.fields) {
    if (f == free) {
      if (!SetComponent(Decl(), Buffer(), f, value, false, key.noCase)) return false;
      after = true;
    } else if (after) {
      SetExtreme(Decl(), Buffer(), f, false, key.noCase);
    }
  }
  if (!view_->SetToStart()) return false;
  view_->primary().SetToKeyValue();
  return true;
}

// Positions at a row read earlier, so that Read starts with that record in either direction. The
// stored position is tried first; callers that do not want the record itself pass its position to
// Read as `skip`.
bool BrowseManager::SeekRow(const BrowseRow& row) {
  CopyLinks();
  if (!view_->SetToStart()) return false;
  if (row.position != 0 && view_->primary().SetToRecord(row.position)) return true;
  // The record is gone: its key values find its place among the others.
  const Order& o = Current();
  const driver::KeyDecl& key = Decl().keys.at(static_cast<std::size_t>(o.key - 1));
  if (row.key.size() != key.fields.size()) return true;  // from the start
  // Starts at the range because CopyLinks has just written the components before it; the row's own
  // copies could belong to an earlier parent record.
  for (std::size_t i = static_cast<std::size_t>(o.range); i < key.fields.size(); ++i)
    driver::WriteField(Decl(), Buffer(), key.fields[i], row.key[i]);
  view_->primary().SetToKeyValue();
  return true;
}

// Copies out of the shared buffer what a row needs later: the shown values in AddField order, the
// key values that find its place if the record disappears, its position, and the raw bytes with
// which Publish restores the buffer without another read.
BrowseRow BrowseManager::RowFromBuffer() const {
  BrowseRow row;
  const driver::FileDecl& d = Decl();
  row.values.reserve(fields_.size());
  for (const Field& f : fields_) row.values.push_back(driver::ReadField(d, Buffer(), f.number));
  if (order_ >= 1 && static_cast<std::size_t>(order_) <= orders_.size()) {
    const int key = orders_[static_cast<std::size_t>(order_ - 1)].key;
    for (int f : d.keys.at(static_cast<std::size_t>(key - 1)).fields)
      row.key.push_back(driver::ReadField(d, Buffer(), f));
  }
  row.position = view_->position();
  const unsigned char* bytes = static_cast<const unsigned char*>(Buffer());
  row.record.assign(bytes, bytes + d.recordSize);
  return row;
}

// Collects up to `n` rows in reading order, so a backward read has the nearest record first and
// callers turn it round. readEnded_ becomes true when the records ran out, not when `n` was
// reached: a page of 10 over exactly 10 records leaves it false.
std::vector<BrowseRow> BrowseManager::Read(bool forward, int n, driver::Position skip, bool readAhead) {
  std::vector<BrowseRow> out;
  // A page next to the one shown is read with one seek and the driver's read-ahead instead of one
  // seek per row. The hint changes no result; it is off again for whoever reads this file
  // instance next.
  const bool quick = readAhead && n > 1;
  if (quick) view_->primary().Send("QUICKSCAN=on");
  const Locator* loc = locator();
  const bool filters = loc != nullptr && loc->Filters();
  const bool textOrder = TextOrder();
  readEnded_ = false;
  while (static_cast<int>(out.size()) < n) {
    const bool ok = forward ? view_->Next() : view_->Previous();
    if (!ok) {
      // Errors other than the end of the file go to lastError_ and leave readEnded_ false, so a
      // page cut short by one is not taken to contain the end of the list.
      if (view_->errorCode() != driver::kEndOfFile) lastError_ = view_->errorCode();
      else readEnded_ = true;
      break;
    }
    if (skip != 0 && view_->position() == skip) continue;
    if (filters) {
      // Skip passes over this record and goes on reading; Stop ends the read as if the file had
      // ended here.
      const Locator::Test t =
          loc->Check(driver::ReadField(Decl(), Buffer(), loc->field()), textOrder);
      if (t == Locator::Test::Skip) continue;
      if (t == Locator::Test::Stop) {
        readEnded_ = true;
        break;
      }
    }
    out.push_back(RowFromBuffer());
  }
  if (quick) view_->primary().Send("QUICKSCAN=off");
  return out;
}

// ---- Fills -----------------------------------------------------------------------------------

void BrowseManager::FillFirst() {
  rows_.clear();
  selected_ = 0;
  if (Ready() && SeekStart()) {
    rows_ = Read(true, rowsPerPage_);
    if (!rows_.empty()) {
      // The first row read from the start is the lowest in the order; the last row is the highest
      // only if the read ran out on this page. With both known, as for 4 records on a page of 10,
      // RefreshThumbLimits needs no reads of its own.
      pageLow_ = rows_.front().key;
      if (readEnded_) pageHigh_ = rows_.back().key;
    }
  }
  selected_ = rows_.empty() ? 0 : 1;
  Publish();
}

void BrowseManager::FillLast() {
  rows_.clear();
  selected_ = 0;
  if (Ready() && SeekEnd()) {
    rows_ = Read(false, rowsPerPage_);
    // Reading backwards gave the last record first; the list wants ascending order.
    std::reverse(rows_.begin(), rows_.end());
    if (!rows_.empty()) {
      pageHigh_ = rows_.back().key;
      if (readEnded_) pageLow_ = rows_.front().key;
    }
  }
  selected_ = static_cast<int>(rows_.size());
  Publish();
}

// Reads the page again with `anchor` on row `index`, as far as the records around it allow. The
// first read has no `skip`, so the anchor itself, or its successor if it is gone, heads `after`.
void BrowseManager::FillAround(const BrowseRow& anchor, int index) {
  if (!Ready()) {
    rows_.clear();
    selected_ = 0;
    Publish();
    return;
  }
  const int n = rowsPerPage_;
  index = std::clamp(index, 1, n);
  std::vector<BrowseRow> after;
  if (SeekRow(anchor)) after = Read(true, n);
  // Records before the anchor only as many as the page needs: its place, or the rest of a page
  // that the records after it do not fill.
  const int need = std::max(index - 1, n - static_cast<int>(after.size()));
  std::vector<BrowseRow> before;
  if (need > 0 && SeekRow(anchor)) before = Read(false, need, anchor.position);
  // Among equal keys a record that is gone may be met from both sides.
  before.erase(std::remove_if(before.begin(), before.end(),
                              [&](const BrowseRow& b) {
                                return std::any_of(after.begin(), after.end(), [&](const BrowseRow& a) {
                                  return a.position == b.position;
                                });
                              }),
               before.end());
  if (after.empty() && before.empty()) {
    FillFirst();
    return;
  }
  // Example with a page of 10, index 4 and 3 records from the anchor on: 7 are read before it, b
  // starts as 3, and since 3 rows do not fill the remaining 7 it is raised to 7. The page is full
  // and the anchor is on row 8 instead of 4.
  std::size_t b = std::min(before.size(), static_cast<std::size_t>(index - 1));
  if (after.size() < static_cast<std::size_t>(n) - b)
    b = std::min(before.size(), static_cast<std::size_t>(n) - std::min(after.size(), static_cast<std::size_t>(n)));
  // `anchor` may be an element of rows_, so it must not be used from here on.
  rows_.clear();
  for (std::size_t i = b; i > 0; --i) rows_.push_back(std::move(before[i - 1]));
  for (std::size_t i = 0; i < after.size() && rows_.size() < static_cast<std::size_t>(n); ++i)
    rows_.push_back(std::move(after[i]));
  // The anchor itself, or its successor, or (at the end) its predecessor.
  selected_ = after.empty() ? static_cast<int>(rows_.size()) : static_cast<int>(b) + 1;
  Publish();
}

void BrowseManager::Jump(const rt::Value& value) {
  if (!Ready()) return;
  // A value the key cannot take leaves the page as it is.
  if (!SeekValue(value)) return;
  // A jump lands anywhere in the file: the read-ahead, a few times the page, would cost more
  // uncached reads than the page itself.
  std::vector<BrowseRow> after = Read(true, rowsPerPage_, 0, false);
  if (after.empty()) {
    FillLast();
    return;
  }
  // The record found heads the page; near the end the page fills up with the records before it.
  std::vector<BrowseRow> before;
  const int need = rowsPerPage_ - static_cast<int>(after.size());
  if (need > 0 && SeekRow(after.front())) before = Read(false, need, after.front().position);
  rows_.clear();
  for (std::size_t i = before.size(); i > 0; --i) rows_.push_back(std::move(before[i - 1]));
  // The record found keeps the highlight even when it is not on top: with 3 records found for a
  // page of 10, 7 go before it and it is row 8.
  selected_ = static_cast<int>(rows_.size()) + 1;
  for (BrowseRow& r : after) rows_.push_back(std::move(r));
  Publish();
}

void BrowseManager::Publish() {
  if (rows_.empty()) selected_ = 0;
  else selected_ = std::clamp(selected_, 1, static_cast<int>(rows_.size()));
  filled_ = true;
  // Has to come before the buffer is filled below, because looking up the limits may read other
  // records into it.
  RefreshThumbLimits();
  // These end keys describe the page just read; kept longer, they would give a later page the
  // wrong limits.
  pageLow_.reset();
  pageHigh_.reset();
  // The highlighted record into the buffer as it was read with the page (SyncSelections reads it
  // again from the file before anything acts on it).
  if (const BrowseRow* row = Selected(); row != nullptr && row->record.size() == Decl().recordSize)
    std::memcpy(Buffer(), row->record.data(), row->record.size());
  else
    Update();
  lastLinks_ = ParentLinks();
  ShowRows();
  UpdateButtons();
}

// Changes only the order on screen, until the next fill reads the rows in key order again. The
// highlight follows its record by position, so the record buffer stays right and Publish is not
// needed.
void BrowseManager::ReorderRows(const std::function<void(std::vector<BrowseRow>&)>& reorder) {
  const BrowseRow* row = Selected();
  const driver::Position highlighted = row != nullptr ? row->position : 0;
  const std::size_t count = rows_.size();
  reorder(rows_);
  if (rows_.size() != count)
    throw std::logic_error("BrowseManager::ReorderRows: the rows may only be put in another order");
  for (std::size_t i = 0; i < rows_.size(); ++i)
    if (rows_[i].position == highlighted) selected_ = static_cast<int>(i) + 1;
  ShowRows();
}

void BrowseManager::ShowRows() {
  if (window_ == nullptr) return;
  rt::Window& w = window_->window();
  if (!w.Exists(list_)) return;
  const std::vector<rt::ListColumn>& columns = w.Control(list_).columns;
  std::vector<std::optional<rt::Picture>> pictures;
  pictures.reserve(columns.size());
  for (const rt::ListColumn& c : columns)
    pictures.push_back(c.picture.empty() ? std::nullopt : rt::Picture::Parse(c.picture));
  std::vector<rt::ListRow> shown;
  shown.reserve(rows_.size());
  for (const BrowseRow& r : rows_) {
    rt::ListRow row;
    // Fields beyond the list's columns are not shown, and columns beyond the fields stay without a
    // cell.
    const std::size_t n = std::min(columns.size(), r.values.size());
    row.cells.reserve(n);
    for (std::size_t i = 0; i < n; ++i) row.cells.push_back(CellText(r.values[i], pictures[i]));
    shown.push_back(std::move(row));
  }
  w.SetRows(list_, std::move(shown));
  w.SetSelectedRow(list_, selected_);
  // Emptied so that UpdateWindow writes the locator's text into its control again after the rows
  // changed.
  shownLocator_.clear();
}

// Sets the scroll thumb to the highlighted row's place between the step manager's limits, first
// renewing those limits if they are stale and found at run time. May overwrite the record buffer.
void BrowseManager::RefreshThumbLimits() {
  StepManager* step = stepManager();
  if (step == nullptr || window_ == nullptr) return;
  const int free = FreeField();
  if (free == 0) return;
  if (limitsStale_ && step->runtimeLimits() && Ready()) {
    // The first and the last record the list can show, the locator's filter included.
    const std::size_t i = static_cast<std::size_t>(Current().range);
    std::vector<rt::Value> low;
    std::vector<rt::Value> high;
    if (pageLow_ && pageHigh_) {
      low = *pageLow_;
      high = *pageHigh_;
    } else {
      std::vector<BrowseRow> first;
      std::vector<BrowseRow> last;
      if (SeekStart()) first = Read(true, 1);
      if (SeekEnd()) last = Read(false, 1);
      if (!first.empty() && !last.empty()) {
        low = std::move(first.front().key);
        high = std::move(last.front().key);
      }
    }
    // An empty list gives no keys and leaves the limits as they were. The stale mark goes either
    // way, so moving the highlight does not repeat the two seeks.
    if (i < low.size() && i < high.size()) step->SetLimit(low[i], high[i]);
    limitsStale_ = false;
  }
  const BrowseRow* row = Selected();
  int thumb = 0;
  if (row != nullptr) {
    const std::size_t i = static_cast<std::size_t>(Current().range);
    if (i < row->key.size()) thumb = step->GetPercentile(row->key[i]);
  }
  window_->window().SetScrollThumb(list_, thumb);
}

// ---- Orders ----------------------------------------------------------------------------------

int BrowseManager::SelectSort(bool force) { return ApplySortOrder(std::max(order_, 1), force); }

// Answers 1 when another order became current and 0 otherwise, also for a number out of range,
// which changes nothing. `force` reads the page again even if the order stays.
int BrowseManager::ApplySortOrder(int order, bool force) {
  if (order < 1 || static_cast<std::size_t>(order) > orders_.size()) return 0;
  const bool changed = order != order_;
  if (changed) {
    // The locator of the order left forgets what was typed for it.
    if (Locator* old = locator()) old->Kill();
    order_ = order;
    viewOpen_ = false;
    AlertLocatorKeys();
  }
  if (changed || force) {
    limitsStale_ = true;
    const BrowseRow* row = Selected();
    // The highlighted record is kept across a change of order, but not when the parent has moved:
    // it would belong to the former parent, so the list starts at its first page.
    const bool linksChanged = Current().parent != nullptr && ParentLinks() != lastLinks_;
    if (!filled_ || row == nullptr || linksChanged) {
      FillFirst();
    } else {
      const BrowseRow anchor = *row;
      FillAround(anchor, selected_);
    }
  }
  return changed ? 1 : 0;
}

// ---- Record actions --------------------------------------------------------------------------

void BrowseManager::SetupActions() {
  popup_.clear();
  if (window_ == nullptr) return;
  rt::Window& w = window_->window();
  const bool doubleClick = CHANGECONTROL != 0 || VIEWCONTROL != 0 || SELECTCONTROL != 0;
  // Slot value 0 takes the alert away, so a browse without change, view and select buttons does
  // not claim the double click.
  w.SetAlert(list_, kSlotDoubleClick, doubleClick ? rt::key::kMouseLeftDouble : 0);
  if (EDITVIAPOPUP) {
    if (INSERTCONTROL != 0) {
      w.SetAlert(list_, kSlotInsert, kInsertKey);
      if (USEPOPUP) popup_.push_back({"&Insert", kRequestInsert, true});
    }
    if (CHANGECONTROL != 0) {
      w.SetAlert(list_, kSlotChange, kChangeKey);
      if (USEPOPUP) popup_.push_back({"&Change", kRequestChange, true});
    }
    if (DELETECONTROL != 0) {
      w.SetAlert(list_, kSlotDelete, kDeleteKey);
      if (USEPOPUP) popup_.push_back({"&Delete", kRequestDelete, true});
    }
    if (VIEWCONTROL != 0) {
      w.SetAlert(list_, kSlotView, kViewKey);
      if (USEPOPUP) popup_.push_back({"&View", kRequestView, true});
    }
  }
  // Request 0 marks an item that is no record action. TakeEvent recognises these two by their
  // text, so a change of wording has to be made there as well.
  if (USEPOPUP && QUERYCONTROL != 0) popup_.push_back({"&Query", 0, true});
  if (USEPOPUP && TOOLCONTROL != 0) popup_.push_back({"&Toolbox", 0, true});
  ShowPopupOn(w, list_, popup_);
  locatorKeysAlerted_ = false;
  AlertLocatorKeys();
}

void BrowseManager::AlertLocatorKeys() {
  if (window_ == nullptr) return;
  const Locator* loc = locator();
  const bool want = loc != nullptr && loc->TakesListKeys();
  if (want == locatorKeysAlerted_) return;
  rt::Window& w = window_->window();
  const std::vector<int> keys = LocatorKeys();
  // When the new order's locator does not take list keys, the same slots are written with 0 to
  // release them.
  for (std::size_t i = 0; i < keys.size(); ++i)
    w.SetAlert(list_, kFirstLocatorSlot + static_cast<int>(i), want ? keys[i] : 0);
  locatorKeysAlerted_ = want;
}

// The order matters: clearing comes first, or it would wipe the parent's values that CopyLinks
// writes, and NewRecord runs on the buffer so prepared.
Level BrowseManager::PrimeRecord() {
  const driver::FileDecl& d = Decl();
  for (int f = 1; f <= static_cast<int>(d.fields.size()); ++f) driver::ClearField(d, Buffer(), f);
  if (!orders_.empty()) CopyLinks();
  return file_->me().NewRecord(true);
}

// Runs the form for one record and, as long as the form asks to move on, for the next one too.
// Answers the response of the last form run, or cancelled when none could be run.
int BrowseManager::AskRecord(int request) {
  int response = kResponseCancelled;
  if (ASKPROCEDURE == 0 || window_ == nullptr || !Ready()) return response;
  const int place = selected_ > 0 ? selected_ : 1;
  for (;;) {
    if (request == kRequestInsert) {
      if (PrimeRecord() != kLevelDone) {
        // The numbering may have stood a record in the file before failing: show the file.
        if (filled_ && Selected() != nullptr) FillAround(*Selected(), selected_);
        else FillFirst();
        break;
      }
    } else {
      const BrowseRow* row = Selected();
      if (row == nullptr) break;
      if (!view_->primary().GetByPosition(row->position)) {
        // Another station removed it since the page was read: show the file as it is now.
        lastError_ = view_->primary().errorCode();
        const BrowseRow anchor = *row;
        FillAround(anchor, selected_);
        break;
      }
    }
    const BrowseRow* before = Selected();
    const BrowseRow anchor = before != nullptr ? *before : BrowseRow{};
    // Cleared before the form, so that what is found there afterwards comes from this form and not
    // from an earlier one.
    window_->VcrRequest() = kVcrNone;
    response = window_->RunUpdate(ASKPROCEDURE, request);
    const int navigation = window_->VcrRequest();
    window_->VcrRequest() = kVcrNone;
    // Taken before the refill, which moves the file to other records.
    const driver::Position written = view_->primary().position();
    limitsStale_ = true;  // the form may have written the first or the last record
    // After a completed insert or change the page is read around the record written. After a
    // delete or a cancel it is read around the row highlighted before, and FillAround puts the
    // successor in place of a deleted record.
    if (response == kResponseCompleted && request != kRequestDelete && written != 0) {
      RefillAtRecord(written);
    } else if (anchor.position != 0) {
      FillAround(anchor, place);
    } else {
      FillFirst();
    }
    if (navigation == kVcrNone || request == kRequestDelete) break;
    if (navigation == kVcrInsert) {
      request = kRequestInsert;
      continue;
    }
    // Move answers false when the highlight did not reach another record, as at the end of the
    // list, and the loop of forms ends there.
    if (!Move(navigation)) break;
    // Moving on from an insert lands on a record that exists, so the next form is a change; a view
    // stays a view.
    if (request != kRequestView) request = kRequestChange;
  }
  UpdateButtons();
  window_->window().Select(list_);
  return response;
}

// Shows the record just written, on the row highlighted now, even if a changed key value moved it
// elsewhere in the order.
void BrowseManager::RefillAtRecord(driver::Position position) {
  if (!Ready()) return;
  BrowseRow anchor;
  anchor.position = position;
  // The buffer holds the record written; its key values place it should it have left the list.
  if (view_->primary().position() == position) anchor = RowFromBuffer();
  anchor.position = position;
  FillAround(anchor, selected_ > 0 ? selected_ : 1);
}

// Change, delete, view and select need a row, so they are disabled on an empty list; insert is
// left alone because it works there too. The popup menu follows the same rule.
void BrowseManager::UpdateButtons() {
  if (window_ == nullptr) return;
  rt::Window& w = window_->window();
  const bool rows = !rows_.empty();
  for (int c : {CHANGECONTROL, DELETECONTROL, VIEWCONTROL})
    if (c != 0) w.SetDisabled(c, !rows);
  if (SELECTCONTROL != 0) {
    if (HIDESELECT) w.SetHidden(SELECTCONTROL, window_->REQUEST != kRequestSelect);
    w.SetDisabled(SELECTCONTROL, !rows);
  }
  for (BrowsePopupItem& item : popup_)
    if (item.request == kRequestChange || item.request == kRequestDelete || item.request == kRequestView)
      item.enabled = rows;
  ShowPopupOn(w, list_, popup_);
}

// Notes the action for UpdateWindow instead of opening the form in the middle of an event. A
// control number of 0 means that the browse does not offer the action.
void BrowseManager::Act(int request) {
  int control = 0;
  switch (request) {
    case kRequestInsert: control = INSERTCONTROL; break;
    case kRequestChange: control = CHANGECONTROL; break;
    case kRequestDelete: control = DELETECONTROL; break;
    case kRequestView: control = VIEWCONTROL; break;
    default: return;
  }
  if (control == 0) return;
  rt::Window& w = window_->window();
  // The key, the menu item and the double click obey the button: where it is disabled or hidden,
  // they do nothing either.
  if (w.Exists(control) && (w.Control(control).disabled || w.Control(control).hidden)) return;
  if (request != kRequestInsert && rows_.empty()) return;
  pending_ = request;
}

// ---- Moving ----------------------------------------------------------------------------------

void BrowseManager::SelectRow(int row) {
  // The thumb comes before Update, because looking up its limits may read other records into the
  // buffer; Update then reads the highlighted one again from the file.
  if (rows_.empty()) return;
  selected_ = std::clamp(row, 1, static_cast<int>(rows_.size()));
  RefreshThumbLimits();
  Update();
  window_->window().SetSelectedRow(list_, selected_);
}

void BrowseManager::ScrollDown() {
  if (!Ready()) return;
  if (rows_.empty()) {
    FillFirst();
    return;
  }
  const BrowseRow last = rows_.back();
  std::vector<BrowseRow> next;
  if (SeekRow(last)) next = Read(true, 1, last.position);
  if (next.empty()) {
    // The last record is shown already: the highlight goes to it.
    selected_ = static_cast<int>(rows_.size());
    Publish();
    return;
  }
  const bool onLast = selected_ == static_cast<int>(rows_.size());
  rows_.push_back(std::move(next.front()));
  // The top row leaves and the rest move up, so a highlight on row 5 becomes 4 and stays on its
  // record. If it was on the row that left, it becomes 0 and Publish raises it to 1.
  if (static_cast<int>(rows_.size()) > rowsPerPage_) {
    rows_.erase(rows_.begin());
    if (!onLast) --selected_;
  }
  if (onLast) selected_ = static_cast<int>(rows_.size());
  Publish();
}

void BrowseManager::ScrollUp() {
  if (!Ready()) return;
  if (rows_.empty()) {
    FillFirst();
    return;
  }
  const BrowseRow first = rows_.front();
  std::vector<BrowseRow> prev;
  if (SeekRow(first)) prev = Read(false, 1, first.position);
  if (prev.empty()) {
    selected_ = 1;
    Publish();
    return;
  }
  const bool onFirst = selected_ == 1;
  rows_.insert(rows_.begin(), std::move(prev.front()));
  // The highlight stays on its record, now one row lower, unless it was on the first row, where it
  // goes to the new record. On the last row of a full page of 10 it becomes 11 and is brought back
  // to 10 below.
  if (!onFirst) ++selected_;
  if (static_cast<int>(rows_.size()) > rowsPerPage_) {
    rows_.pop_back();
    selected_ = std::min(selected_, static_cast<int>(rows_.size()));
  }
  Publish();
}

void BrowseManager::PageDown() {
  if (!Ready()) return;
  if (rows_.empty()) {
    FillFirst();
    return;
  }
  const BrowseRow last = rows_.back();
  std::vector<BrowseRow> next;
  if (SeekRow(last)) next = Read(true, rowsPerPage_, last.position);
  if (next.size() >= static_cast<std::size_t>(rowsPerPage_)) {
    // selected_ is left alone, so a full new page has the highlight on the same row number as
    // before.
    rows_ = std::move(next);
  } else {
    // Less than a page is left: the page ends on the last record, which gets the highlight.
    rows_.insert(rows_.end(), std::make_move_iterator(next.begin()), std::make_move_iterator(next.end()));
    // With 10 rows shown and 4 left to read, the 14 rows lose their first 4.
    if (static_cast<int>(rows_.size()) > rowsPerPage_)
      rows_.erase(rows_.begin(), rows_.end() - rowsPerPage_);
    selected_ = static_cast<int>(rows_.size());
  }
  Publish();
}

void BrowseManager::PageUp() {
  if (!Ready()) return;
  if (rows_.empty()) {
    FillFirst();
    return;
  }
  const BrowseRow first = rows_.front();
  std::vector<BrowseRow> prev;
  if (SeekRow(first)) prev = Read(false, rowsPerPage_, first.position);
  std::reverse(prev.begin(), prev.end());
  if (prev.size() >= static_cast<std::size_t>(rowsPerPage_)) {
    rows_ = std::move(prev);
  } else {
    // The rows found go on top and the surplus is cut at the bottom, so the page begins at the
    // first record of the list.
    rows_.insert(rows_.begin(), std::make_move_iterator(prev.begin()), std::make_move_iterator(prev.end()));
    if (static_cast<int>(rows_.size()) > rowsPerPage_) rows_.resize(static_cast<std::size_t>(rowsPerPage_));
    selected_ = 1;
  }
  Publish();
}

void BrowseManager::ScrollTop() { FillFirst(); }
void BrowseManager::ScrollBottom() { FillLast(); }

// The two ends of the bar go straight to the first or last page and need no step manager. Between
// them the step manager turns the percentage into a key value for Jump; without a step manager or
// limits the drag does nothing.
void BrowseManager::ScrollDrag(int thumb) {
  if (thumb <= 0) {
    FillFirst();
    return;
  }
  if (thumb >= 100) {
    FillLast();
    return;
  }
  StepManager* step = stepManager();
  if (step == nullptr || !Ready()) return;
  if (limitsStale_ || !step->hasLimits()) {
    limitsStale_ = true;
    RefreshThumbLimits();
  }
  if (!step->hasLimits()) return;
  Jump(step->GetValue(thumb));
}

// Answers whether the highlight now stands on a different record, which AskRecord uses to notice
// the end of the list. The old position is copied first, because the moves replace the rows.
bool BrowseManager::Move(int vcrRequest) {
  const BrowseRow* row = Selected();
  const driver::Position from = row != nullptr ? row->position : 0;
  switch (vcrRequest) {
    case kVcrForward:
      if (selected_ < RowCount()) SelectRow(selected_ + 1);
      else ScrollDown();
      break;
    case kVcrBackward:
      if (selected_ > 1) SelectRow(selected_ - 1);
      else ScrollUp();
      break;
    case kVcrPageForward: PageDown(); break;
    case kVcrPageBackward: PageUp(); break;
    case kVcrFirst: ScrollTop(); break;
    case kVcrLast: ScrollBottom(); break;
    default: return false;
  }
  window_->window().SetSelectedRow(list_, selected_);
  const BrowseRow* now = Selected();
  return now != nullptr && now->position != from;
}

// A jump moves to the locator's value within the whole list; other actions change which records
// pass, so the ends are stale and the list starts from its first record.
void BrowseManager::TakeLocator(Locator::Action action) {
  Locator* loc = locator();
  if (loc == nullptr || action == Locator::Action::None) return;
  if (action == Locator::Action::Jump) {
    Jump(loc->value());
  } else {
    limitsStale_ = true;
    FillFirst();
    // When the filter leaves nothing and this option is on, the last input is taken back and the
    // list filled again.
    if (rows_.empty() && dynamic_cast<FilterLocator*>(loc) != nullptr &&
        static_cast<FilterLocator*>(loc)->DISABLEONEMPTYRESULT) {
      loc->Undo();
      FillFirst();
    }
  }
  shownLocator_.clear();
}

// ---- WindowComponent -------------------------------------------------------------------------

void BrowseManager::SetAlerts() {
  SetupActions();
  // The window's set-up alerts the keys once its lists are declared: the first page is read now,
  // so that the window shows its rows from the start.
  if (!filled_) Reset(true);
}

// Answers kLevelRefused after scrolls, menu choices and keys dealt with here, and kLevelDone for
// what may go on to others, such as a double click on a heading divider.
Level BrowseManager::TakeEvent() {
  if (killed_ || window_ == nullptr) return kLevelDone;
  const rt::Event& e = window_->Event();
  if (e.control == 0) return kLevelDone;
  rt::Window& w = window_->window();
  if (e.control == list_) {
    switch (e.kind) {
      case rt::EventKind::NewSelection:
        SelectRow(w.Control(list_).selectedRow);
        return kLevelDone;
      case rt::EventKind::ScrollUp: ScrollUp(); return kLevelRefused;
      case rt::EventKind::ScrollDown: ScrollDown(); return kLevelRefused;
      case rt::EventKind::PageUp: PageUp(); return kLevelRefused;
      case rt::EventKind::PageDown: PageDown(); return kLevelRefused;
      case rt::EventKind::ScrollTop: ScrollTop(); return kLevelRefused;
      case rt::EventKind::ScrollBottom: ScrollBottom(); return kLevelRefused;
      case rt::EventKind::ScrollDrag: ScrollDrag(e.value); return kLevelRefused;
      case rt::EventKind::Sized:
        // The screen tells how many rows the list shows: the page is that long.
        if (e.value > 0) SetRowsPerPage(e.value);
        return kLevelDone;
      case rt::EventKind::Accepted:
        if (e.value > 0) {
          // An item of the popup menu: a record action, or what its button does.
          if (static_cast<std::size_t>(e.value) > popup_.size()) return kLevelRefused;
          const BrowsePopupItem& item = popup_[static_cast<std::size_t>(e.value - 1)];
          if (!item.enabled) return kLevelRefused;
          if (item.request != 0) {
            Act(item.request);
          } else {
            const int button = item.text == "&Query" ? QUERYCONTROL : item.text == "&Toolbox" ? TOOLCONTROL : 0;
            // Posted as a press of the button itself, so menu and button take the same path below.
            if (button != 0) w.Post(rt::Event::Field(rt::EventKind::Accepted, button));
          }
          return kLevelRefused;
        }
        // A double click on a row that the list did not alert.
        Act(CHANGECONTROL != 0 ? kRequestChange : kRequestView);
        return kLevelRefused;
      case rt::EventKind::AlertKey: {
        if (e.key == rt::key::kMouseLeftDouble) {
          if (e.value != 0) return kLevelDone;  // a heading divider: the column auto-size's
          Act(CHANGECONTROL != 0 ? kRequestChange : kRequestView);
          return kLevelRefused;
        }
        // The editing keys are tested before the locator, so that they are not taken as typed
        // text.
        if (EDITVIAPOPUP) {
          const int request = e.key == kInsertKey   ? kRequestInsert
                              : e.key == kChangeKey ? kRequestChange
                              : e.key == kDeleteKey ? kRequestDelete
                              : e.key == kViewKey   ? kRequestView
                                                    : 0;
          if (request != 0) {
            Act(request);
            return kLevelRefused;
          }
        }
        if (Locator* loc = locator(); loc != nullptr && loc->TakesListKeys()) {
          const Locator::Action a = loc->TakeKey(e.key);
          if (a != Locator::Action::None) {
            TakeLocator(a);
            return kLevelRefused;
          }
        }
        return kLevelDone;
      }
      default:
        return kLevelDone;
    }
  }
  if (e.kind == rt::EventKind::Accepted) {
    if (e.control == INSERTCONTROL) Act(kRequestInsert);
    else if (e.control == CHANGECONTROL) Act(kRequestChange);
    else if (e.control == DELETECONTROL) Act(kRequestDelete);
    else if (e.control == VIEWCONTROL) Act(kRequestView);
    else if (e.control == SELECTCONTROL && SELECTCONTROL != 0) {
      if (Selected() != nullptr) {
        // The caller finds the chosen record in the buffer, so it is read again from the file
        // before the window is completed.
        Update();
        window_->SetResponse(kResponseCompleted);
      }
    } else if (e.control == QUERYCONTROL && QUERYCONTROL != 0) {
      if (query_ != nullptr && query_->Ask()) {
        // The filter is applied only on opening, and the first and last record may be others now.
        viewOpen_ = false;
        limitsStale_ = true;
        FillFirst();
      }
    } else if (Locator* loc = locator(); loc != nullptr && loc->control() == e.control) {
      TakeLocator(loc->TakeAccepted(driver::ReadField(Decl(), Buffer(), loc->field())));
    }
    return kLevelDone;
  }
  // A tab was chosen on a sheet of the window. Without force the page is read again only if the
  // order changes, and before the first fill nothing is done.
  if (e.kind == rt::EventKind::NewSelection && w.Exists(e.control) &&
      w.Control(e.control).kind == rt::ControlKind::Sheet && filled_)
    SelectSort(false);
  return kLevelDone;
}

void BrowseManager::Reset(bool force) {
  (void)force;
  if (!Ready()) return;
  // A reset always shows the file as it is now, in the order the window asks for.
  SelectSort(true);
}

// True when no page has been read yet although there is an order, or when the parent's linking
// values differ from those the page was read under.
bool BrowseManager::ResetRequired() {
  if (!filled_ || orders_.empty()) return !filled_ && !orders_.empty();
  return Current().parent != nullptr && ParentLinks() != lastLinks_;
}

// Reads the highlighted record from the file into the buffer; a record that cannot be read leaves
// its error in lastError_. Without a highlighted row the fields are cleared, so no earlier record
// remains there.
void BrowseManager::Update() {
  if (view_ == nullptr || !viewOpen_) return;
  if (const BrowseRow* row = Selected()) {
    if (!view_->primary().GetByPosition(row->position)) lastError_ = view_->primary().errorCode();
    return;
  }
  const driver::FileDecl& d = Decl();
  for (int f = 1; f <= static_cast<int>(d.fields.size()); ++f) driver::ClearField(d, Buffer(), f);
}

void BrowseManager::UpdateWindow() {
  if (killed_ || window_ == nullptr) return;
  if (pending_ != 0) {
    const int request = pending_;
    // Cleared before the form runs, so that a further call meanwhile does not start the same
    // action again.
    pending_ = 0;
    AskRecord(request);
  } else if (!filled_ || ResetRequired()) {
    Reset(false);
  }
  const Locator* loc = locator();
  // The text is written only while shownLocator_ is empty, that is after new rows or locator
  // input, so it does not overwrite the control on each pass.
  if (loc != nullptr && loc->control() != 0 && filled_ && shownLocator_.empty()) {
    const std::string text = loc->shown();
    if (!text.empty()) {
      window_->window().SetText(loc->control(), text);
      shownLocator_ = text;
    }
  }
}

// Locators are ended and the view closed once; a second call does nothing. Afterwards killed_
// keeps Ready, TakeEvent, UpdateWindow and TakeToolbar from working until Init is called again.
void BrowseManager::Kill() {
  if (killed_) return;
  for (Order& o : orders_)
    if (o.locator != nullptr) o.locator->Kill();
  if (view_ != nullptr) view_->Close();
  viewOpen_ = false;
  rows_.clear();
  selected_ = 0;
  pending_ = 0;
  killed_ = true;
}

// ---- ToolbarTarget ---------------------------------------------------------------------------

bool BrowseManager::TakeToolbar(int request) {
  // Answers whether the request was taken. An insert waits for UpdateWindow like other record
  // actions, while a move is carried out at once and counts as taken even if the highlight could
  // not go further.
  if (killed_) return false;
  if (request == kVcrInsert) {
    Act(kRequestInsert);
    return true;
  }
  if (request == kVcrNone) return false;
  Move(request);
  return true;
}

}  // namespace abc
