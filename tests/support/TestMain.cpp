// GoogleTest entry with a Qt application object, so that components can hand
// events to "the main thread" (the thread that runs the tests).
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#include <cstring>

#include "KorvText.h"
#include "LoopbackSupport.h"

#ifdef QUORLIX_TEST_NETNS
#include "PrivateNetworkSupport.h"
#endif

#ifdef QUORLIX_TEST_GUI
#include <QApplication>
using QuorlixTestApp = QApplication;
#else
#include <QCoreApplication>
using QuorlixTestApp = QCoreApplication;
#endif

int main(int argc, char** argv) {
#ifdef QUORLIX_TEST_NETNS
  // First of all, while the process has one thread. Test discovery at build
  // time only lists the tests and needs no network.
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
  if (!listing) quorlix::test::EnterPrivateNetwork();
#endif
  // Under a bare `unshare -n` loopback starts down; where it cannot be
  // brought up, the tests that need it say so themselves. (The netns suite's
  // own network is up by now and keeps loopback alone.)
  bool freshNetwork = false;
  if (quorlix::test::BringLoopbackUp(&freshNetwork) == 0 && freshNetwork)
    quorlix::test::AddSecondLoopbackAddress();
  ::testing::InitGoogleTest(&argc, argv);
#ifdef QUORLIX_TEST_GUI
  // Test discovery runs the binary at build time, outside ctest's environment.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
  // Settings a test forgets to point elsewhere land in a folder of the run's
  // own, never in the user's.
  QTemporaryDir settings;
  qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
  // The same for the default records store and its spool: every program a
  // test starts inherits this.
  QTemporaryDir data;
  qputenv("XDG_DATA_HOME", data.path().toLocal8Bit());
  // The suites read the gateway's own German texts, in this process and in
  // every program they start; a test about another language says so.
  qputenv("LANGUAGE", "de");
  quorlix::SetLanguage(quorlix::TLanguage::lgGerman);
  QuorlixTestApp app(argc, argv);
  return RUN_ALL_TESTS();
}
