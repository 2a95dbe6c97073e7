// The listing's preview: before the preview window shows the first page, the page files are
// numbered "Pagina i de n" (listing/numerar_paginas.h), n being the number of page files it was
// given; what the numbering reports does not keep the preview from being shown.
//
// On the listing's thread.
#pragma once

#include "platform/abc/previewmanager.h"
#include "platform/rt/types.h"

namespace listing {

class ListadoPreview final : public abc::PreviewManager {
 public:
  // `pages` takes the page count when the preview starts.
  explicit ListadoPreview(rt::LONG& pages) : pages_(pages) {}

 protected:
  void RunEventLoop() override;

 private:
  rt::LONG& pages_;
};

}  // namespace listing
