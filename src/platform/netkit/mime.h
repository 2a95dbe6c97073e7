// The pieces of an Internet message that the mail sender writes: encodings, header values,
// addresses and the whole MIME message. Pure functions, no I/O beyond what Compose is handed.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace netkit::mime {

std::string Base64(std::string_view in);
// Base64 in lines of 76 characters, each ended by CR LF.
std::string Base64Lines(std::string_view in);
// Quoted-printable of a text: its line breaks (CR LF, LF or CR) become CR LF; lines longer than
// 76 characters get soft breaks; a blank at the end of a line is encoded.
std::string QuotedPrintable(std::string_view text);

bool IsAscii(std::string_view s);

// A header value on one line: every CR, LF (a run of them counts as one) and other control
// character but the tab becomes one blank. What keeps a value from starting a header of its own.
std::string OneLine(std::string_view value);

// The value of an unstructured header (Subject) after "Name: ", ready to write: ASCII text folded
// at blanks so that no line passes 78 characters where it can be helped; text that is not ASCII
// (or holds a word too long for a line) as UTF-8 encoded words of at most 75 characters, folded
// between words. Never contains a line break that is not followed by a blank.
std::string EncodeUnstructured(std::string_view headerName, std::string_view value);

// One mailbox of an address list: "a@b", "<a@b>" or "Display Name <a@b>".
struct Mailbox {
  std::string display;  // may be empty
  std::string address;  // "a@b"
};
// Splits a list on commas and semicolons outside quotes and angle brackets; blank entries go.
std::vector<Mailbox> ParseMailboxes(std::string_view list);
// An address fit for the SMTP envelope and a header: no blanks, no control characters, no angle
// brackets, one "@" with text on both sides.
bool ValidAddress(std::string_view address);
// The mailboxes written for a header: display names quoted, or encoded when not ASCII.
std::string FormatMailboxes(const std::vector<Mailbox>& boxes);

// "Sat, 19 Dec 2026 06:21:05 +0000" for `when`, in UTC, without regard to the locale.
std::string DateHeader(std::time_t when);

struct Attachment {
  std::string name;   // file name shown to the receiver
  std::string bytes;  // the file's content
  bool inlinePart = false;  // shown in the message (Content-ID <name>) rather than attached
};

struct Message {
  std::string from;             // header values, as given (one line each after OneLine)
  std::string to;
  std::string cc;
  std::string replyTo;
  std::string subject;
  std::string text;             // UTF-8
  std::string html;             // UTF-8, empty: none
  std::string textEncoding = "7bit";              // wanted for a plain ASCII text
  std::string htmlEncoding = "quoted-printable";  // wanted for an ASCII HTML part
  std::vector<Attachment> attachments;
  std::time_t date = 0;
  std::string messageId;        // "<...@...>"
  std::string boundarySeed;     // makes the boundaries unique to this message
};

// The whole message, headers and body, with CR LF line ends.
std::string Compose(const Message& m);

// "<hex.hex@domain>" from 128 random bits, the time and the domain of `from` ("localhost" when it
// has none).
std::string NewMessageId(std::string_view fromAddress);

}  // namespace netkit::mime
