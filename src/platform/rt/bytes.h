// Numbers kept in place inside a byte buffer, at any alignment: the fields of a packed record
// buffer are read and written by copying their bytes, never through a reference of their type.
// Pure functions on the caller's buffer, any thread.
#pragma once

#include <cstring>

namespace rt::bytes {

template <class T>
T Load(const unsigned char* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <class T>
void Store(unsigned char* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

}  // namespace rt::bytes
