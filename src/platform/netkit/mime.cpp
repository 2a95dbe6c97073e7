/*
 * Builds a complete e-mail as one string of CR LF lines: the message headers, then a text body,
 * alone or nested in multiparts. Compose drives it: address lists pass through OneLine,
 * ParseMailboxes and FormatMailboxes, the subject through EncodeUnstructured, and the bodies
 * through TextPart, AttachmentPart and Multipart. Those three return blocks that begin with their
 * own content headers, which is why a block can sit inside another or follow the main headers
 * directly. No state is kept between calls; date, Message-ID and boundary seed come in with the
 * Message, so equal messages give equal bytes.
 */
#include "platform/netkit/mime.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <random>

namespace netkit::mime {
namespace {

constexpr std::string_view kCrLf = "\r\n";

// UTF-8 bytes after the first of a character have the form 10xxxxxx: in C3 A9, the byte A9 masked
// with C0 gives 80.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The text with its line breaks (CR LF, LF, CR) as CR LF, ending with one.
std::string CrLfLines(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 40 + 2);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\r') {
      // Skips the LF of a CR LF pair, which would otherwise count as a second line break.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += kCrLf;
    } else if (c == '\n') {
      out += kCrLf;
    } else {
      out += c;
    }
  }
  // Empty text also gets here and becomes a single CR LF, so callers can rely on a line end after
  // the last line.
  if (out.size() < 2 || out.compare(out.size() - 2, 2, kCrLf) != 0) out += kCrLf;
  return out;
}

// Counts without the line ends, as the 998 limit in TextPart does. A last line without CR LF
// counts too.
std::size_t LongestLine(std::string_view crlfText) {
  std::size_t longest = 0;
  std::size_t start = 0;
  while (start < crlfText.size()) {
    std::size_t end = crlfText.find(kCrLf, start);
    if (end == std::string_view::npos) end = crlfText.size();
    longest = std::max(longest, end - start);
    start = end + 2;
  }
  return longest;
}

// UTF-8 encoded words for `value`, the first fitting after `firstLineUsed` characters; the words
// are joined by CR LF and a blank.
std::string EncodedWords(std::string_view value, std::size_t firstLineUsed) {
  constexpr std::size_t kLine = 76;
  constexpr std::size_t kOverhead = 12;  // "=?UTF-8?B?" and "?="
  std::string out;
  std::size_t used = firstLineUsed;
  std::size_t i = 0;
  while (i < value.size()) {
    // Characters left on this line for base64, with a floor of one group of 4 so that the loop
    // moves on even when the line is already full. After "Subject: " (9 used) there are 76 - 9 -
    // 12 = 55, which is 13 whole groups or 39 bytes; they encode to 52 characters and the line
    // ends at 73.
    std::size_t room = kLine > used + kOverhead + 4 ? kLine - used - kOverhead : 4;
    std::size_t bytes = std::max<std::size_t>(3, room / 4 * 3);
    std::size_t end = std::min(value.size(), i + bytes);
    // Never split a character between two words.
    while (end < value.size() && end > i + 1 && IsContinuation(static_cast<unsigned char>(value[end]))) --end;
    // A reader drops the white space between two adjacent encoded words, so the fold adds nothing
    // to the decoded value.
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?";
    out += Base64(value.substr(i, end - i));
    out += "?=";
    i = end;
    // Later lines start with just the one blank of the fold: 63 characters of room, 45 bytes per
    // word.
    used = 1;
  }
  return out;
}

// Quotes and backslashes get a backslash in front, else they would end the quoted string early or
// swallow the next character. Line breaks are not handled here: callers pass text through OneLine
// first.
std::string QuoteParam(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string PercentUtf8(std::string_view s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // The extended parameter form is charset, language and value divided by apostrophes; the
  // language stays empty. The two bytes C3 A9 followed by ".txt" give UTF-8''%C3%A9.txt.
  std::string out = "UTF-8''";
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '.' || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string Trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return std::string(s.substr(a, b - a));
}

// The content headers and body of a text part.
std::string TextPart(std::string_view subtype, std::string_view text, std::string_view wanted) {
  const std::string lines = CrLfLines(text);
  // Decides the charset label and also whether 7bit is possible at all.
  const bool ascii = IsAscii(text);
  const char* charset = ascii ? "us-ascii" : "utf-8";
  std::string encoding(wanted);
  // Lets "Base64" or "7BIT" match the lower-case names compared below.
  std::transform(encoding.begin(), encoding.end(), encoding.begin(), [](unsigned char c) { return std::tolower(c); });
  std::string body;
  // Mail lines may hold 998 characters before the CR LF; one longer line sends the whole text to
  // quoted-printable, which can break lines softly. An unknown encoding name ends there too.
  if ((encoding == "7bit" || encoding == "8bit") && ascii && LongestLine(lines) <= 998) {
    encoding = "7bit";  // plain ASCII in short lines is 7bit whatever was asked for
    body = lines;
  } else if (encoding == "base64") {
    body = Base64Lines(text);
  } else {
    encoding = "quoted-printable";  // the only safe form for 8-bit text or long lines
    body = QuotedPrintable(text);
  }
  std::string out = "Content-Type: text/";
  out += subtype;
  out += "; charset=\"";
  out += charset;
  out += "\"\r\nContent-Transfer-Encoding: ";
  out += encoding;
  out += "\r\n\r\n";
  out += body;
  return out;
}

std::string AttachmentPart(const Attachment& a) {
  // The name goes into header lines, so a line break in it must become a blank before anything is
  // written.
  const std::string name = OneLine(a.name);
  std::string out = "Content-Type: application/octet-stream; name=";
  if (IsAscii(name)) {
    out += QuoteParam(name);
    out += "\r\nContent-Disposition: ";
    out += a.inlinePart ? "inline" : "attachment";
    out += "; filename=";
    out += QuoteParam(name);
  } else {
    out += QuoteParam(EncodedWords(name, 200));  // one word per line is fine inside quotes
    out += "\r\nContent-Disposition: ";
    out += a.inlinePart ? "inline" : "attachment";
    out += ";\r\n filename*=";
    out += PercentUtf8(name);
  }
  out += "\r\nContent-Transfer-Encoding: base64\r\n";
  if (a.inlinePart) out += "Content-ID: <" + name + ">\r\n";
  out += "\r\n";
  out += Base64Lines(a.bytes);
  return out;
}

// Each part must bring its own content headers and the blank line after them; the closing
// delimiter has two more hyphens at its end.
std::string Multipart(std::string_view subtype, const std::string& boundary, const std::vector<std::string>& parts) {
  std::string out = "Content-Type: multipart/";
  out += subtype;
  out += "; boundary=\"" + boundary + "\"\r\n\r\n";
  for (const std::string& p : parts) {
    out += "--" + boundary + "\r\n";
    out += p;
    // A delimiter counts only at the start of a line, so a part without a final line end gets one.
    if (p.size() < 2 || p.compare(p.size() - 2, 2, kCrLf) != 0) out += kCrLf;
  }
  out += "--" + boundary + "--\r\n";
  return out;
}

}  // namespace

std::string Base64(std::string_view in) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((in.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < in.size(); i += 3) {
    // The casts to unsigned char keep bytes from 0x80 up from turning negative and spilling ones
    // into the other bits.
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8 |
                       static_cast<unsigned char>(in[i + 2]);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // One byte left: 8 bits fill two characters, the second padded with four zero bits. "M" (0x4D)
  // splits into 19 and 16, giving "TQ==".
  if (i + 1 == in.size()) {
    const unsigned v = static_cast<unsigned char>(in[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == in.size()) {
    // Two bytes left: 16 bits fill three characters with two zero bits at the end, so "Ma" gives
    // "TWE=".
    const unsigned v = static_cast<unsigned char>(in[i]) << 16 | static_cast<unsigned char>(in[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

// Lines of 76 characters carry 57 bytes each. The last may be shorter and still gets its CR LF;
// empty input gives an empty result with no line at all.
std::string Base64Lines(std::string_view in) {
  const std::string flat = Base64(in);
  std::string out;
  out.reserve(flat.size() + flat.size() / 76 * 2 + 2);
  for (std::size_t i = 0; i < flat.size(); i += 76) {
    out.append(flat, i, 76);
    out += kCrLf;
  }
  return out;
}

std::string QuotedPrintable(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const std::string lines = CrLfLines(text);
  std::string out;
  std::size_t start = 0;
  while (start < lines.size()) {
    // Always finds a line end, since CrLfLines closes the text with one.
    const std::size_t end = lines.find(kCrLf, start);
    const std::string_view line = std::string_view(lines).substr(start, end - start);
    std::size_t used = 0;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(line[i]);
      const bool last = i + 1 == line.size();
      std::string piece;
      // A blank or tab at the end of a line is written as =20 or =09, because mail systems may
      // strip trailing white space. "=" itself becomes =3D, as it starts an escape.
      if ((c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last)) {
        piece = static_cast<char>(c);
      } else {
        piece = {'=', kHex[c >> 4], kHex[c & 15]};
      }
      // A soft break keeps every line at 76 characters or fewer, its "=" included.
      if (used + piece.size() > (last ? 76 : 75)) {
        out += "=\r\n";
        used = 0;
      }
      out += piece;
      used += piece.size();
    }
    out += kCrLf;
    start = end + 2;
  }
  return out;
}

bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A run of control characters becomes one blank, so CR LF gives one blank and not two; tabs stay.
// This keeps a field from starting a header line of its own.
std::string OneLine(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  bool inBreak = false;
  for (char ch : value) {
    const unsigned char c = static_cast<unsigned char>(ch);
    const bool control = (c < 0x20 && c != '\t') || c == 0x7F;
    if (control) {
      if (!inBreak) out += ' ';
      inBreak = true;
    } else {
      out += ch;
      inBreak = false;
    }
  }
  return out;
}

std::string EncodeUnstructured(std::string_view headerName, std::string_view raw) {
  const std::string value = OneLine(raw);
  const std::size_t prefix = headerName.size() + 2;  // "Name: "
  // Words: runs of non-blanks, each with the blanks in front of it.
  struct Word {
    std::string blanks, text;
  };
  std::vector<Word> words;
  std::string trailing;
  {
    std::size_t i = 0;
    while (i < value.size()) {
      std::size_t b = i;
      while (b < value.size() && (value[b] == ' ' || value[b] == '\t')) ++b;
      std::size_t e = b;
      while (e < value.size() && value[e] != ' ' && value[e] != '\t') ++e;
      // Only blanks are left, with no word to carry them, so they are kept apart and appended at
      // the end.
      if (e == b) {
        trailing = value.substr(i);
        break;
      }
      words.push_back({value.substr(i, b - i), value.substr(b, e - b)});
      i = e;
    }
  }
  // Text holding "=?" is encoded even when it is ASCII, since a reader could take it for an
  // encoded word. A word over 76 characters has no blank to fold at, so it forces encoding as
  // well.
  const bool plain = IsAscii(value) && value.find("=?") == std::string::npos &&
                     std::all_of(words.begin(), words.end(), [](const Word& w) { return w.text.size() <= 76; });
  // The whole value is encoded, blanks included, because blanks between separate encoded words
  // would be lost in decoding.
  if (!plain) return EncodedWords(value, prefix);
  std::string out;
  std::size_t used = prefix;
  for (std::size_t k = 0; k < words.size(); ++k) {
    const Word& w = words[k];
    // The first word is never folded, which would leave the header's first line empty. With 70
    // characters used, a blank and a 10-character word reach 81, over 78, so they move to the next
    // line.
    if (k > 0 && !w.blanks.empty() && used + w.blanks.size() + w.text.size() > 78) {
      out += kCrLf;  // the blanks start the next line: unfolding gives the value back unchanged
      used = 0;
    }
    out += w.blanks;
    out += w.text;
    used += w.blanks.size() + w.text.size();
  }
  return out + trailing;
}

// Splits at commas and semicolons outside quotes and angle brackets. The entry "Last, First"
// <box>, quotes included, stays one mailbox with display name Last, First and address box.
// Addresses are not checked here; ValidAddress does that.
std::vector<Mailbox> ParseMailboxes(std::string_view list) {
  std::vector<Mailbox> out;
  std::string current;
  bool quoted = false;
  int angle = 0;
  auto flush = [&] {
    const std::string entry = Trim(current);
    current.clear();
    // Doubled or trailing separators make empty entries, which are dropped.
    if (entry.empty()) return;
    Mailbox box;
    // Searches from the end, so a "<" inside a quoted display name is not taken for the start of
    // the address.
    const std::size_t lt = entry.rfind('<');
    const std::size_t gt = entry.rfind('>');
    if (lt != std::string::npos && gt != std::string::npos && gt > lt) {
      box.address = Trim(std::string_view(entry).substr(lt + 1, gt - lt - 1));
      std::string display = Trim(std::string_view(entry).substr(0, lt));
      if (display.size() >= 2 && display.front() == '"' && display.back() == '"') {
        std::string unq;
        for (std::size_t i = 1; i + 1 < display.size(); ++i) {
          // Drops the backslash of an escaped character and keeps the character, the reverse of
          // QuoteParam.
          if (display[i] == '\\' && i + 2 < display.size()) ++i;
          unq += display[i];
        }
        display = unq;
      }
      box.display = display;
    } else {
      box.address = entry;
    }
    out.push_back(std::move(box));
  };
  for (char c : list) {
    if (c == '"' && angle == 0) quoted = !quoted;
    if (!quoted) {
      if (c == '<') ++angle;
      if (c == '>' && angle > 0) --angle;
      if ((c == ',' || c == ';') && angle == 0) {
        flush();
        continue;
      }
    }
    current += c;
  }
  flush();
  return out;
}

// Checks form only: exactly one "@", with something on both sides. The character test leaves out
// blanks, control characters, non-ASCII bytes and the marks that have a meaning in address lists.
bool ValidAddress(std::string_view a) {
  const std::size_t at = a.find('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == a.size() || a.find('@', at + 1) != std::string_view::npos)
    return false;
  return std::all_of(a.begin(), a.end(), [](char ch) {
    const unsigned char c = static_cast<unsigned char>(ch);
    return c > 0x20 && c < 0x7F && c != '<' && c != '>' && c != ',' && c != ';' && c != '"' && c != '(' &&
           c != ')' && c != '\\';
  });
}

std::string FormatMailboxes(const std::vector<Mailbox>& boxes) {
  std::string out;
  for (const Mailbox& b : boxes) {
    // Puts each further mailbox on a folded line of its own, so a long list does not make one long
    // header line.
    if (!out.empty()) out += ",\r\n ";
    const std::string display = Trim(OneLine(b.display));
    if (display.empty()) {
      // The address is written as it is, so line breaks must be gone before this call; Compose
      // runs OneLine over the whole list first.
      out += b.address;
      continue;
    }
    out += IsAscii(display) ? QuoteParam(display) : EncodedWords(display, 10);
    out += " <" + b.address + ">";
  }
  return out;
}

std::string DateHeader(std::time_t when) {
  // Fixed English names, as mail dates require, whatever the locale of the process.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::tm t{};
  // UTC is what makes the constant +0000 true. A time of 0 gives "Thu, 01 Jan 1970 00:00:00
  // +0000".
  gmtime_r(&when, &t);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[t.tm_wday % 7], t.tm_mday,
                kMonths[t.tm_mon % 12], t.tm_year + 1900, t.tm_hour, t.tm_min, t.tm_sec);
  return buf;
}

std::string NewMessageId(std::string_view fromAddress) {
  std::random_device rd;
  std::uniform_int_distribution<std::uint64_t> dist;
  std::mt19937_64 gen((static_cast<std::uint64_t>(rd()) << 32) ^ rd());
  char buf[96];
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  // 128 bits from the generator as 32 hex digits, then the time in milliseconds; at most 49
  // characters, well within the buffer.
  std::snprintf(buf, sizeof buf, "%016llx%016llx.%llx", static_cast<unsigned long long>(dist(gen)),
                static_cast<unsigned long long>(dist(gen)),
                static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count()));
  std::string domain;
  const std::size_t at = fromAddress.rfind('@');
  if (at != std::string_view::npos)
    for (char c : fromAddress.substr(at + 1))
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') domain += c;
  // The part after "@" may not be empty, so a sender without a usable domain gets a fixed name.
  if (domain.empty()) domain = "localhost";
  return "<" + std::string(buf) + "@" + domain + ">";
}

std::string Compose(const Message& m) {
  std::string head;
  head += "Date: " + DateHeader(m.date) + "\r\n";
  head += "From: " + FormatMailboxes(ParseMailboxes(OneLine(m.from))) + "\r\n";
  // Optional headers are left out when the field holds nothing but blanks or line breaks; an empty
  // header line would be written otherwise.
  if (!Trim(OneLine(m.replyTo)).empty()) head += "Reply-To: " + FormatMailboxes(ParseMailboxes(OneLine(m.replyTo))) + "\r\n";
  head += "To: " + FormatMailboxes(ParseMailboxes(OneLine(m.to))) + "\r\n";
  if (!Trim(OneLine(m.cc)).empty()) head += "Cc: " + FormatMailboxes(ParseMailboxes(OneLine(m.cc))) + "\r\n";
  head += "Subject: " + EncodeUnstructured("Subject", m.subject) + "\r\n";
  head += "Message-ID: " + OneLine(m.messageId) + "\r\n";
  head += "MIME-Version: 1.0\r\n";

  // Built even when the text is empty; the part then holds a single line end.
  const std::string text = TextPart("plain", m.text, m.textEncoding);
  std::string body;
  // A boundary never found in the parts: base64 and quoted-printable cannot hold "=_", only a
  // 7bit text could, and that is checked.
  auto boundary = [&](int level) {
    // The level keeps the inner and outer boundaries apart; if they were equal, the inner closing
    // delimiter would also end the outer multipart.
    std::string b = "=_brulvek_" + OneLine(m.boundarySeed) + "_" + std::to_string(level);
    while (m.text.find(b) != std::string::npos || m.html.find(b) != std::string::npos) b += "_";
    return b;
  };
  std::string main = text;
  // Plain text comes first because readers show the last alternative they can display, here the
  // HTML.
  if (!m.html.empty()) main = Multipart("alternative", boundary(2), {text, TextPart("html", m.html, m.htmlEncoding)});
  if (m.attachments.empty()) {
    body = main;
  } else {
    // The text, or the whole alternative block with its headers, becomes the first part, and the
    // files follow in the order given.
    std::vector<std::string> parts{main};
    for (const Attachment& a : m.attachments) parts.push_back(AttachmentPart(a));
    body = Multipart("mixed", boundary(1), parts);
  }
  // No blank line goes between the two: body starts with its Content-Type header, which still
  // belongs to the message headers, and brings the blank line that ends them.
  return head + body;
}

}  // namespace netkit::mime
