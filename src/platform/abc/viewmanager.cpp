/*
 * Holds the key and filter until Open passes them to the view, then turns the view's true or false
 * answers into levels and read results. Init must come first: without a view Open throws, while
 * Reset and Next merely report failure.
 */
#include "platform/abc/viewmanager.h"

#include <stdexcept>

#include "platform/abc/errormanager.h"
#include "platform/abc/relationmanager.h"

namespace abc {

ViewManager::~ViewManager() = default;

// Clears the killed mark so that Kill works again, but keeps an earlier key and filter.
void ViewManager::Init(driver::View& view, RelationManager& primary) {
  view_ = &view;
  primary_ = &primary;
  killed_ = false;
}

void ViewManager::AddKeyOrder(int key) { key_ = key; }

void ViewManager::SetStandardFilter(std::string filter) { filter_ = std::move(filter); }

// An open view is closed first, so calling this again applies a changed order or filter. A refused
// filter skips the view's Open.
Level ViewManager::Open() {
  if (view_ == nullptr) throw std::logic_error("ViewManager::Open before Init");
  if (view_->isOpen()) view_->Close();
  view_->SetOrder(key_);
  bool ok = view_->SetFilter(filter_);
  if (ok) ok = view_->Open();
  if (ok) return kLevelDone;
  ErrorManager& errors = GlobalErrorManager();
  errors.SetFile(primary_->me().fileName());
  errors.SetErrors(view_->status());
  errors.Throw(kMsgViewOpenError);
  return kLevelRefused;
}

void ViewManager::Close() {
  if (view_ != nullptr && view_->isOpen()) view_->Close();
}

Level ViewManager::Reset() {
  if (view_ == nullptr || !view_->isOpen()) return kLevelRefused;
  return view_->SetToStart() ? kLevelDone : kLevelRefused;
}

// A false read is End only when the error code is end of file.
ViewRead ViewManager::Next() {
  if (view_ == nullptr) return ViewRead::Error;
  if (view_->Next()) return ViewRead::Record;
  return view_->errorCode() == driver::kEndOfFile ? ViewRead::End : ViewRead::Error;
}

void ViewManager::Kill() {
  if (killed_) return;
  Close();
  killed_ = true;
}

void ViewManager::Destruct() {
  if (!killed_ && view_ != nullptr) Kill();
}

}  // namespace abc
