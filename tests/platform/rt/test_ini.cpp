/*
 * Checks INI text at two levels: documents parsed and serialized in memory, and files changed on
 * disk through an object bound to a path. The file tests write exact bytes, make a change, then
 * compare the whole file, so a change to a line nobody asked for shows up too. They share the
 * fixture's temporary folder as current folder, which is why bare file names work. The document
 * tests run without the fixture.
 */
#include "platform/rt/ini.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/rt/thread.h"
#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test works in a fresh folder of its own, made its current folder.
class IniFileTest : public ::testing::Test {
 protected:
  // Binary mode keeps line ends exactly as given, and the temporary stream closes at the end of
  // the statement, so the file is complete before the next step reads it.
  static void Write(const std::string& name, const std::string& text) {
    std::ofstream(name, std::ios::binary) << text;
  }
  // A file that cannot be opened gives an empty string, the same as an empty file.
  static std::string Read(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Counts through the stored path, not the current folder. Subfolders add 0 and are not searched.
  int FilesInFolder() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder_)) n += e.is_regular_file();
    return n;
  }
  // Must stay above folder_, because members are initialized in declaration order and folder_
  // takes its path from here_.
  testsupport::TempFolder here_;
  const fs::path folder_ = here_.path();
};

// Holds what a rewrite could easily lose: a comment before the first section, blanks around an
// equals sign, a comment and an empty line after the keys, and a line that is no key at all.
const char* kOriginal =
    "; window places\n"
    "[__Dont_Touch_Me__]\n"
    "Sectors=Principal,expfarmacia\n"
    "\n"
    "[Principal]\n"
    "Maximize = No\n"
    "XPos=10\n"
    "; kept after the keys\n"
    "\n"
    "[expfarmacia]\n"
    "Width=400\n"
    "odd line without equals\n";

TEST_F(IniFileTest, ChangesTouchOnlyTheirOwnLines) {
  Write("brulvek.INI", kOriginal);
  // The backslash form must reach the file written above under its plain name. Otherwise the reads
  // below would find nothing and a second file would be counted.
  rt::IniFile ini(".\\brulvek.INI");
  EXPECT_EQ(ini.Get("principal", "XPOS").value_or(""), "10") << "names ignore case";
  EXPECT_EQ(ini.Get("Principal", "Maximize").value_or(""), "No") << "blanks around do not count";
  // The key is missing, so the third argument comes back. Without one, a missing key gives an
  // empty optional.
  EXPECT_EQ(ini.Get("Principal", "Height", "300"), "300");
  EXPECT_FALSE(ini.Get("Nowhere", "XPos").has_value());

  // The three calls cover replacing a value, adding a key and adding a section. A replaced value
  // keeps the file's own spelling and blanks, a new key goes right after the section's last key
  // and before the trailing comment, and a new section follows an empty line.
  ASSERT_EQ(ini.Set("PRINCIPAL", "maximize", "Yes"), rt::IniStatus::Ok);
  ASSERT_EQ(ini.Set("Principal", "YPos", "20"), rt::IniStatus::Ok);
  ASSERT_EQ(ini.Set("_PreviewWindow_", "Width", "640"), rt::IniStatus::Ok);
  EXPECT_EQ(Read("brulvek.INI"),
            "; window places\n"
            "[__Dont_Touch_Me__]\n"
            "Sectors=Principal,expfarmacia\n"
            "\n"
            "[Principal]\n"
            "Maximize = Yes\n"
            "XPos=10\n"
            "YPos=20\n"
            "; kept after the keys\n"
            "\n"
            "[expfarmacia]\n"
            "Width=400\n"
            "odd line without equals\n"
            "\n"
            "[_PreviewWindow_]\n"
            "Width=640\n");
  EXPECT_EQ(ini.Sections(), (std::vector<std::string>{"__Dont_Touch_Me__", "Principal",
                                                      "expfarmacia", "_PreviewWindow_"}));
  EXPECT_EQ(FilesInFolder(), 1) << "no temporary file is left behind";

  // Writing what is already there does not rewrite the file.
  const auto before = fs::last_write_time("brulvek.INI");
  ASSERT_EQ(ini.Set("Principal", "XPos", "10"), rt::IniStatus::Ok);
  EXPECT_EQ(fs::last_write_time("brulvek.INI"), before);
}

TEST_F(IniFileTest, RemovingKeysAndSections) {
  Write("a.ini", kOriginal);
  rt::IniFile ini("a.ini");
  ASSERT_EQ(ini.RemoveKey("principal", "xpos"), rt::IniStatus::Ok);
  // The section runs from its header to the end of the file, odd line included. The empty line
  // above the header belongs to the section before it and stays.
  ASSERT_EQ(ini.RemoveSection("EXPFARMACIA"), rt::IniStatus::Ok);
  ASSERT_EQ(ini.RemoveKey("Nowhere", "x"), rt::IniStatus::Ok) << "nothing to remove is fine";
  EXPECT_EQ(Read("a.ini"),
            "; window places\n"
            "[__Dont_Touch_Me__]\n"
            "Sectors=Principal,expfarmacia\n"
            "\n"
            "[Principal]\n"
            "Maximize = No\n"
            "; kept after the keys\n"
            "\n");
}

TEST(IniDocument, ParseAndSerializeKeepAnyText) {
  const char* texts[] = {
      "", "\n", "no newline at end", "[S]\r\nk=v\r\n", "[S]\nk=v", " [ S ] \n  k  =  v  \n",
      "k=before any section\n[S]\n", "[S]\n[S]\nk=1\n", "\xEF\xBB\xBF;bom\n",
  };
  // An unedited document must come back byte for byte, including mixed line ends, a missing last
  // newline and repeated headers.
  for (const char* t : texts) EXPECT_EQ(rt::IniDocument::Parse(t).Serialize(), t) << t;
  EXPECT_EQ(rt::IniDocument::Parse("\xEF\xBB\xBF[S]\nk=v\n").Get("s", "K").value_or(""), "v")
      << "a byte order mark does not hide the first section";
}

TEST(IniDocument, LineEndingsAndDuplicatesAreHandledAsWindowsDoes) {
  auto doc = rt::IniDocument::Parse("[S]\r\nk=1\r\n[s]\r\nk=2\r\nj=3");
  EXPECT_EQ(doc.Get("S", "k").value_or(""), "1") << "first section wins";
  EXPECT_FALSE(doc.Get("S", "j").has_value()) << "keys of a repeated section are not read";
  EXPECT_EQ(doc.Sections(), (std::vector<std::string>{"S"}));
  // The key joins the first of the two sections. Adding T then has to end the unfinished line
  // "j=3" before the empty line and the header, with the line end the text already uses.
  ASSERT_EQ(doc.Set("S", "new", "x"), rt::IniStatus::Ok);
  ASSERT_EQ(doc.Set("T", "a", "b"), rt::IniStatus::Ok);
  EXPECT_EQ(doc.Serialize(), "[S]\r\nk=1\r\nnew=x\r\n[s]\r\nk=2\r\nj=3\r\n\r\n[T]\r\na=b\r\n");
  EXPECT_TRUE(doc.RemoveSection("s"));
  EXPECT_EQ(doc.Serialize(), "[T]\r\na=b\r\n") << "every occurrence goes, with its body";
  EXPECT_FALSE(doc.RemoveSection("s"));
  EXPECT_EQ(doc.Entries("t"), (std::vector<std::pair<std::string, std::string>>{{"a", "b"}}));
}

TEST(IniDocument, AHundredThousandSectionsListEachNameOnceInFileOrder) {
  // Every name twice, the second time in other case, and a key repeated within one section.
  std::string text;
  std::vector<std::string> expected;
  // Comparing each header with every earlier name would take about ten billion steps here, so name
  // lookup has to stay fast.
  for (int i = 0; i < 100000; ++i) {
    expected.push_back("Win" + std::to_string(i));
    text += "[Win" + std::to_string(i) + "]\nx=1\n";
  }
  for (int i = 0; i < 100000; ++i) text += "[WIN" + std::to_string(i) + "]\nx=2\n";
  text += "[Big]\n";
  // Each key comes twice: K49999 gets 49999 and later 99999. The first value is the one kept.
  for (int i = 0; i < 100000; ++i) text += "K" + std::to_string(i % 50000) + "=" + std::to_string(i) + "\n";
  expected.push_back("Big");
  const auto doc = rt::IniDocument::Parse(text);
  EXPECT_EQ(doc.Sections(), expected);
  const auto entries = doc.Entries("big");
  ASSERT_EQ(entries.size(), 50000u);
  EXPECT_EQ(entries.back(), (std::pair<std::string, std::string>{"K49999", "49999"}));
}

TEST(IniDocument, NamesAndValuesThatWouldBreakTheFileAreRefused) {
  rt::IniDocument doc;
  struct Case {
    const char* section;
    const char* key;
    const char* value;
    rt::IniStatus status;
  };
  // Each refused text would read back as something else: "a]b" ends the header early, "[x" looks
  // like a header, ";c" like a comment, and a line break starts a new line. A value may hold "="
  // because the first one on the line already ended the key.
  const Case cases[] = {
      {"", "k", "v", rt::IniStatus::BadName},       {"a]b", "k", "v", rt::IniStatus::BadName},
      {"a\nb", "k", "v", rt::IniStatus::BadName},   {"S", "", "v", rt::IniStatus::BadName},
      {"S", "a=b", "v", rt::IniStatus::BadName},    {"S", "[x", "v", rt::IniStatus::BadName},
      {"S", ";c", "v", rt::IniStatus::BadName},     {"S", "k\r", "v", rt::IniStatus::BadName},
      {"S", "k", "v\nx=y", rt::IniStatus::BadValue}, {"S", "k", "a=b;c", rt::IniStatus::Ok},
  };
  // All rows share one document, so the text compared below also shows that refused calls left
  // nothing behind, not even an empty section.
  for (const Case& c : cases) EXPECT_EQ(doc.Set(c.section, c.key, c.value), c.status) << c.key;
  EXPECT_EQ(doc.Serialize(), "[S]\nk=a=b;c\n");
  EXPECT_EQ(doc.Get("S", "k").value_or(""), "a=b;c");
}

TEST_F(IniFileTest, AFileThatCannotBeReadIsNeverReplaced) {
  fs::create_directory("locked.ini");  // exists, but reading it fails
  rt::IniFile ini("locked.ini");
  EXPECT_EQ(ini.Get("S", "k", "fallback"), "fallback");
  rt::IniDocument doc;
  EXPECT_EQ(ini.Load(doc), rt::IniStatus::ReadFailed);
  // Get hides the failed read behind the fallback, but a change has to report it, as writing from
  // an empty document would lose the real content.
  EXPECT_EQ(ini.Set("S", "k", "v"), rt::IniStatus::ReadFailed);
  EXPECT_TRUE(fs::is_directory("locked.ini"));
}

TEST_F(IniFileTest, AMissingFileReadsEmptyAndIsCreatedByTheFirstChange) {
  rt::IniFile ini("new.ini");
  rt::IniDocument doc;
  EXPECT_EQ(ini.Load(doc), rt::IniStatus::Ok);
  EXPECT_TRUE(ini.Sections().empty());
  // The callback gets the document to change and its status decides whether it is written. It
  // stops at the first refused key.
  ASSERT_EQ(ini.Edit([](rt::IniDocument& d) {
              for (const char* key : {"Maximize", "Minimize", "XPos", "YPos", "Width", "Height"})
                if (auto s = d.Set("expfarmacia", key, "1"); s != rt::IniStatus::Ok) return s;
              return rt::IniStatus::Ok;
            }),
            rt::IniStatus::Ok);
  EXPECT_EQ(Read("new.ini"),
            "[expfarmacia]\nMaximize=1\nMinimize=1\nXPos=1\nYPos=1\nWidth=1\nHeight=1\n");
  // A refused edit writes nothing at all.
  EXPECT_EQ(ini.Edit([](rt::IniDocument& d) {
              // This call succeeds in memory, but the refused one after it discards both.
              d.Set("other", "k", "v");
              return d.Set("other", "", "v");
            }),
            rt::IniStatus::BadName);
  EXPECT_FALSE(ini.Get("other", "k").has_value());
}

TEST_F(IniFileTest, TheFileStaysWhereItWasWhenTheCurrentFolderChanges) {
  // The name is tied to the folder at construction. If it were resolved at each change, the key
  // would land in sub/here.ini.
  rt::IniFile ini("here.ini");
  fs::create_directory("sub");
  fs::current_path("sub");
  ASSERT_EQ(ini.Set("S", "k", "v"), rt::IniStatus::Ok);
  fs::current_path(folder_);
  EXPECT_EQ(Read("here.ini"), "[S]\nk=v\n");
}

TEST_F(IniFileTest, TwoThreadsUpdatingOneFileLoseNoKey) {
  Write("shared.ini", "; header\n[Keep]\nk=v\n");
  constexpr int kKeys = 150;
  auto writer = [](const std::string& section) {
    // The section name is captured by value because the thread runs after the call that made this
    // function has returned.
    return [section] {
      rt::IniFile ini("shared.ini");  // its own object on the same file
      for (int i = 0; i < kKeys; ++i)
        ASSERT_EQ(ini.Set(section, "key" + std::to_string(i), std::to_string(i)),
                  rt::IniStatus::Ok);
    };
  };
  // If both threads read the file before either wrote it, the later write would drop the other's
  // key. Reading and writing must therefore be one step across separate objects.
  const int a = rt::Start(writer("A"));
  const int b = rt::Start(writer("B"));
  ASSERT_TRUE(rt::Join(a, 60s));
  ASSERT_TRUE(rt::Join(b, 60s));

  rt::IniFile ini("shared.ini");
  for (const char* section : {"A", "B"}) {
    const auto entries = ini.Entries(section);
    // Checked before the loop so that the indexes are in range. Each writer adds its keys in
    // order, so entry i holds i.
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kKeys)) << section;
    for (int i = 0; i < kKeys; ++i) EXPECT_EQ(entries[i].second, std::to_string(i));
  }
  EXPECT_EQ(ini.Get("Keep", "k").value_or(""), "v");
  // A search limited to position 0 tests that the file still starts with its old text.
  EXPECT_EQ(Read("shared.ini").rfind("; header\n[Keep]\nk=v\n", 0), 0u);
  EXPECT_EQ(FilesInFolder(), 1);
}

}  // namespace
