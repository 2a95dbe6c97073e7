// Reading a member of a record buffer in a test assertion.
#pragma once

namespace dictionary_test {

// A packed member by value. The record structs are packed, so a number member may sit at any
// address; GoogleTest's assertions bind their arguments to references, and a reference to a
// misaligned number is undefined behaviour (UBSan stops the test on it). Pass members through
// this instead: `EXPECT_EQ(Val(ID_.TROQUEL), 0u)`.
template <class T>
T Val(T v) {
  return v;
}

}  // namespace dictionary_test
