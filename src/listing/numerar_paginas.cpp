#include "listing/numerar_paginas.h"

#include <algorithm>
#include <string_view>

#include "platform/rt/messagebox.h"

namespace listing {

namespace {

constexpr std::string_view kMarker(kPageMarker, kPageMarkerLength);

void Tell(const driver::BlockFile& file, std::string_view what, long page) {
  std::string text = "Error: ";
  text += file.errorText();
  text += what;
  text += std::to_string(page);
  rt::Message(text, "Preview", rt::Icon::None, rt::Button::Ok);
}

// Looks for the marker in the block last read, counting one that begins in it and runs on into
// `following` (the first bytes of the block after it, empty when there is none or it is
// unknown). When found, writes `text` over it, the block and, for a marker that runs on, the
// following block, each written back in place; answers whether a marker was found (written or
// reported).
bool ReplaceIn(driver::BlockFile& file, std::string_view following, std::string_view text, long page) {
  std::string& block = file.block();
  std::size_t at = block.find(kMarker);
  if (at == std::string::npos && !following.empty()) {
    // A marker across the boundary begins within the block's last 17 bytes.
    const std::size_t from = block.size() > kPageMarkerLength - 1 ? block.size() - (kPageMarkerLength - 1) : 0;
    for (std::size_t p = from; p < block.size(); ++p) {
      const std::size_t head = block.size() - p;
      const std::size_t rest = kPageMarkerLength - head;
      if (rest <= following.size() && std::string_view(block).substr(p) == kMarker.substr(0, head) &&
          following.substr(0, rest) == kMarker.substr(head)) {
        at = p;
        break;
      }
    }
  }
  if (at == std::string::npos) return false;
  const std::size_t here = std::min(kPageMarkerLength, block.size() - at);
  block.replace(at, here, text.substr(0, here));
  bool written = file.Rewrite();
  if (written && here < kPageMarkerLength) {
    // The rest of the marker opens the following block.
    written = file.Next();
    if (written) {
      file.block().replace(0, kPageMarkerLength - here, text.substr(here));
      written = file.Rewrite();
    }
  }
  if (!written) Tell(file, "No puede Actualizarce la Pagina:", page);
  return true;
}

void NumberPage(driver::BlockFile& file, const std::string& name, long page, long count) {
  const std::string text = PageText(page, count);
  file.setName(name);
  if (!file.Open(driver::Access::ReadWrite, driver::Share::DenyWrite))
    Tell(file, "|No puede abrirse la pagina:", page);
  // From the end backwards: the footer, and with it the marker, is near the end of a page.
  std::string following;
  bool done = false;
  if (file.SetToEnd()) {
    while (!done && file.Previous()) {
      done = ReplaceIn(file, following, text, page);
      if (!done) following = file.block().substr(0, kPageMarkerLength - 1);
    }
  }
  if (!done) {
    // Nothing found reading backwards (or the file could not be read so): the first block
    // forwards, which also tells an unreadable file from one without a marker.
    if (!file.SetToStart() || !file.Next())
      Tell(file, "|No se puede Acceder a la pag.:", page);
    else
      ReplaceIn(file, {}, text, page);
  }
  file.Close();
}

}  // namespace

std::string PageText(long page, long count) {
  std::string text = "Pagina " + std::to_string(page) + " de " + std::to_string(count);
  text.resize(kPageMarkerLength, ' ');
  return text;
}

driver::BlockFile& PaginaPreview() {
  thread_local driver::BlockFile file(kPageBlockSize);
  return file;
}

void NumerarPaginas(const std::vector<std::string>& pages, rt::LONG count) {
  if (count <= 0) return;
  driver::BlockFile& file = PaginaPreview();
  const long last = std::min<long>(count, static_cast<long>(pages.size()));
  for (long i = 1; i <= last; ++i) NumberPage(file, pages[static_cast<std::size_t>(i - 1)], i, count);
}

}  // namespace listing
