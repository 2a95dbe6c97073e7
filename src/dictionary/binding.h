// Controls bound to fields of the calling thread's record buffers, by the field's name.
//
// The record buffers are packed: a number field need not be aligned for its type, so C++ does not
// let a form bind it by reference. BindField reaches any field through its declaration (its
// place and type in the buffer) instead, and is what the program's windows use for record
// fields. Texts are Windows-1252 in the buffer and UTF-8 on the screen (rt/binding.h).
//
// On the thread whose buffer is bound (a window's own thread); a name the file does not have is
// a programming error (std::invalid_argument).
#pragma once

#include <string_view>

#include "dictionary/files.h"
#include "platform/rt/binding.h"

namespace dictionary {

rt::Binding BindField(FileId file, std::string_view name);
// A text field that holds a number in decimal digits (the day numbers of the prescription dates),
// shown through a number or date picture.
rt::Binding BindDigitsField(FileId file, std::string_view name);

}  // namespace dictionary
