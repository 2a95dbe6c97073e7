// The per-thread dictionary: every thread its own managers, buffers and file instances.

#include <barrier>

#include "managers_test_support.h"
#include "platform/rt/thread.h"

namespace {

using namespace dictionary;
using managers_test::DataTest;
using managers_test::FillLine;

// Thread 1 runs the program's main routine, which builds its dictionary itself.
TEST(ThreadDictionaryOfThreadOne, IsLeftToTheMainRoutineAndReleasedAtTheEnd) {
  managers_test::DataFolder folder;
  bool before = true, after = false, afterKill = true;
  {
    rt::ThreadScope scope;
    if (scope.number() != 1) GTEST_SKIP() << "another test of this process ran thread 1";
    before = HasDictionary();
    DictionaryInit();
    after = HasDictionary() && &Access_Cabecera().file() == &Cabecera();
    DictionaryKill();
    afterKill = HasDictionary() || AccessOf(FileId::Cabecera) || RelateOf(FileId::Cabecera);
    DictionaryInit();
  }  // the end-of-thread step releases it
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
  EXPECT_FALSE(afterKill);
  EXPECT_FALSE(HasDictionary());
}

class ThreadDictionaries : public DataTest {};

TEST_F(ThreadDictionaries, EveryThreadHasItsOwnManagersBuffersAndFiles) {
  std::barrier both(2);
  struct Seen {
    const void* manager = nullptr;
    const void* relation = nullptr;
    const void* buffer = nullptr;
    const void* file = nullptr;
    bool relationsAdded = true;
    bool ready = false;
    std::string name;
    int quantity = 0;
  } seen[2];
  auto look = [&](Seen& s, int quantity) {
    // The dictionary exists before the procedure runs, not yet used on the disk side.
    s.ready = HasDictionary();
    s.manager = &Access_Detalle();
    s.relation = &Relate_Detalle();
    s.buffer = &ID_;
    s.file = &Access_Detalle().file();
    s.relationsAdded = Relate_Detalle().relationsDone();
    s.name = Access_Detalle().fileName();
    ID_.CANTIDAD = static_cast<rt::USHORT>(quantity);
    both.arrive_and_wait();
    s.quantity = ID_.CANTIDAD;
    EXPECT_EQ(&Relate_Detalle().me(), s.manager);
    EXPECT_EQ(Access_Detalle().buffer(), s.buffer);
  };
  // Two threads besides thread 1, as the frame starts them.
  Run([] {});
  const int a = Start([&] { look(seen[0], 3); });
  const int b = Start([&] { look(seen[1], 4); });
  Wait(a);
  Wait(b);
  for (const Seen& s : seen) {
    EXPECT_TRUE(s.ready);
    EXPECT_FALSE(s.relationsAdded);
    EXPECT_EQ(s.name, "Detalle");
  }
  EXPECT_NE(seen[0].manager, seen[1].manager);
  EXPECT_NE(seen[0].relation, seen[1].relation);
  EXPECT_NE(seen[0].buffer, seen[1].buffer);
  EXPECT_NE(seen[0].file, seen[1].file);
  EXPECT_EQ(seen[0].quantity, 3);
  EXPECT_EQ(seen[1].quantity, 4);
}

TEST_F(ThreadDictionaries, AThreadsEndClosesItsFilesWithoutTouchingOthers) {
  std::barrier step(2);
  bool otherStillOpen = false;
  abc::Level otherAdd = abc::kLevelRefused;
  const int keeper = Start([&] {
    Relate_Detalle().Open();
    step.arrive_and_wait();  // the other thread opens, writes and ends
    step.arrive_and_wait();
    otherStillOpen = Access_Detalle().used() && Detalle().isOpen();
    FillLine(ID_, 1, 1, 1, 2);
    otherAdd = Access_Detalle().AddRecord(true);
    Relate_Detalle().Close();
  });
  const int ender = Start([&] {
    step.arrive_and_wait();
    Relate_Cabecera().Open();
    FillLine(ID_, 1, 1, 1, 1);
    EXPECT_EQ(Access_Detalle().AddRecord(true), abc::kLevelDone);
    // Leaves its files open: the end of the thread releases them.
  });
  Wait(ender);
  step.arrive_and_wait();
  Wait(keeper);
  EXPECT_TRUE(otherStillOpen);
  EXPECT_EQ(otherAdd, abc::kLevelDone);
  EXPECT_EQ(managers_test::Rows("Id_farmacia.TPS", "Detalle"), 2);
}

}  // namespace
