// The program's own commands, run as a separate process.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>

namespace quorlix {
namespace {

struct ProgramRun {
  int status = -1;
  QString out, err;
};

ProgramRun Quorlix(const QStringList& args) {
  QProcess process;
  process.start(QStringLiteral(QUORLIX_PROGRAM), args);
  ProgramRun run;
  if (!process.waitForFinished(60000)) return run;
  run.status = process.exitCode();
  run.out = QString::fromUtf8(process.readAllStandardOutput());
  run.err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

TEST(QuorlixProgram, VersionNamesBothImagesWithVersionAndBlockCount) {
  const struct {
    QStringList Args;
    const char* First;
    const char* Second;
  } cases[] = {
      {{"--version"},
       "M16CNA (Variante 0): Version 5.31, 645 nicht gelöschte Blöcke",
       "M16CN4 (Variante 1): Version 15.31, 642 nicht gelöschte Blöcke"},
      {{"--lang", "en", "-V"},
       "M16CNA (variant 0): version 5.31, 645 non-erased blocks",
       "M16CN4 (variant 1): version 15.31, 642 non-erased blocks"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Quorlix(c.Args);
    ASSERT_EQ(run.status, 0) << run.err.toStdString();
    const QStringList lines = run.out.split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "quorlix " QUORLIX_PROJECT_VERSION);
    EXPECT_EQ(lines[1], QString::fromUtf8(c.First));
    EXPECT_EQ(lines[2], QString::fromUtf8(c.Second));
  }
}

TEST(QuorlixProgram, PortsListsTheSamePortsAsTextAndAsJson) {
  // This machine's own ports, whatever they are; the descriptions themselves
  // are checked on a fake sysfs tree.
  const ProgramRun text = Quorlix({"ports"});
  const ProgramRun json = Quorlix({"ports", "--json"});
  ASSERT_EQ(text.status, 0) << text.err.toStdString();
  ASSERT_EQ(json.status, 0) << json.err.toStdString();
  QJsonParseError error{};
  const QJsonDocument doc = QJsonDocument::fromJson(json.out.toUtf8(), &error);
  ASSERT_EQ(error.error, QJsonParseError::NoError) << json.out.toStdString();
  ASSERT_TRUE(doc.isArray());
  const QStringList lines = text.out.split('\n', Qt::SkipEmptyParts);
  ASSERT_EQ(lines.size(), doc.array().size());
  QFile active("/sys/class/tty/console/active");
  const QStringList consoles = active.open(QIODevice::ReadOnly)
                                   ? QString::fromUtf8(active.readAll()).simplified().split(' ')
                                   : QStringList();
  for (qsizetype i = 0; i < lines.size(); ++i) {
    const QJsonObject port = doc.array()[i].toObject();
    const QString name = port["name"].toString();
    SCOPED_TRACE(name.toStdString());
    EXPECT_TRUE(name.startsWith("/dev/"));
    EXPECT_TRUE(lines[i].startsWith(name + " "));
    EXPECT_TRUE(lines[i].endsWith(port["description"].toString()));
    for (const char* key : {"kind", "vid", "pid", "serial", "by_id"}) EXPECT_TRUE(port.contains(key)) << key;
    EXPECT_EQ(port["console"].toBool(), consoles.contains(name.mid(5)));
  }
  EXPECT_EQ(Quorlix({"ports", "--bogus"}).status, 64);
}

TEST(QuorlixProgram, WithoutADisplayTheWindowSaysSoInOneLine) {
  QProcess process;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) environment.remove(name);
  process.setProcessEnvironment(environment);
  process.start(QStringLiteral(QUORLIX_PROGRAM), {"--port", "/dev/pts/999"});
  ASSERT_TRUE(process.waitForFinished(60000));
  EXPECT_EQ(process.exitCode(), 69);
  const QString err = QString::fromUtf8(process.readAllStandardError());
  EXPECT_TRUE(err.contains("quorlix flash --port")) << err.toStdString();
  EXPECT_EQ(err.count('\n'), 1) << err.toStdString();
}

TEST(QuorlixProgram, UsageErrorsAreOneLineNamingTheProblem) {
  const struct {
    QStringList Args;
    const char* Message;
  } cases[] = {
      {{"--no-such-option"}, "unbekannte Option: --no-such-option"},
      {{"--lang", "en", "--no-such-option"}, "unknown option: --no-such-option"},
      {{"--lang", "en", "frobnicate"}, "unknown command: frobnicate"},
      {{"--port", "--version"}, "--port braucht einen Wert"},
      {{"--port", "/dev/pts/999", "ports", "--lang=en"}, "--port opens the window"},
      {{"ports", "--bogus"}, "unbekannte Option: --bogus"},
      {{"--lang", "xx"}, "--lang nimmt de oder en, nicht xx"},
      {{"flash", "--port", "COM1", "--lang"}, "--lang braucht einen Wert"},
      {{"--lang", "de", "flash", "--lang", "en"}, "--lang doppelt angegeben"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = Quorlix(c.Args);
    EXPECT_EQ(run.status, 64) << c.Message;
    EXPECT_TRUE(run.out.isEmpty()) << run.out.toStdString();
    EXPECT_TRUE(run.err.contains(c.Message)) << run.err.toStdString();
    EXPECT_EQ(run.err.count('\n'), 1) << run.err.toStdString();
  }
}

}  // namespace
}  // namespace quorlix
