// The block-file driver: fixed blocks forwards and backwards, rewriting in place.
#include <gtest/gtest.h>

#include <random>

#include "driver_test_support.h"
#include "platform/driver/blockfile.h"

namespace {

using driver::Access;
using driver::BlockFile;
using driver::Share;
using drivertest::ReadAll;
using drivertest::TempFolder;
using drivertest::WriteAll;

// The fixed seed makes each call with the same `n` return the same bytes, so a failing comparison
// can be repeated. Each draw keeps only its low 8 bits.
std::string RandomBytes(std::size_t n) {
  std::mt19937 rng(42);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

TEST(DriverBlockFile, ReadsFixedBlocksBothWaysTheLastOneShort) {
  TempFolder folder;
  const std::string data = RandomBytes(12345);
  WriteAll("page.svg", data);
  BlockFile f(5000);
  ASSERT_TRUE(f.setName("page.svg"));
  ASSERT_TRUE(f.Open(Access::ReadOnly, Share::DenyNone));
  ASSERT_TRUE(f.SetToEnd());
  std::vector<std::pair<std::int64_t, std::size_t>> back;
  while (f.Previous()) {
    EXPECT_EQ(f.block(), data.substr(static_cast<std::size_t>(f.blockNumber()) * 5000, f.block().size()));
    back.push_back({f.blockNumber(), f.block().size()});
  }
  // Previous() also returns false on a failure, so the code is what shows that the loop ended by
  // running off the start of the file.
  EXPECT_EQ(f.errorCode(), driver::kEndOfFile);
  // 12345 = 2 * 5000 + 2345: blocks count from 0 at the start of the file, so the short one is
  // number 2 and comes first when reading backwards.
  EXPECT_EQ(back, (std::vector<std::pair<std::int64_t, std::size_t>>{{2, 2345}, {1, 5000}, {0, 5000}}));
  ASSERT_TRUE(f.SetToStart());
  std::string joined;
  while (f.Next()) joined += f.block();
  EXPECT_EQ(joined, data);
}

TEST(DriverBlockFile, RewriteChangesOnlyTheBytesWrittenAndNotTheLength) {
  TempFolder folder;
  std::string data = RandomBytes(12345);
  const std::string marker = "Evolution_Paginas_";
  // Offset 11000 lies in the last block (10000 to 12344), at 1000 within it, so a single
  // Previous() from the end brings in the whole marker.
  data.replace(11000, marker.size(), marker);
  WriteAll("page.svg", data);
  BlockFile f(5000);
  f.setName("page.svg");
  ASSERT_TRUE(f.Open(Access::ReadWrite, Share::DenyWrite));
  ASSERT_TRUE(f.SetToEnd());
  ASSERT_TRUE(f.Previous());
  const auto at = f.block().find(marker);
  ASSERT_NE(at, std::string::npos);
  // The new text is padded to the marker's 18 characters; the block keeps its 2345 bytes and
  // nothing after the marker moves.
  f.block().replace(at, marker.size(), "Pagina 2 de 3     ");
  ASSERT_TRUE(f.Rewrite()) << f.status().fileText;
  f.Close();

  std::string expected = data;
  expected.replace(11000, marker.size(), "Pagina 2 de 3     ");
  EXPECT_EQ(ReadAll("page.svg"), expected);

  // A file shorter than one block is its only block.
  WriteAll("short.svg", "<svg>Evolution_Paginas_</svg>");
  BlockFile s(5000);
  s.setName("short.svg");
  ASSERT_TRUE(s.Open());
  ASSERT_TRUE(s.SetToEnd());
  ASSERT_TRUE(s.Previous());
  // 5 bytes of opening tag, 18 of marker and 6 of closing tag; the marker therefore starts at 5.
  EXPECT_EQ(s.block().size(), 29u);
  s.block().replace(5, 18, "Pagina 1 de 1     ");
  ASSERT_TRUE(s.Rewrite());
  EXPECT_FALSE(s.Previous());
  s.Close();
  EXPECT_EQ(ReadAll("short.svg"), "<svg>Pagina 1 de 1     </svg>");
}

TEST(DriverBlockFile, DenyWriteAndReadOnly) {
  TempFolder folder;
  WriteAll("page.svg", "abc");
  BlockFile a(5000), b(5000);
  a.setName("page.svg");
  b.setName("page.svg");
  ASSERT_TRUE(a.Open(Access::ReadWrite, Share::DenyWrite));
  EXPECT_FALSE(b.Open(Access::ReadWrite, Share::DenyWrite));
  EXPECT_EQ(b.errorCode(), driver::kAccessDenied);
  // DenyWrite held by `a` shuts out a second writer but not a reader, and `b` can be opened again
  // after its failed attempt.
  ASSERT_TRUE(b.Open(Access::ReadOnly, Share::DenyNone));
  ASSERT_TRUE(b.Next());
  EXPECT_FALSE(b.Rewrite());
  EXPECT_EQ(b.errorCode(), driver::kAccessDenied);
  BlockFile missing(5000);
  missing.setName("nothing.svg");
  EXPECT_FALSE(missing.Open());
  EXPECT_EQ(missing.errorCode(), driver::kFileNotFound);
  // A failed open leaves the object closed, which is reported differently from reaching the start
  // of a file.
  EXPECT_FALSE(missing.Previous());
  EXPECT_EQ(missing.errorCode(), driver::kFileNotOpen);
}

}  // namespace
