// The main window under the offscreen platform: layout, captions, developer
// mode, the port box, the image-file chooser and the dialogs it shows for the
// run.
#include "DIDUrivu.h"
#include "LanguageSupport.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

#include "DialogAnswerer.h"
#include "PtySupport.h"
#include "SimSupport.h"

namespace quorlix {
namespace {

using namespace std::chrono_literals;
using test::PumpUntil;
using test::TDialogAnswerer;

// Fills in the name alone; the other fields of TPortInfo keep their defaults, which is enough for
// tests that only look at names.
std::vector<TPortInfo> Named(const std::vector<std::string>& names) {
  std::vector<TPortInfo> ports;
  for (const std::string& name : names) ports.push_back(TPortInfo{.Name = name});
  return ports;
}

// Baseline options for a window outside developer mode. The port list is fixed here, so indexes
// such as 1 for "com1" hold on whatever machine runs the tests.
TLONQuorlixOptions Plain(std::vector<std::string> ports = {"/dev/ttyUSB0", "com1", "/dev/pts/9"}) {
  TLONQuorlixOptions options;
  options.ExePath = "/usr/bin/quorlix";
  options.Ports = Named(ports);
  return options;
}

// Pins the designed layout before any run. Geometry is checked for the hidden developer controls
// too, since they must already sit in the right place when developer mode shows them.
TEST(DIDUrivu, IdleWindowHasEveryControlWhereDesigned) {
  TLONQuorlix window(Plain());
  window.show();
  EXPECT_EQ(window.windowTitle().toStdString(), "Orlanto - Quorlix V5.31/15.31");
  EXPECT_EQ(window.pos(), QPoint(504, 212));
  EXPECT_EQ(window.size(), QSize(611, 126));
  EXPECT_FALSE(window.windowIcon().isNull());
  EXPECT_FALSE(window.DeveloperMode());

  struct Placed {
    QWidget* Widget;
    QRect Geometry;
    bool Visible;
  };
  for (const Placed& p :
       {Placed{window.Dateiname, {64, 40, 505, 21}, false}, Placed{window.FileName, {576, 37, 25, 25}, false},
        Placed{window.Flash, {8, 64, 561, 25}, true}, Placed{window.Gauge1, {8, 88, 561, 25}, true},
        Placed{window.Port, {64, 8, 505, 21}, true}}) {
    // Names the widget in a failure message, as the expectations below are the same for all rows.
    SCOPED_TRACE(p.Widget->objectName().toStdString());
    EXPECT_EQ(p.Widget->geometry(), p.Geometry);
    EXPECT_EQ(p.Widget->isVisible(), p.Visible);
  }
  // Labels size themselves to their caption; only their place is designed.
  EXPECT_EQ(window.Label7->pos(), QPoint(8, 8));
  EXPECT_EQ(window.Label7->text(), "ComPort");
  EXPECT_TRUE(window.Label7->isVisible());
  EXPECT_EQ(window.Label2->pos(), QPoint(8, 40));
  EXPECT_EQ(window.Label2->text(), "BinFile");
  EXPECT_FALSE(window.Label2->isVisible());
  // The status line's text fits between the gauge and the window's edge.
  EXPECT_EQ(window.StatusLine->geometry(), QRect(8, 113, 561, 13));
  // The gauge ends at 88 + 25 = 113 and the window at 126, which leaves 13 pixels for this line; a
  // taller font would be cut off.
  EXPECT_LE(QFontMetrics(window.StatusLine->font()).height(), window.StatusLine->height());
  EXPECT_EQ(window.ToSendCount->pos(), QPoint(579, 71));
  EXPECT_EQ(window.ToSendCount->text(), "0");
  EXPECT_FALSE(window.ToSendCount->isVisible());

  EXPECT_EQ(window.Flash->text(), "Flash");
  EXPECT_EQ(window.FileName->text(), "...");
  EXPECT_EQ(window.Dateiname->text(), ".\\LON.bin");
  EXPECT_EQ(window.Gauge1->minimum(), 0);
  EXPECT_EQ(window.Gauge1->maximum(), 100);
  EXPECT_EQ(window.Gauge1->value(), 0);
  EXPECT_TRUE(window.Gauge1->isTextVisible());
  EXPECT_TRUE(window.Port->isEditable());

  EXPECT_TRUE(window.Flash->isEnabled());
  EXPECT_TRUE(window.Port->isEnabled());
  // Building and showing the window must neither start the run's timer nor open a port; that is
  // left to the Flash button.
  EXPECT_FALSE(window.Run().Timer1().Enabled());
  EXPECT_FALSE(window.Run().KorvSerialCom1().Active());

  // Tab order: Dateiname, FileName, Flash, Port (other widgets may sit in
  // between in the chain, such as the combo box's own edit).
  const std::vector<QWidget*> designed{window.Dateiname, window.FileName, window.Flash, window.Port};
  // Walks the focus chain from Dateiname and notes each designed widget the first time it turns
  // up, skipping the others. The chain is a ring, so the limit of 50 steps ends the walk if a
  // widget is missing from it; order is then too short and the comparison fails instead of the
  // test hanging.
  std::vector<QWidget*> order;
  QWidget* w = window.Dateiname;
  for (int steps = 0; steps < 50 && order.size() < designed.size(); ++steps, w = w->nextInFocusChain()) {
    if (std::find(designed.begin(), designed.end(), w) != designed.end() &&
        std::find(order.begin(), order.end(), w) == order.end())
      order.push_back(w);
  }
  EXPECT_EQ(order, designed);

  // The picture is written to the build directory, where the idle window can be looked at after
  // the run.
  const QString shot = QStringLiteral(QUORLIX_BINARY_DIR "/quorlix-idle-window.png");
  ASSERT_TRUE(window.grab().save(shot));
  EXPECT_TRUE(QFileInfo(shot).size() > 0);
}

TEST(DIDUrivu, DeveloperModeByTheProgramsFileNameOnly) {
  struct Case {
    const char* Path;
    bool Developer;
  };
  // Only the last path component counts, in any case and with or without ".exe". A longer name
  // such as Quorlix_Develop1.exe does not match, nor does a directory that carries the name.
  for (const Case& c : {Case{"Quorlix_Develop.exe", true}, Case{"/opt/x/QUORLIX_DEVELOP.EXE", true},
                        Case{"/home/u/bin/quorlix_develop", true}, Case{"./Quorlix_Develop", true},
                        Case{"Quorlix_Develop1.exe", false}, Case{"/usr/bin/quorlix", false},
                        Case{"/tmp/Quorlix_Develop.exe/quorlix", false}, Case{"", false}}) {
    EXPECT_EQ(IsDeveloperExecutable(c.Path), c.Developer) << c.Path;
  }

  // The same decision taken through the window: ExePath alone switches the title and shows the
  // four controls that the idle test expects to be hidden.
  TLONQuorlixOptions options = Plain();
  options.ExePath = "/some/where/quorlix_DEVELOP";
  TLONQuorlix window(options);
  window.show();
  EXPECT_TRUE(window.DeveloperMode());
  EXPECT_EQ(window.windowTitle().toStdString(), "Orlanto - Quorlix V5.31/15.31 - Developer Version");
  for (QWidget* w :
       std::vector<QWidget*>{window.Label2, window.Dateiname, window.FileName, window.ToSendCount})
    EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
}

TEST(DIDUrivu, PortBoxPreselectsTheConfiguredPortByNameOrDeviceButNeverTheConsole) {
  struct Case {
    std::vector<std::string> Ports;
    std::string Configured;
    int Index;
    const char* Text;
    std::string Console = "";
  };
  // A listed name matches whatever its case, so COM1 finds "com1" at index 1. Where no such name
  // is listed, COMn stands for /dev/ttyS(n-1): COM2 gives /dev/ttyS1. The last two rows show that
  // the console port is left out both through its COM name and when it is configured by its own
  // device name.
  for (const Case& c : {Case{{"/dev/ttyUSB0", "com1", "/dev/pts/9"}, "COM1", 1, "com1"},
                        Case{{"/dev/ttyUSB0", "/dev/pts/9"}, "/dev/PTS/9", 1, "/dev/pts/9"},
                        // Not listed, and no device: nothing is preselected.
                        Case{{"/dev/ttyUSB0", "/dev/pts/9"}, "/dev/quorlix-test-none", -1, ""},
                        Case{{}, "/dev/quorlix-test-none", -1, ""},
                        Case{{"/dev/ttyS0", "/dev/ttyS1"}, "COM2", 1, "/dev/ttyS1"},
                        Case{{"/dev/ttyS0", "/dev/ttyUSB0"}, "com1", 0, "/dev/ttyS0"},
                        Case{{"/dev/ttyS0", "/dev/ttyUSB0"}, "COM1", -1, "", "/dev/ttyS0"},
                        Case{{"/dev/ttyS0", "/dev/ttyUSB0"}, "/dev/ttyS0", -1, "", "/dev/ttyS0"}}) {
    SCOPED_TRACE(c.Configured + (c.Console.empty() ? "" : ", console " + c.Console));
    TLONQuorlixOptions options = Plain(c.Ports);
    // Marks the console by name after the list is built, so one list can be tried both ways: COM1
    // selects /dev/ttyS0 at index 0 in one row and gives -1 once that port is the console.
    for (TPortInfo& port : *options.Ports) port.Console = port.Name == c.Console;
    options.ComPort = c.Configured;
    TLONQuorlix window(options);
    // Must stop the test on a mismatch, because the loop below uses the box's index to read
    // c.Ports.
    ASSERT_EQ(window.Port->count(), static_cast<int>(c.Ports.size()));
    for (int i = 0; i < window.Port->count(); ++i)
      EXPECT_EQ(window.Port->itemText(i).toStdString(), c.Ports[static_cast<std::size_t>(i)]);
    // An index of -1 means that no list entry is selected. The box is editable and could still
    // hold text then, so the text is checked separately.
    EXPECT_EQ(window.Port->currentIndex(), c.Index);
    EXPECT_EQ(window.Port->currentText().toStdString(), c.Text);
    EXPECT_EQ(window.PortText(), c.Text);
  }
}

// The last port may be one the list does not show: a link of its own name
// (as udev rules make for a bench's sockets), or a device server.
TEST(DIDUrivu, AnUnlistedPortThatStillExistsIsPreselected) {
  test::TSimTempDir dir;
  // Lives to the end of the test, so the link made below points at a device that exists.
  test::TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  const std::string link = dir.File("gateway0");
  ASSERT_EQ(::symlink(pty.DevicePath().c_str(), link.c_str()), 0);
  for (const std::string& configured : {link, std::string("rfc2217://127.0.0.1:2217")}) {
    SCOPED_TRACE(configured);
    TLONQuorlixOptions options = Plain({"/dev/ttyUSB0"});
    options.ComPort = configured;
    TLONQuorlix window(options);
    // The port is offered as text in the edit field without becoming a list entry. For the link it
    // must be the link's own name, not the device it points to; the device server is accepted
    // although the test starts none.
    EXPECT_EQ(window.Port->currentIndex(), -1);
    EXPECT_EQ(window.PortText(), configured);
  }
  // Gone since: nothing is offered.
  ASSERT_EQ(::unlink(link.c_str()), 0);
  // Only the link was removed and the pty behind it is still there, so this shows that the
  // configured name itself has to exist.
  TLONQuorlixOptions options = Plain({"/dev/ttyUSB0"});
  options.ComPort = link;
  TLONQuorlix window(options);
  EXPECT_EQ(window.PortText(), "");
}

TEST(DIDUrivu, PortBoxListsEachPortWithItsDescriptionAndUsesTheName) {
  // Its texts are checked in English.
  test::TLanguageScope english(TLanguage::lgEnglish);
  TLONQuorlixOptions options = Plain();
  options.Ports =
      std::vector<TPortInfo>{{"/dev/ttyS0", TPortKind::pkUart, {}, {}, {}, {}, {}, "serial", {}, true},
                             {"/dev/ttyUSB0",
                              TPortKind::pkUsbSerial,
                              "0403",
                              "6001",
                              "FTDI",
                              "FT232R USB UART",
                              "A9X1",
                              "ftdi_sio",
                              {},
                              false}};
  options.ComPort = "/dev/ttyUSB0";
  TLONQuorlix window(options);
  window.show();
  // An editable combo box takes itemText from the edit role, while the list shows the display
  // role. That lets an entry read as a full description and still put the bare device name into
  // the edit field.
  const QAbstractItemModel* model = window.Port->model();
  ASSERT_EQ(window.Port->count(), 2);
  EXPECT_EQ(window.Port->itemText(0).toStdString(), "/dev/ttyS0");
  EXPECT_EQ(model->index(0, 0).data(Qt::DisplayRole).toString().toStdString(),
            "/dev/ttyS0 \u2014 on-board UART, driver serial, system console");
  EXPECT_EQ(model->index(1, 0).data(Qt::ToolTipRole).toString().toStdString(),
            "USB adapter: FTDI FT232R USB UART (0403:6001), serial A9X1, driver ftdi_sio");
  EXPECT_EQ(window.Port->currentIndex(), 1);
  EXPECT_EQ(window.PortText(), "/dev/ttyUSB0");
  // Choosing an entry must yield the name that can be opened, not the description shown in the
  // list.
  window.Port->setCurrentIndex(0);
  EXPECT_EQ(window.PortText(), "/dev/ttyS0");
}

TEST(DIDUrivu, TheLastPortThatOpenedIsPreselectedNextTime) {
  test::TSimTempDir dir;
  test::TPtyPair pty;
  ASSERT_TRUE(pty.Ok());
  TLONQuorlixOptions options = Plain({"/dev/ttyS0", "/dev/ttyUSB0", pty.DevicePath()});
  // The windows below share this file, and it is the only way the port used in one can reach the
  // next.
  options.SettingsFile = dir.File("quorlix.conf");
  TDialogAnswerer answerer;
  {
    // Before any run: COM1, which names /dev/ttyS0.
    TLONQuorlix window(options);
    EXPECT_EQ(window.Port->currentIndex(), 0);
    window.Port->setCurrentIndex(2);
    window.FlashClick();
    // The port has to be open here, since only a port that opened is remembered for the next
    // window.
    EXPECT_TRUE(window.Run().KorvSerialCom1().Active());
  }  // closing mid-run leaves no port open
  {
    TLONQuorlix window(options);
    EXPECT_EQ(window.Port->currentIndex(), 2);
    // The remembered port is already set in the serial component, before Flash is clicked in this
    // window.
    EXPECT_EQ(window.Run().KorvSerialCom1().ComPort(), pty.DevicePath());
    // A port that does not open is not remembered.
    window.Port->setEditText("/dev/quorlix-window-test-missing");
    window.FlashClick();
    // The failure is reported from the event loop, so the test pumps it until the message has been
    // seen, for at most five seconds.
    ASSERT_TRUE(PumpUntil([&] { return !answerer.Seen.empty(); }, 5s));
  }
  // Still the pty from the first window: the failed attempt in the second one did not replace it.
  TLONQuorlix window(options);
  EXPECT_EQ(window.Port->currentText().toStdString(), pty.DevicePath());
  // A port given by the caller wins over the remembered one.
  options.ComPort = "/dev/ttyUSB0";
  TLONQuorlix given(options);
  EXPECT_EQ(given.Port->currentIndex(), 1);
}

TEST(DIDUrivu, TheFileChooserPutsTheChosenFilesFullNameIntoDateiname) {
  test::TSimTempDir dir;
  // The file must really exist, because the chooser is in ExistingFile mode.
  const std::string chosen = dir.File("Gateway.Bin");
  { std::ofstream(chosen) << "x"; }
  TLONQuorlixOptions options = Plain();
  options.ExePath = "Quorlix_Develop.exe";
  TLONQuorlix window(options);
  window.show();
  TDialogAnswerer answerer;

  // The first round chooses nothing, as when the user cancels, and the edit field must keep its
  // text.
  answerer.FileToChoose.clear();
  window.FileNameClick();
  EXPECT_EQ(window.Dateiname->text().toStdString(), ".\\LON.bin");
  ASSERT_EQ(answerer.FileDialogs.size(), 1u);
  // Read after FileNameClick has returned, so the dialog object has to outlive that call.
  QFileDialog* dialog = answerer.FileDialogs[0];
  EXPECT_EQ(dialog->nameFilters(),
            (QStringList{QString::fromUtf8("Binärfile (*.Bin)"),
                         "Alle Abbilder (*.bin *.mot *.s19 *.s28 *.s37 *.srec *.hex *.elf *.out *.x)",
                         "Motorola-S-Record (*.mot *.s19 *.s28 *.s37 *.srec)", "Intel-HEX (*.hex)",
                         "ELF (*.elf *.out *.x)", "Alle Dateien (*)"}));
  EXPECT_EQ(dialog->defaultSuffix(), "bin");
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);

  answerer.FileToChoose = chosen;
  window.FileNameClick();
  EXPECT_EQ(window.Dateiname->text().toStdString(), chosen);
  EXPECT_EQ(window.DateinameText(), chosen);
}

// Opens six boxes in a fixed order and then checks them by index in Seen: 0 and 1 from Confirm, 2
// from ShowError, 3 from ShowMessage, 4 and 5 from AskYesNo. A box added in between shifts the
// indexes below.
TEST(DIDUrivu, DialogsCarryTheGermanCaptionsAndButtons) {
  TLONQuorlix window(Plain());
  window.show();
  TDialogAnswerer answerer;

  answerer.Choose = [](const test::TSeenDialog&) { return std::string("OK"); };
  // The text uses a carriage return as its line break; the box must show it as a newline, which
  // the check of Seen[0] confirms.
  EXPECT_TRUE(window.Confirm("Zeile 1\rZeile 2"));
  answerer.Choose = [](const test::TSeenDialog&) { return std::string("Abbrechen"); };
  EXPECT_FALSE(window.Confirm("Frage"));
  window.ShowError(kTimeOutText);
  window.ShowMessage(kEndWrittenText);
  answerer.Choose = [](const test::TSeenDialog&) { return std::string("Ja"); };
  EXPECT_TRUE(window.AskYesNo(kAbandonQuestionText));
  answerer.Choose = [](const test::TSeenDialog&) { return std::string("Nein"); };
  EXPECT_FALSE(window.AskYesNo("Frage"));

  // Stops the test if a box is missing, since the checks below index into Seen.
  ASSERT_EQ(answerer.Seen.size(), 6u);
  EXPECT_EQ(answerer.Seen[0].Caption, "Bestätigung");
  EXPECT_EQ(answerer.Seen[0].Text, "Zeile 1\nZeile 2");
  EXPECT_EQ(answerer.Seen[0].Buttons, (std::vector<std::string>{"OK", "Abbrechen"}));
  EXPECT_EQ(answerer.Seen[0].Icon, QMessageBox::Question);
  EXPECT_EQ(answerer.Seen[2].Caption, "Fehler");
  // The ampersand is Qt's mark for a keyboard shortcut and belongs to the button's text; the
  // Abbrechen button of Confirm has none.
  EXPECT_EQ(answerer.Seen[2].Buttons, std::vector<std::string>{"&Abbrechen"});
  EXPECT_EQ(answerer.Seen[2].Icon, QMessageBox::Critical);
  EXPECT_EQ(answerer.Seen[2].Text,
            "TimeOut Error!\nDas Flashen ist Fehlgeschlagen\nBeim Flashen ist eine Zeitüberschreitung "
            "aufgetreten !");
  EXPECT_EQ(answerer.Seen[3].Caption, "Quorlix");
  EXPECT_EQ(answerer.Seen[3].Buttons, std::vector<std::string>{"OK"});
  EXPECT_EQ(answerer.Seen[3].Text, kEndWrittenText);
  EXPECT_EQ(answerer.Seen[4].Caption, "Bestätigung");
  EXPECT_EQ(answerer.Seen[4].Buttons, (std::vector<std::string>{"Ja", "Nein"}));
  EXPECT_EQ(answerer.Seen[4].Icon, QMessageBox::Question);
  EXPECT_EQ(answerer.Seen[4].Text,
            "Das Flashen läuft noch.\nWird es abgebrochen, bleibt das Gateway im Flashmodus und muss erneut "
            "geflasht werden.\nSoll das Flashen abgebrochen werden ?");
}

// Closing a question box gives its cautious answer. For the abandon question
// that is also what Enter and Escape give, so a hasty key keeps the run.
TEST(DIDUrivu, ClosingAQuestionCountsAsCancelOrNein) {
  TLONQuorlix window(Plain());
  window.show();
  TDialogAnswerer answerer;
  std::string defaultButton;
  std::string escapeButton;
  // Runs while a box is open, the only time its buttons can be inspected. Each box overwrites both
  // strings, so after the two calls they describe the AskYesNo box, not the Confirm box.
  answerer.WhileOpen = [&](const test::TSeenDialog&) {
    // The question box is modal, so it is the active modal widget at this moment; the cast also
    // proves that it is a QMessageBox.
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    defaultButton = box->defaultButton() ? box->defaultButton()->text().toStdString() : "";
    escapeButton = box->escapeButton() ? box->escapeButton()->text().toStdString() : "";
  };
  answerer.Choose = [](const test::TSeenDialog&) { return std::string(); };  // closes it
  EXPECT_FALSE(window.Confirm("Frage"));
  EXPECT_FALSE(window.AskYesNo("Frage"));
  EXPECT_EQ(answerer.Seen.size(), 2u);
  EXPECT_EQ(defaultButton, "Nein");
  EXPECT_EQ(escapeButton, "Nein");
}

// The abandon question belongs to a run in progress. Without one, close() must be accepted at once
// and no box may appear.
TEST(DIDUrivu, ClosingAnIdleWindowAsksNothing) {
  TLONQuorlix window(Plain());
  window.show();
  TDialogAnswerer answerer;
  EXPECT_TRUE(window.close());
  EXPECT_FALSE(window.isVisible());
  EXPECT_TRUE(answerer.Seen.empty());
}

TEST(DIDUrivu, APortThatDoesNotOpenReturnsTheWindowToIdleWithAMessage) {
  TLONQuorlix window(Plain());
  window.show();
  TDialogAnswerer answerer;
  bool disabledWhileOpen = false;
  // Samples the button while the message is open; checking it only after the box has closed would
  // not show whether the window was reset before or after it.
  answerer.WhileOpen = [&](const test::TSeenDialog&) { disabledWhileOpen = !window.Flash->isEnabled(); };
  window.Port->setEditText("/dev/quorlix-window-test-missing");
  // Goes through the real button, so its connection to the run is tested too, unlike the direct
  // FlashClick calls in other tests.
  window.Flash->click();
  ASSERT_TRUE(PumpUntil([&] { return !answerer.Seen.empty(); }, 5s));
  EXPECT_EQ(answerer.Seen[0].Caption, "Quorlix");
  // The specified text, and under it what is wrong in plain words.
  const std::string specified =
      "Es ist ein Fehler aufgetreten, das Flashen wird beendet !\nOrt:1138, Code:0002, Art:00";
  // Compares only the specified part, as the explanation follows in the same text. The next check
  // uses rfind with position 0, which can match only at the start, so the explanation must begin
  // with these words but may go on after them.
  EXPECT_EQ(answerer.Seen[0].Text.substr(0, specified.size()), specified);
  EXPECT_EQ(answerer.Seen[0].Text.substr(specified.size()).rfind("\ndiesen Port gibt es nicht", 0), 0u)
      << answerer.Seen[0].Text;
  // ResetToIdle runs before the message.
  EXPECT_FALSE(disabledWhileOpen);
  // The window must be ready for another attempt: controls enabled, gauge at 0 and no port held
  // open.
  EXPECT_TRUE(window.Flash->isEnabled());
  EXPECT_TRUE(window.Port->isEnabled());
  EXPECT_EQ(window.Gauge1->value(), 0);
  EXPECT_FALSE(window.Run().KorvSerialCom1().Active());
}

}  // namespace
}  // namespace quorlix
