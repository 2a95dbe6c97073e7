// The closing window of the liquidation: where the files are, the copy to a chosen folder, and
// the e-mail, as often as the clerk asks.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "liquidation/asendmail.h"
#include "liquidation/wincierre2.h"
#include "mail_window_support.h"

namespace {

namespace fs = std::filesystem;
using mail_test::MailWindowTest;
using view::scripted::WindowDriver;

// Runs the closing window on a thread of its own while the test thread acts as the clerk: Open
// starts it, WaitProcedure finds it by name, presses and entries drive it, and WaitThreadEnd waits
// for its thread once the window is closed. Copies are judged by the bytes in the destination
// folder, e-mails by what a test SMTP server received. A message has to be answered before the
// window is driven further.
class Wincierre2Test : public MailWindowTest {
 protected:
  // The destination lies beside the temporary folder, not inside it, so copies do not mix with the
  // data files. folder_ belongs to the base class and is therefore ready when destination_ is
  // initialised from it.
  Wincierre2Test() : destination_(folder_.path().string() + "-destino") { fs::create_directory(destination_); }
  ~Wincierre2Test() override {
    // With an error code, a failed removal is not reported by throwing; an exception leaving this
    // destructor would end the whole test program.
    std::error_code ec;
    fs::remove_all(destination_, ec);
  }
  int Open() { return Start([] { liquidation::wincierre2(); }); }
  bool CopiedWhole() const {
    return testsupport::ReadWholeFile(destination_ / "Aexpfarm2.tps") == cabecera_ &&
           testsupport::ReadWholeFile(destination_ / "Aidfarma.TPS") == detalle_;
  }
  bool DestinationEmpty() const { return fs::is_empty(destination_); }

  fs::path destination_;
};

TEST_F(Wincierre2Test, NamesTheFilesAndTheirFolderAndKeepsTheEarlierCopyFolder) {
  SetUpData();
  GLO::PATH.Set(rt::String<100>("/media/pendrive"));
  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("wincierre2");
  EXPECT_EQ(w.Caption(), "Operación Terminada");
  const std::string camino = w.Text("?LOC:CAMINO");
  EXPECT_NE(camino.find("Aexpfarm2.tps"), std::string::npos) << camino;
  EXPECT_NE(camino.find("Aidfarma.TPS"), std::string::npos) << camino;
  const std::string folder = fs::current_path().string();
  // The text must end with the folder. It has to be at least as long as the folder's path, or the
  // subtraction wraps and substr throws.
  EXPECT_EQ(camino.substr(camino.size() - folder.size()), folder) << camino;
  EXPECT_EQ(w.Text("?GLO:PATH"), "/media/pendrive");
  w.Press("?BUTTON3");
  ui_.WaitThreadEnd(t);
}

TEST_F(Wincierre2Test, AChosenFolderReceivesBothFilesAndTheDataFolderStays) {
  SetUpData();
  // The data files are named relative to the current folder, so a chooser that moved it would make
  // the copy look in the wrong place. It is compared after the choice and again after the copy.
  const fs::path before = fs::current_path();
  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("wincierre2");
  w.Press("?LOOKUPFILE");
  view::scripted::FolderDriver chooser = ui_.WaitFolderChooser();
  EXPECT_EQ(chooser.Title(), "Select A File");
  ASSERT_EQ(chooser.Filters().size(), 1u);
  EXPECT_EQ(chooser.Filters()[0].description, "All Files");
  EXPECT_EQ(chooser.Filters()[0].pattern, "A*.TPS");
  chooser.Choose(destination_.string());
  w.WaitText("?GLO:PATH", destination_.string());
  EXPECT_EQ(fs::current_path(), before);
  w.Press("?BUTTON4");
  Expect("", "Se Realizó Correctamente la Copia", rt::Icon::None);
  EXPECT_TRUE(CopiedWhole());
  EXPECT_EQ(fs::current_path(), before);
  w.Press("?BUTTON3");
  ui_.WaitThreadEnd(t);
}

TEST_F(Wincierre2Test, ACancelledChooserLeavesTheEntryBlankAndTheCopyIsRefused) {
  SetUpData();
  // Starts with a usable folder: if cancelling kept it, the copy would go ahead and the
  // destination would not stay empty.
  GLO::PATH.Set(rt::String<100>(destination_.string()));
  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("wincierre2");
  w.Press("?LOOKUPFILE");
  ui_.WaitFolderChooser().Cancel();
  w.WaitText("?GLO:PATH", "");
  w.Press("?BUTTON4");
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_NE(m.Text().find("Elija la carpeta"), std::string::npos) << m.Text();
  m.PressDefault();
  EXPECT_TRUE(DestinationEmpty());
  w.Press("?BUTTON3");
  ui_.WaitThreadEnd(t);
}

TEST_F(Wincierre2Test, ATypedFolderIsUsedAsAChosenOne) {
  SetUpData();
  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("wincierre2");
  w.Enter("?GLO:PATH", (destination_ / "no-existe").string());
  w.Press("?BUTTON4");
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_NE(m.Text().find("no existe"), std::string::npos) << m.Text();
  m.PressDefault();
  w.Enter("?GLO:PATH", destination_.string());
  w.Press("?BUTTON4");
  Expect("", "Se Realizó Correctamente la Copia", rt::Icon::None);
  EXPECT_TRUE(CopiedWhole());
  w.Press("?BUTTON3");
  ui_.WaitThreadEnd(t);
}

TEST_F(Wincierre2Test, FilesOfAnUnfinishedExportAreNeitherCopiedNorSent) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  testsupport::SmtpTestServer server;
  // A fatal failure inside the helper returns from the helper alone; this wrapper makes it end the
  // test too.
  ASSERT_NO_FATAL_FAILURE(StartWithData(server));
  ASSERT_TRUE(liquidation::MarkLiquidationIncomplete());
  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("wincierre2");
  w.Enter("?GLO:PATH", destination_.string());
  for (const char* button : {"?BUTTON4", "?EMAILSEND"}) {
    w.Press(button);
    view::scripted::MessageDriver m = ui_.WaitMessage();
    EXPECT_NE(m.Text().find("no están completos"), std::string::npos) << button << ": " << m.Text();
    m.PressDefault();
  }
  w.Press("?BUTTON3");
  ui_.WaitThreadEnd(t);
  // Checked after the window's thread has ended, when it can no longer start a copy or a send.
  EXPECT_TRUE(DestinationEmpty());
  EXPECT_FALSE(Connected(server));
}

TEST_F(Wincierre2Test, TheEmailIsReportedOnceAndTheWindowStaysForACopy) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  testsupport::SmtpTestServer server;
  ASSERT_NO_FATAL_FAILURE(StartWithData(server));
  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("wincierre2");
  w.Press("?EMAILSEND");
  Expect("Email Sending", "Email(s) Sent Successfully", rt::Icon::Information);
  EXPECT_TRUE(w.IsOpen());
  EXPECT_EQ(w.Snapshot().window.cursor, rt::Cursor::Normal);

  const Received r = OnlyMessage(server);
  EXPECT_EQ(r.subject, "Farmacia:Farmacia Peña, periodo: 7-2024");
  EXPECT_EQ(r.text, " Farmacia:Farmacia Peña, email: pena@farmacia.test, Enviado por el sistema de Farmacia BRULVeK V4");
  ASSERT_EQ(r.files.size(), 2u);
  EXPECT_TRUE(r.files[0].second == cabecera_);
  EXPECT_TRUE(r.files[1].second == detalle_);

  w.Enter("?GLO:PATH", destination_.string());
  w.Press("?BUTTON4");
  Expect("", "Se Realizó Correctamente la Copia", rt::Icon::None);
  EXPECT_TRUE(CopiedWhole());
  w.CloseBox();  // nothing queued: no question
  ui_.WaitThreadEnd(t);
}

TEST_F(Wincierre2Test, AStoppedServerIsReportedWithItsReasonAndTheWindowStays) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  testsupport::SmtpTestServer server;
  ASSERT_TRUE(server.Start()) << server.Failure();
  // The settings written after this stop still point at this server, which no longer answers. They
  // are not written again after the restart further down, so the second send depends on the server
  // coming back at the same address.
  server.Stop();
  SetUpData();
  WriteSettings(server);
  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("wincierre2");
  w.Press("?EMAILSEND");
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), "Email Sending");
  EXPECT_EQ(m.Icon(), rt::Icon::Exclamation);
  const std::string lead = "Email(s) Failed to Send\r\n\r\n";
  // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
  // The next check asks for some reason after it without fixing its wording.
  EXPECT_EQ(m.Text().rfind(lead, 0), 0u) << m.Text();
  EXPECT_GT(m.Text().size(), lead.size()) << "no reason given";
  m.PressDefault();
  EXPECT_TRUE(w.IsOpen());
  // The next send starts clean: with the server back it goes.
  ASSERT_TRUE(server.Start()) << server.Failure();
  w.Press("?EMAILSEND");
  Expect("Email Sending", "Email(s) Sent Successfully", rt::Icon::Information);
  EXPECT_EQ(server.Messages().size(), 1u);
  w.Press("?BUTTON3");
  ui_.WaitThreadEnd(t);
}

TEST_F(Wincierre2Test, AMonthOtherThanTheExportedOneIsNotSent) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  testsupport::SmtpTestServer server;
  ASSERT_NO_FATAL_FAILURE(StartWithData(server));
  GLO::MES.Set(rt::String<20>("6"));  // the month chooser changed and then cancelled
  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("wincierre2");
  w.Press("?EMAILSEND");
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Caption(), liquidation::kMailRefusalCaption);
  // The files were marked for month 7, and the message names the period that was asked for,
  // 6-2024.
  EXPECT_NE(m.Text().find("(6-2024)"), std::string::npos) << m.Text();
  m.PressDefault();
  w.Press("?BUTTON3");
  ui_.WaitThreadEnd(t);
  EXPECT_FALSE(Connected(server));
}

TEST_F(Wincierre2Test, ClosingWhileTheEmailIsInFlightAsks) {
  BRULVEK_SKIP_WITHOUT_SMTP_SERVER();
  testsupport::SmtpTestServer server(Delayed(60));
  ASSERT_NO_FATAL_FAILURE(StartWithData(server));
  const int t = Open();
  WindowDriver w = ui_.WaitProcedure("wincierre2");
  w.Press("?EMAILSEND");
  // Pressed without waiting for a result: the window must still take input during the send, and
  // the server's delay keeps the e-mail unfinished.
  w.Press("?BUTTON3");
  view::scripted::MessageDriver m = ui_.WaitMessage();
  EXPECT_EQ(m.Text(), "The email is still being sent.\nAre you sure you want to quit?");
  // Shortened only now that the question is up. If quitting waited for the server, the thread
  // would outlast five seconds and the wait below would fail.
  ui_.SetTimeout(std::chrono::seconds(5));  // far below the server's delay
  m.Press(rt::Button::Yes);
  ui_.WaitThreadEnd(t);
}

}  // namespace
