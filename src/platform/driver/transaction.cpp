/*
 * Brackets the writes of a thread's open files in one transaction on the connection they share.
 * Enlist collects files, Start passes their attachments to the connection's BeginTransaction, and
 * Commit and Rollback both go through Finish to EndTransaction. active_ enforces that order.
 * files_ holds plain pointers and keeps them after Finish, so a later Start takes the same files
 * again and they must still exist then.
 */
#include "platform/driver/transaction.h"

#include <algorithm>
#include <stdexcept>

#include "platform/driver/connection.h"
#include "platform/driver/file.h"

namespace driver {

Transaction::Transaction() : owner_(std::this_thread::get_id()) {}

Transaction::~Transaction() {
  if (active_) Rollback();
}

namespace {
void CheckThread(std::thread::id owner) {
  if (std::this_thread::get_id() != owner)
    throw std::logic_error("driver: transaction used on a thread that did not create it");
}
}  // namespace

bool Transaction::Enlist(File& file) {
  CheckThread(owner_);
  if (active_) {
    status_ = {kTransactionActive, 0, "files are enlisted before the transaction starts"};
    return false;
  }
  if (!file.isOpen() || file.readOnly() || detail::OwnerOf(file) != owner_) {
    status_ = {kNotSupported, 0,
               file.diskName() + (file.isOpen() ? (file.readOnly() ? " is open read-only"
                                                                   : " is open on another thread")
                                                : " is not open")};
    return false;
  }
  if (std::find(files_.begin(), files_.end(), &file) == files_.end()) files_.push_back(&file);
  status_ = {};
  return true;
}

bool Transaction::Start(std::chrono::milliseconds wait) {
  CheckThread(owner_);
  if (active_) {
    status_ = {kTransactionActive, 0, "the transaction is started already"};
    return false;
  }
  std::shared_ptr<detail::Connection> conn;
  std::vector<detail::Attachment*> atts;
  for (File* f : files_) {
    if (!f->isOpen()) {
      status_ = {kNotSupported, 0, f->diskName() + " was closed after it was enlisted"};
      return false;
    }
    // Each pass overwrites conn, so the last file's connection runs the transaction; this relies
    // on files of one thread sharing one connection.
    conn = detail::ConnectionOf(*f);
    atts.push_back(detail::AttachmentOf(*f));
  }
  if (!conn) {
    status_ = {kNotSupported, 0, "a transaction needs at least one enlisted file"};
    return false;
  }
  if (!conn->BeginTransaction(std::move(atts), wait, status_)) return false;
  // Set only after BeginTransaction succeeds, so a failed Start leaves the destructor nothing to
  // roll back.
  conn_ = conn;
  active_ = true;
  status_ = {};
  return true;
}

bool Transaction::Finish(bool commit) {
  CheckThread(owner_);
  if (!active_) {
    status_ = {kNoTransactionActive, 0, "the transaction was not started"};
    return false;
  }
  // Cleared before the connection is asked, so even a failed end counts as finished: another
  // Commit or Rollback reports kNoTransactionActive.
  active_ = false;
  auto conn = std::move(conn_);
  status_ = {};
  return conn->EndTransaction(commit, status_);
}

bool Transaction::Commit() { return Finish(true); }
bool Transaction::Rollback() { return Finish(false); }

}  // namespace driver
