/*
 * Turns a file and a field name into a screen binding on the calling thread's record buffer. Both
 * public functions go through FieldOf, which finds the field's declaration and adds its offset to
 * the buffer's start; they then choose the rt binding that fits the declared type and size.
 */
#include "dictionary/binding.h"

#include <stdexcept>
#include <string>

#include "dictionary/managers.h"
#include "platform/rt/types.h"

namespace dictionary {

namespace {

const driver::FieldDecl& FieldOf(FileId file, std::string_view name, unsigned char*& address) {
  const driver::FileDecl& decl = Decl(file);
  const int number = decl.fieldNumber(std::string(name));
  // Field numbers start at 1, so 0 means that the name was not found.
  if (number == 0) throw std::invalid_argument("no field " + std::string(name) + " in " + decl.label);
  const driver::FieldDecl& f = decl.field(number);
  address = static_cast<unsigned char*>(Buffer(file)) + f.offset;
  return f;
}

}  // namespace

rt::Binding BindField(FileId file, std::string_view name) {
  unsigned char* at = nullptr;
  const driver::FieldDecl& f = FieldOf(file, name, at);
  switch (f.type) {
    case driver::FieldType::Byte: return rt::BindNumberAt(rt::NumberType::Byte, at);
    case driver::FieldType::Short: return rt::BindNumberAt(rt::NumberType::Short, at);
    case driver::FieldType::UShort: return rt::BindNumberAt(rt::NumberType::UShort, at);
    case driver::FieldType::Long: return rt::BindNumberAt(rt::NumberType::Long, at);
    case driver::FieldType::ULong: return rt::BindNumberAt(rt::NumberType::ULong, at);
    case driver::FieldType::Real: return rt::BindNumberAt(rt::NumberType::Real, at);
    case driver::FieldType::Decimal:
      // Decimal is a template on its byte count, so each size needs its own line; a decimal of
      // another size leaves the switch and ends in the throw below.
      if (f.size == 7) return rt::Bind(*reinterpret_cast<rt::Decimal<7>*>(at));
      if (f.size == 4) return rt::Bind(*reinterpret_cast<rt::Decimal<4>*>(at));
      break;
    case driver::FieldType::String:
      return rt::detail::BindStringBytes(reinterpret_cast<char*>(at), f.size, false);
  }
  throw std::invalid_argument("field " + std::string(name) + " cannot be bound");
}

rt::Binding BindDigitsField(FileId file, std::string_view name) {
  unsigned char* at = nullptr;
  const driver::FieldDecl& f = FieldOf(file, name, at);
  // The digits binding reads characters, so a field stored as a binary number is refused.
  if (f.type != driver::FieldType::String)
    throw std::invalid_argument("field " + std::string(name) + " is no text");
  return rt::detail::BindStringBytes(reinterpret_cast<char*>(at), f.size, true);
}

}  // namespace dictionary
