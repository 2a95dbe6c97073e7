/*
 * Sends e-mail over SMTP with libcurl without holding up the window's thread. SendMail checks the
 * fields, composes the message and copies all that the transfer needs into a Job, which a single
 * worker thread takes from a queue and sends. The outcome goes back as an event posted to the
 * window, where TakeEvent matches it by sender and serial and calls MessageSent or ErrorTrap. Init
 * must have named a window before SendMail, and the window's events must be passed to TakeEvent,
 * or outcomes stay unhandled. Kill and the destructor stop the worker and wait for it.
 */
#include "platform/netkit/email_send.h"

#include <curl/curl.h>

#include <algorithm>
#include <any>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>
#include <utility>

#include "platform/netkit/mime.h"
#include "platform/netkit/trace.h"
#include "platform/rt/messagebox.h"

namespace netkit {
namespace {

constexpr std::string_view kTracePrefix = "[NetEmailSend] ";
constexpr const char* kFnSendMail = "NetEmailSend.SendMail";
constexpr const char* kFnTransfer = "NetEmailSend.Transfer";
constexpr long kDefaultConnectTimeout = 30;
constexpr long kDefaultTimeout = 300;

// Starts at 1, so the default sender 0 of an EmailResult matches no sender.
std::atomic<std::uint64_t> gNextSenderId{1};

// What a worker posts to the window: the outcome of one queued message.
struct EmailResult {
  std::uint64_t sender = 0;
  std::uint64_t serial = 0;
  // Otherwise a CURLcode from the transfer, or one of the kEmailError codes when SendMail refused
  // the message before queueing it.
  long code = 0;  // 0: the server accepted the message
  std::string text;
  std::string function;
};

// Everything the worker needs for one message, copied from the fields when it was queued.
struct Job {
  std::uint64_t serial = 0;
  std::string url;
  bool login = false;
  std::string user;
  std::string password;
  bool requireTls = false;
  std::string caFile;
  long connectTimeout = kDefaultConnectTimeout;
  long timeout = kDefaultTimeout;
  std::string mailFrom;
  std::vector<std::string> recipients;
  std::string data;
  std::string where;  // "host:port", for the messages
  bool trace = false;

  // Declaring a destructor suppresses the implicit moves, so they are asked for here. Declaring
  // them also deletes the copies: a job, and the password in it, can only be moved through the
  // queue.
  Job() = default;
  Job(Job&&) = default;
  Job& operator=(Job&&) = default;
  // The password does not outlive the job in the process's memory.
  ~Job() { std::fill(password.begin(), password.end(), '\0'); }
};

void EnsureCurl() {
  // libcurl's global set-up must come before its other calls and run once per process, however
  // many senders there are.
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string Trim(std::string_view s) {
  // The two bounds move towards each other and stop when they meet, so a string of blanks gives an
  // empty one. The casts matter because isspace is undefined for negative char values.
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// The host is pasted into a URL later, so characters with a meaning there, such as "/", "@" and
// "?", are refused. ":" is let through for IPv6 addresses, which SendMail then puts in brackets.
bool ValidHost(std::string_view host) {
  return !host.empty() && std::all_of(host.begin(), host.end(), [](char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '_';
  });
}

// The message and its envelope, built from the fields; false with the reason otherwise.
struct Built {
  std::string data;
  std::string mailFrom;
  std::vector<std::string> recipients;
};

// Appends to `out`, so To, Cc and Bcc can be gathered by three calls. It stops at the first bad
// address; those added before it stay in `out`.
bool AddRecipients(std::string_view list, std::vector<std::string>& out, std::string& why) {
  for (const mime::Mailbox& b : mime::ParseMailboxes(mime::OneLine(list))) {
    if (!mime::ValidAddress(b.address)) {
      why = "The recipient address \"" + b.address + "\" is not a valid e-mail address.";
      return false;
    }
    out.push_back("<" + b.address + ">");
  }
  return true;
}

bool ReadFile(const std::string& path, bool inlinePart, std::vector<mime::Attachment>& out, std::string& why) {
  const std::filesystem::path p(path);
  // A relative path would depend on the process's current folder at the time of sending.
  if (path.empty() || !p.is_absolute()) {
    why = "The attachment \"" + path + "\" is not given by an absolute path.";
    return false;
  }
  std::error_code ec;
  // The error_code form does not throw. A missing file counts as no directory here and is reported
  // by the open below.
  if (std::filesystem::is_directory(p, ec)) {
    why = "The attachment \"" + path + "\" is a folder, not a file.";
    return false;
  }
  // Cleared first so that an older error is not reported as the reason; if the open leaves errno
  // at 0, ENOENT stands in.
  errno = 0;
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    why = "The attachment \"" + path + "\" cannot be read: " + std::generic_category().message(errno ? errno : ENOENT) + ".";
    return false;
  }
  std::ostringstream bytes;
  // An empty file sets the fail bit of `bytes`, not of `in`, so it still becomes an attachment,
  // with no content.
  bytes << in.rdbuf();
  if (in.bad()) {
    why = "The attachment \"" + path + "\" cannot be read.";
    return false;
  }
  // Only the last part of the path goes into the message, not the folders.
  out.push_back({p.filename().string(), bytes.str(), inlinePart});
  return true;
}

// The outcome of a transfer as a message for the user: what went wrong, in words, then libcurl's
// own detail (which names the host, the port and the system's reason).
std::string TransferError(CURLcode code, const char* detail, long osErrno, const Job& job) {
  std::string what;
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST: what = "The mail server " + job.where + " could not be found."; break;
    case CURLE_COULDNT_CONNECT: what = "No connection to the mail server " + job.where + " could be made."; break;
    case CURLE_OPERATION_TIMEDOUT: what = "The mail server " + job.where + " did not answer in time."; break;
    case CURLE_PEER_FAILED_VERIFICATION:
      what = "The certificate of the mail server " + job.where + " could not be verified; nothing was sent.";
      break;
    case CURLE_SSL_CACERT_BADFILE: what = "The CA file for the mail server cannot be used."; break;
    case CURLE_SSL_CONNECT_ERROR: what = "No secure connection to the mail server " + job.where + " could be made."; break;
    case CURLE_USE_SSL_FAILED:
      what = "The mail server " + job.where + " does not offer STARTTLS; the login was not sent.";
      break;
    case CURLE_LOGIN_DENIED: what = "The mail server " + job.where + " refused the login."; break;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING: what = "The connection to the mail server " + job.where + " broke off."; break;
    default: what = "The mail server " + job.where + " did not take the message."; break;
  }
  // The detail buffer may be blank, and then libcurl's general text for the code is used. A
  // refused connection to port 25 reads "No connection to the mail server host:25 could be made.
  // (<detail>: Connection refused)".
  std::string d = Trim(detail != nullptr ? detail : "");
  if (d.empty()) d = curl_easy_strerror(code);
  if (osErrno != 0) d += ": " + std::generic_category().message(static_cast<int>(osErrno));
  return what + " (" + d + ")";
}

struct UploadState {
  // Borrowed from the job, which therefore has to outlive the transfer.
  const std::string* data;
  std::size_t offset = 0;
};

size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* u = static_cast<UploadState*>(user);
  // Hands out what is left, at most one buffer full: 100000 bytes through a 65536-byte buffer go
  // as 65536, then 34464, then 0, which tells libcurl that the message has ended.
  const std::size_t n = std::min(size * count, u->data->size() - u->offset);
  std::copy_n(u->data->data() + u->offset, n, buffer);
  u->offset += n;
  return n;
}

// The trace gets the commands, the replies and libcurl's notes on the connection; never the
// message (CURLINFO_DATA_*) nor anything of the TLS layer. The login exchange is masked by the
// trace itself and the password is one of its secrets.
int DebugToTrace(CURL*, curl_infotype type, char* data, size_t size, void*) {
  std::string_view mark;
  switch (type) {
    case CURLINFO_TEXT: mark = "* "; break;
    case CURLINFO_HEADER_IN: mark = "< "; break;
    case CURLINFO_HEADER_OUT: mark = "> "; break;
    default: return 0;
  }
  std::string line(kTracePrefix);
  line += mark;
  // libcurl's data has no terminating zero, so the length must be passed along.
  line.append(data, size);
  NetDebugTrace(line);
  return 0;
}

}  // namespace

struct NetEmailSend::Shared {
  const std::uint64_t senderId = gNextSenderId++;

  // ---- Shared with the worker, under `mutex`.
  std::mutex mutex;
  // Signalled when a job is queued or a stop is asked for; the worker waits on it together with
  // `mutex`.
  std::condition_variable wake;
  std::deque<Job> pending;
  bool stop = false;
  CURLM* multi = nullptr;  // the worker's, while it runs: Kill wakes it through it
  rt::WindowId window = 0;
  // Atomic because the transfer loop and the progress call-back read it without taking the mutex.
  std::atomic<bool> abort{false};

  // ---- The window's thread only.
  std::thread worker;
  // Longer than `pending`: it also holds the message being sent and those whose event is still on
  // its way.
  std::deque<std::uint64_t> queued;  // serials whose outcome has not been handled yet
  // Not reset by Shutdown, so a late event from before a Kill cannot match a message queued after
  // it.
  std::uint64_t nextSerial = 0;

  void Post(EmailResult r) {
    if (abort || CallBacksClosed()) return;
    rt::WindowId to;
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Init may change the window while the worker runs, so it is copied under the lock; the
      // posting itself happens with the lock released.
      to = window;
    }
    rt::PostTo(to, rt::Event::KitEvent(kEmailEventCode, std::move(r)));
  }

  static int Progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    // A non-zero answer makes libcurl end the transfer, which covers an abort that comes in the
    // middle of curl_multi_perform.
    return static_cast<Shared*>(user)->abort ? 1 : 0;
  }

  // Runs one message to its end on the worker's thread, driving a single easy handle through the
  // multi interface so that Shutdown can interrupt the wait. The code stays 0 unless something
  // fails, and 0 is what TakeEvent reads as success.
  EmailResult Transfer(CURLM* m, const Job& job) {
    EmailResult r{senderId, job.serial, 0, {}, kFnTransfer};
    CURL* e = curl_easy_init();
    if (e == nullptr) {
      r.code = CURLE_FAILED_INIT;
      r.text = "The mail transfer could not be started.";
      return r;
    }
    // libcurl writes into this buffer until the handle is cleaned up, so it has to live as long as
    // `e`. The same goes for `rcpt` and `upload`, which libcurl does not copy.
    char detail[CURL_ERROR_SIZE] = "";
    curl_slist* rcpt = nullptr;
    for (const std::string& a : job.recipients) rcpt = curl_slist_append(rcpt, a.c_str());
    UploadState upload{&job.data};

    curl_easy_setopt(e, CURLOPT_URL, job.url.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    // Without this, libcurl may use signals for its time-outs, which does not suit a process with
    // several threads.
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
    // Each message on a connection of its own: nothing of an earlier one carries over.
    curl_easy_setopt(e, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(e, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, job.connectTimeout);
    curl_easy_setopt(e, CURLOPT_TIMEOUT, job.timeout);
    // TLS: required (never "try") whenever it is asked for; the certificate always verified.
    curl_easy_setopt(e, CURLOPT_USE_SSL, job.requireTls ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_NONE));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!job.caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, job.caFile.c_str());
    if (job.login) {
      curl_easy_setopt(e, CURLOPT_USERNAME, job.user.c_str());
      curl_easy_setopt(e, CURLOPT_PASSWORD, job.password.c_str());
    }
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, job.mailFrom.c_str());
    curl_easy_setopt(e, CURLOPT_MAIL_RCPT, rcpt);
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, ReadUpload);
    curl_easy_setopt(e, CURLOPT_READDATA, &upload);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(job.data.size()));
    // Progress reports are off by default, and the call-back set next would not be called.
    curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, Progress);
    curl_easy_setopt(e, CURLOPT_XFERINFODATA, this);
    if (job.trace) {
      curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, DebugToTrace);
      curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    }

    CURLcode result = CURLE_OK;
    bool done = false;
    curl_multi_add_handle(m, e);
    while (!abort) {
      int running = 0;
      const CURLMcode mc = curl_multi_perform(m, &running);
      if (mc != CURLM_OK) {
        result = CURLE_FAILED_INIT;
        // A failure of the multi handle has no text in the buffer, so its reason is put there for
        // TransferError to pick up.
        std::snprintf(detail, sizeof detail, "%s", curl_multi_strerror(mc));
        done = true;
        break;
      }
      int left = 0;
      while (CURLMsg* msg = curl_multi_info_read(m, &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
          // Read before curl_multi_remove_handle, after which the message is no longer valid.
          result = msg->data.result;
          done = true;
        }
      }
      // Leaves before the poll, which could otherwise hold back a finished result for up to a
      // second.
      if (done) break;
      // Kill interrupts the wait (curl_multi_wakeup); otherwise libcurl's own time-outs apply.
      curl_multi_poll(m, nullptr, 0, 1000, nullptr);
    }
    long osErrno = 0;
    // Has to be asked before the clean-up frees the handle.
    curl_easy_getinfo(e, CURLINFO_OS_ERRNO, &osErrno);
    curl_multi_remove_handle(m, e);
    curl_easy_cleanup(e);
    curl_slist_free_all(rcpt);

    // Tested before `result`, which is still CURLE_OK when the loop ended because of `abort` and
    // would pass for success.
    if (!done) {
      r.code = CURLE_ABORTED_BY_CALLBACK;
      r.text = "The sending was stopped.";
    } else if (result != CURLE_OK) {
      r.code = result;
      r.text = TransferError(result, detail, osErrno, job);
    }
    return r;
  }

  void Run() {
    CURLM* m = curl_multi_init();
    {
      std::lock_guard<std::mutex> lock(mutex);
      multi = m;
    }
    while (true) {
      // Lives for one round of the loop, so its destructor wipes the password before the worker
      // waits for the next message.
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate also catches a job queued before the worker began to wait, when the
        // notification had no listener.
        wake.wait(lock, [&] { return stop || !pending.empty(); });
        // Tested before the queue is touched, so a stop wins over jobs that still wait.
        if (stop) break;
        job = std::move(pending.front());
        pending.pop_front();
      }
      // Runs with the mutex released, so the window can go on queueing messages during a long
      // transfer.
      EmailResult r = Transfer(m, job);
      // The trace comes before Post because Post moves `r` away.
      if (job.trace && !abort)
        NetDebugTrace(std::string(kTracePrefix) + (r.code == 0 ? "Message accepted by " + job.where
                                                               : "Message failed: " + r.text));
      Post(std::move(r));
    }
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Cleared under the lock before the clean-up, so Shutdown cannot wake a handle that has been
      // freed.
      multi = nullptr;
    }
    curl_multi_cleanup(m);
  }

  void StartWorker() {
    // A worker that is running or waiting is kept. After Shutdown has joined it the thread is no
    // longer joinable, and the next message starts a new one.
    if (worker.joinable()) return;
    EnsureCurl();
    worker = std::thread([this] { Run(); });
  }

  // Aborts the transfer in progress, drops what waits, waits for the worker to end.
  void Shutdown() {
    {
      // `stop` changes under the lock; otherwise the worker could test it, miss the change and
      // then sleep through the notification. The block ends before the join because the worker
      // needs the mutex to finish.
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
      abort = true;
      pending.clear();
      if (multi != nullptr) curl_multi_wakeup(multi);
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
    // Events already posted stay on their way, but TakeEvent no longer finds their serials and
    // drops them.
    queued.clear();
    std::lock_guard<std::mutex> lock(mutex);
    // Reset only after the join, when no worker can see it, so that the sender can be used again.
    stop = false;
    abort = false;
  }
};

namespace {

// Checks server, sender, recipients and reply-to before it reads attachments from disk, and stops
// at the first fault with `code` and `why` set. The envelope in `out` is partly filled by then and
// must not be used.
bool Build(const NetEmailSend& s, Built& out, long& code, std::string& why) {
  if (!ValidHost(Trim(s.Server))) {
    code = kEmailErrorNoServer;
    why = Trim(s.Server).empty() ? "No mail server is set." : "The mail server name \"" + Trim(s.Server) + "\" is not valid.";
    return false;
  }
  const std::vector<mime::Mailbox> from = mime::ParseMailboxes(mime::OneLine(s.From));
  if (from.size() != 1 || !mime::ValidAddress(from[0].address)) {
    code = kEmailErrorSender;
    why = Trim(s.From).empty() ? "No sender address is set."
                               : "The sender address \"" + mime::OneLine(s.From) + "\" is not one valid e-mail address.";
    return false;
  }
  out.mailFrom = "<" + from[0].address + ">";
  out.recipients.clear();
  // Set ahead of the calls, which report only a text; it counts only if one of them fails. The
  // attachments below work the same way, and success sets it back to 0.
  code = kEmailErrorRecipient;
  if (!AddRecipients(s.ToList, out.recipients, why) || !AddRecipients(s.CcList, out.recipients, why) ||
      !AddRecipients(s.BccList, out.recipients, why))
    return false;
  if (out.recipients.empty()) {
    why = "No recipient address is set.";
    return false;
  }
  for (const mime::Mailbox& b : mime::ParseMailboxes(mime::OneLine(s.ReplyTo))) {
    if (!mime::ValidAddress(b.address)) {
      code = kEmailErrorSender;
      why = "The reply-to address \"" + b.address + "\" is not a valid e-mail address.";
      return false;
    }
  }

  // BccList is not copied into the message: those addresses are in the envelope's recipients only,
  // so the other readers do not see them.
  mime::Message m;
  m.from = s.From;
  m.to = s.ToList;
  m.cc = s.CcList;
  m.replyTo = s.ReplyTo;
  m.subject = s.Subject;
  m.text = s.MessageText;
  m.html = s.MessageHtml;
  m.textEncoding = s.OptionsMimeTextTransferEncoding;
  m.htmlEncoding = s.OptionsMimeHtmlTransferEncoding;
  code = kEmailErrorAttachment;
  for (const std::string& a : s.Attachments)
    if (!ReadFile(a, false, m.attachments, why)) return false;
  for (const std::string& a : s.EmbedList)
    if (!ReadFile(a, true, m.attachments, why)) return false;
  m.date = std::time(nullptr);
  m.messageId = mime::NewMessageId(from[0].address);
  // Takes up to 32 characters after the first one of the ID. substr throws on an empty ID, so the
  // ID has to be set before this line.
  m.boundarySeed = m.messageId.substr(1, 32);
  out.data = mime::Compose(m);
  code = 0;
  return true;
}

}  // namespace

NetEmailSend::NetEmailSend() : shared_(std::make_shared<Shared>()) {}

NetEmailSend::~NetEmailSend() { shared_->Shutdown(); }

void NetEmailSend::Init(long /*mode*/, rt::WindowId window) {
  window_ = window;
  // The worker reads its own copy of the window under the mutex; `window_` belongs to the window's
  // thread.
  std::lock_guard<std::mutex> lock(shared_->mutex);
  shared_->window = window;
}

// Makes the same checks as a send but needs no window and queues nothing. An empty result means
// failure, with the reason in `why` if one was passed. Attachments are read from disk on each
// call.
std::string NetEmailSend::ComposeMessage(std::string* why) const {
  Built b;
  long code = 0;
  std::string reason;
  if (!Build(*this, b, code, reason)) {
    if (why != nullptr) *why = reason;
    return {};
  }
  return b.data;
}

void NetEmailSend::SendMail(long mode) {
  Shared& s = *shared_;
  AddTraceSecret(AuthPassword);  // before anything of this send can reach the trace
  Error = 0;
  ErrorText.clear();
  if (window_ == 0) {
    // Nowhere to post to: the failure is reported right here.
    Error = kEmailErrorNotReady;
    ErrorText = "The mail sender was not set up for a window (Init).";
    ErrorTrap(ErrorText, kFnSendMail);
    return;
  }
  const std::uint64_t serial = ++s.nextSerial;
  // Entered before the checks, so a refused message takes the same way as a failed transfer: an
  // event, then ErrorTrap from TakeEvent.
  s.queued.push_back(serial);
  auto fail = [&](long code, std::string text) {
    // If the event could not be posted, no TakeEvent will ever clear this serial, so it is taken
    // out here to keep QueueCount right.
    if (!rt::PostTo(window_, rt::Event::KitEvent(kEmailEventCode, EmailResult{s.senderId, serial, code, std::move(text), kFnSendMail})))
      s.queued.erase(std::remove(s.queued.begin(), s.queued.end(), serial), s.queued.end());
  };
  if (mode != 2) return fail(kEmailErrorMode, "Only a message made from its parts (mode 2) can be sent.");

  Built built;
  long code = 0;
  std::string why;
  if (!Build(*this, built, code, why)) return fail(code, why);

  Job job;
  job.serial = serial;
  job.login = !AuthUser.empty();
  job.user = AuthUser;
  job.password = AuthPassword;
  job.requireTls = Ssl != 0 || SecureEmailStartTls != 0;
  // Applies only when there is a password to send: without a login, or with an empty password, an
  // unencrypted connection is accepted.
  if (job.login && !AuthPassword.empty() && !job.requireTls)
    return fail(kEmailErrorUnencrypted,
                "The connection to the mail server is not encrypted (STARTTLS is off): the password is not sent "
                "over it and nothing was sent.");
  const std::string host = Trim(Server);
  const std::string hostPart = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  const std::uint16_t port = Port != 0 ? Port : (Ssl != 0 ? 465 : 25);
  job.where = host + ":" + std::to_string(port);
  job.url = std::string(Ssl != 0 ? "smtps://" : "smtp://") + hostPart + ":" + std::to_string(port) + "/";
  // In an SMTP URL the path is the name given in the greeting to the server. It is escaped so that
  // characters such as "/" or a blank do not change the URL; if escaping fails, libcurl uses its
  // own default.
  const std::string helo = Trim(Helo);
  if (!helo.empty()) {
    EnsureCurl();
    if (char* esc = curl_easy_escape(nullptr, helo.c_str(), static_cast<int>(helo.size()))) {
      job.url += esc;
      curl_free(esc);
    }
  }
  job.caFile = CaFile;
  job.connectTimeout = ConnectTimeout > 0 ? ConnectTimeout : kDefaultConnectTimeout;
  job.timeout = Timeout > 0 ? Timeout : kDefaultTimeout;
  job.mailFrom = std::move(built.mailFrom);
  job.recipients = std::move(built.recipients);
  job.data = std::move(built.data);
  // Read once here, so the worker does not have to look at the sender's fields.
  job.trace = LoggingOn();
  if (job.trace) NetDebugTrace(std::string(kTracePrefix) + "Sending a message to " + job.where);
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Queued before the worker is started or woken, so it finds the job at its first look. The
    // notification serves a worker that already waits; StartWorker acts only when there is none.
    s.pending.push_back(std::move(job));
  }
  s.wake.notify_all();
  s.StartWorker();
}

std::size_t NetEmailSend::QueueCount() const { return shared_->queued.size(); }

// False means the event is not this sender's and may be offered to others; true means it is used
// up, also when Kill has dropped its message.
bool NetEmailSend::TakeEvent(const rt::Event& event) {
  if (event.kind != rt::EventKind::Kit || event.value != kEmailEventCode) return false;
  const EmailResult* r = std::any_cast<EmailResult>(&event.payload);
  if (r == nullptr || r->sender != shared_->senderId) return false;
  std::deque<std::uint64_t>& queued = shared_->queued;
  if (std::find(queued.begin(), queued.end(), r->serial) == queued.end()) return true;  // dropped by Kill
  const EmailResult result = *r;  // the call-back may run a nested loop that reuses the event
  if (result.code == 0) {
    MessageSent();
  } else {
    Error = result.code;
    ErrorText = result.text;
    ErrorTrap(result.text, result.function);
  }
  // Handled: out of the queue (the call-back may have called Kill, which emptied it already).
  std::deque<std::uint64_t>& after = shared_->queued;
  // Removed only after the call-back, so QueueCount still includes this message while MessageSent
  // or ErrorTrap runs.
  after.erase(std::remove(after.begin(), after.end(), result.serial), after.end());
  return true;
}

void NetEmailSend::MessageSent() {
  if (LoggingOn()) NetDebugTrace(std::string(kTracePrefix) + "MessageSent");
}

void NetEmailSend::ErrorTrap(std::string_view errorText, std::string_view functionName) {
  if (LoggingOn())
    NetDebugTrace(std::string(kTracePrefix) + "ErrorTrap: " + std::string(errorText) + " [" + std::string(functionName) + "]");
  // SuppressErrorMsg silences the box only; the trace above and the Error and ErrorText fields are
  // filled either way.
  if (SuppressErrorMsg == 0) rt::Message(errorText, "Email Error", rt::Icon::Exclamation);
}

// Blocks until the worker has ended. Messages not yet sent are lost without an event, and SendMail
// can be called again afterwards.
void NetEmailSend::Kill() { shared_->Shutdown(); }

}  // namespace netkit
