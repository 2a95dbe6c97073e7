// The bytes of one field inside a record buffer: numbers stored little-endian in place, DECIMAL
// packed as rt::Decimal<N> lays it out. Shared by the field accessors of declaration.h and the
// buffer ⇄ row conversion of the driver. Pure functions on the caller's buffer, any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/rt/bytes.h"

namespace driver::fieldbytes {

using rt::bytes::Load;
using rt::bytes::Store;

// A packed DECIMAL of `n` bytes (1..9) as a count of its last decimal place (hundredths here);
// 0 for any other width.
std::int64_t LoadDecimal(const unsigned char* p, std::size_t n);

// Packs `value` into `n` bytes; false, with the bytes unchanged, when it needs more digits than
// the field holds or the width is not 1..9.
bool StoreDecimal(unsigned char* p, std::size_t n, std::int64_t value);

// The largest magnitude a DECIMAL of `n` bytes holds (2n-1 digits).
std::int64_t MaxDecimal(std::size_t n);

}  // namespace driver::fieldbytes
