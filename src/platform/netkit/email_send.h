// The network kit's SMTP sender: one object per e-mail window, which the window derives from and
// feeds with its events.
//
// Life of a sender, all on the window's own thread:
//   1. construct it (before the window runs);
//   2. Init(0, window.Id()) once the window is open: the sender posts its results to that window;
//   3. hand every event of the window to TakeEvent first; it answers true for the kit's own events
//      (rt::EventKind::Kit with code kEmailEventCode) and runs MessageSent / ErrorTrap from them,
//      on the window's thread, between two of its events;
//   4. set the fields and call SendMail(2) as often as the user asks: each call builds one
//      message from the fields as they are at that moment, adds it to the queue and returns at
//      once; a worker thread of the sender delivers the queued messages one after the other;
//   5. Kill() when the window closes (the destructor does the same if Kill was not called).
//
// The queue. QueueCount() counts the messages handed to SendMail whose outcome has not been
// handled yet: a message stays counted while its MessageSent or ErrorTrap runs and is removed
// right after the call-back has returned. A message that failed is not retried: the program sends
// again if it wants to.
//
// Errors. Everything that keeps a message from being delivered comes back through ErrorTrap
// (error text, name of the kit's function that failed): fields the message cannot be built from
// (no server, no sender, no recipient, an attachment that cannot be read), a connection that
// cannot be made or is refused, a server certificate that does not verify, a server that does
// not offer STARTTLS when it is asked for, a login or a message the server refuses, the
// time-outs. `Error` / `ErrorText` hold the failure whose ErrorTrap runs or ran last. A send
// starts clean: SendMail clears them and never refuses a message because of an earlier failure,
// so the program has no reason to test `Error` before it sends.
//
// Security, which no field can switch off:
//  - the server's certificate and host name are always verified (against CaFile when it is set,
//    else the system's CA store);
//  - with SecureEmailStartTls set, the connection must switch to TLS with STARTTLS before
//    anything else is said; a server that does not offer it gets an ErrorTrap, not a login;
//  - a password is never sent over a connection that is not encrypted: with AuthPassword set and
//    neither Ssl nor SecureEmailStartTls, the send fails through ErrorTrap before any connection
//    is made;
//  - the password is registered with the trace (AddTraceSecret) and the kit's trace (only while
//    netkit::LoggingOn()) carries the SMTP commands and replies and libcurl's notes on the
//    connection, the login exchange masked, never a byte of the message. No message box of the
//    kit shows the password.
//
// The message: "Date", "Message-ID", "From", "To", "Cc" (when given), "Reply-To" (when given)
// and "Subject" headers; a line break inside a header value is replaced by a blank, and a value
// that is not plain ASCII is encoded (UTF-8, RFC 2047 for the subject). A text part with
// MessageText (declared "us-ascii" and OptionsMimeTextTransferEncoding when the text is plain
// ASCII, else UTF-8 in quoted-printable), an HTML part when MessageHtml is given, then each file
// of Attachments as a base64 attachment named by its file name. BccList receives the message but
// appears in no header.
//
// Threads: every member function is called on the thread that owns the window given to Init.
// The call-backs run on that thread only, from TakeEvent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rt/event.h"
#include "platform/rt/window.h"

namespace netkit {

// Event::value of the events the sender posts to its window.
inline constexpr int kEmailEventCode = 0x4E4D;  // "NM"

// NetEmailSend::Error values of the kit's own checks; a failure of the transfer itself carries
// libcurl's code (1 to 999), a refusal by the server included.
inline constexpr long kEmailErrorMode = 1001;          // SendMail with a mode other than 2
inline constexpr long kEmailErrorNotReady = 1002;      // SendMail before Init
inline constexpr long kEmailErrorNoServer = 1003;
inline constexpr long kEmailErrorSender = 1004;        // no From, or not one valid mailbox
inline constexpr long kEmailErrorRecipient = 1005;     // no recipient, or one that is not valid
inline constexpr long kEmailErrorAttachment = 1006;    // a file that is missing or cannot be read
inline constexpr long kEmailErrorUnencrypted = 1007;   // a password on a connection without TLS

class NetEmailSend {
 public:
  NetEmailSend();
  // Aborts a transfer in progress and waits for the worker, as Kill does (without calling the
  // overridden Kill: derived parts are gone by then).
  virtual ~NetEmailSend();
  NetEmailSend(const NetEmailSend&) = delete;
  NetEmailSend& operator=(const NetEmailSend&) = delete;

  // ---- Connection. Read by SendMail for the message it queues.
  std::string Server;                 // host name or address of the submission server
  std::uint16_t Port = 25;            // 0: 25, or 465 with Ssl
  std::string AuthUser;               // login name; no login when empty
  std::string AuthPassword;           // never traced, never shown
  std::string Helo;                   // greeting name; empty: the kit's own
  long Ssl = 0;                       // 1: TLS from the start of the connection (port 465 style)
  long SecureEmailStartTls = 0;       // 1: STARTTLS required before the login
  std::string CaFile;                 // CA certificates (PEM) to verify the server; empty: the system's
  long ConnectTimeout = 30;           // seconds to connect (TCP and TLS hand-shake); 0: 30
  long Timeout = 300;                 // seconds for the whole transfer of one message; 0: 300

  // ---- Message.
  std::string From;                   // one mailbox: "name@host" or "Name <name@host>"
  std::string ReplyTo;
  std::string ToList;                 // mailboxes separated by commas or semicolons
  std::string CcList;
  std::string BccList;
  std::string Subject;                // UTF-8
  std::vector<std::string> Attachments;  // absolute paths of the files to attach, in order (a
                                         // relative path is refused: it would depend on the
                                         // current folder at the moment of the send)
  std::vector<std::string> EmbedList;    // absolute paths of files for the HTML part (inline)
  std::string MessageText;            // UTF-8 plain-text body
  std::string MessageHtml;            // UTF-8 HTML body; empty: none

  // ---- Options.
  long SuppressErrorMsg = 0;          // 0: the kit's ErrorTrap also shows a message box of its own
  std::string OptionsMimeTextTransferEncoding = "7bit";
  std::string OptionsMimeHtmlTransferEncoding = "quoted-printable";

  // ---- Results.
  long Error = 0;                     // 0 none; otherwise the failure of the last ErrorTrap
  std::string ErrorText;

  // Readies the sender: `mode` 0 (client; the only mode) and the open window whose thread runs
  // the call-backs. Leaves every field as it is. Calling it again rebinds the sender (a transfer in progress goes on; its result goes to the
  // new window).
  virtual void Init(long mode, rt::WindowId window);

  // True when `event` is one of this sender's own events: the call-back it carries has run (or
  // the event was stale: a result of a message that Kill dropped). False for every other event,
  // which the window handles as usual.
  virtual bool TakeEvent(const rt::Event& event);

  // Mode 2: builds the message from the fields, queues it and returns at once. Other modes are
  // refused through ErrorTrap. Without Init the message fails through ErrorTrap on the spot.
  void SendMail(long mode);

  // Messages queued and not yet handled (see the header comment).
  std::size_t QueueCount() const;

  // Call-backs, on the window's thread. The kit's own versions: MessageSent traces a line;
  // ErrorTrap traces the failure and, unless SuppressErrorMsg, shows the error text in a message
  // box of its own (caption "Email Error", exclamation icon). Overrides call them first.
  virtual void MessageSent();
  virtual void ErrorTrap(std::string_view errorText, std::string_view functionName);

  // Shuts the sender down: aborts a transfer in progress, drops the messages still queued (their
  // results never arrive), and returns once the worker has stopped. The sender may be used
  // again after a new Init. Calling it twice does nothing more.
  virtual void Kill();

  // The raw message SendMail would queue for the current fields (headers and MIME body, CR LF
  // line ends, attachments read now), without sending anything; empty, with the reason in
  // `*why`, when the fields are not enough. Touches neither Error nor the queue.
  std::string ComposeMessage(std::string* why = nullptr) const;

  struct Shared;  // the queue and the worker thread

 private:
  std::shared_ptr<Shared> shared_;
  rt::WindowId window_ = 0;
};

}  // namespace netkit
