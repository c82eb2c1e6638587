// GoogleTest entry with a Qt application object, so that components can hand
// events to "the main thread" (the thread that runs the tests).
#include <gtest/gtest.h>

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
  QuorlixTestApp app(argc, argv);
  return RUN_ALL_TESTS();
}
