// GoogleTest entry with a Qt application object, so that components can hand
// events to "the main thread" (the thread that runs the tests).
#include <gtest/gtest.h>

#include <QSettings>
#include <QTemporaryDir>

#ifdef QUORLIX_TEST_GUI
#include <QApplication>
using QuorlixTestApp = QApplication;
#else
#include <QCoreApplication>
using QuorlixTestApp = QCoreApplication;
#endif

int main(int argc, char** argv) {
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
  QuorlixTestApp app(argc, argv);
  return RUN_ALL_TESTS();
}
