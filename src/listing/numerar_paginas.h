// The page numbers of the listing's preview pages.
//
// The listing's page footer carries the 18-character placeholder "Evolution_Paginas_" where the
// page number belongs, because a page cannot know the page count while it is being written.
// NumerarPaginas goes through the page files once the report is complete and writes over the
// placeholder of page i of n the text "Pagina i de n", blank-padded (or cut) to the same 18
// characters, so that each page file keeps its length and every byte but those 18.
//
// It works on the bytes alone, without knowing the format of the pages: each file is read
// through this thread's block file PaginaPreview, blocks of 5000 bytes, from its end backwards
// (the footer stands near the end of a page), and the first placeholder of the last block that
// holds one is replaced; a placeholder that begins in one block and ends in the next belongs to
// the block it begins in, and is replaced all the same. A file without a placeholder is left as
// it was, without a message.
//
// A page that fails is reported with a message box (caption "Preview", one OK button) and keeps
// its placeholder; the numbering goes on with the next page:
//   "Error: <driver text>|No puede abrirse la pagina:<i>"     the file could not be opened; the
//                                                             access message below follows it
//   "Error: <driver text>|No se puede Acceder a la pag.:<i>"  no block of the file could be read
//   "Error: <driver text>No puede Actualizarce la Pagina:<i>" the block could not be written back
//
// On the caller's thread; the page files must not be written by anybody else meanwhile (they
// are opened denying writes to others). Two threads may number their own pages at the same time.
#pragma once

#include <string>
#include <vector>

#include "platform/driver/blockfile.h"
#include "platform/rt/types.h"

namespace listing {

inline constexpr char kPageMarker[] = "Evolution_Paginas_";
inline constexpr std::size_t kPageMarkerLength = 18;
inline constexpr std::size_t kPageBlockSize = 5000;

// "Pagina <page> de <count>", padded with blanks on the right or cut to 18 characters.
std::string PageText(long page, long count);

// This thread's block file of page files (blocks of kPageBlockSize), made on its first use.
driver::BlockFile& PaginaPreview();

// Numbers pages 1..count of `pages` (file names in page order); entries beyond the list are
// not there to number, and a count of 0 or less opens nothing.
void NumerarPaginas(const std::vector<std::string>& pages, rt::LONG count);

}  // namespace listing
