// Another program that holds an SQLite store's write lock until it is let
// go: the store a run records into is busy meanwhile. Header only.
#pragma once

#include <QProcess>
#include <string>

namespace quorlix::test {

class TStoreHolder {
 public:
  // Holds File's lock once Held() is true.
  explicit TStoreHolder(const std::string& File) {
    Process_.start("python3", {"-c",
                               "import sqlite3,sys\n"
                               "c=sqlite3.connect(sys.argv[1],isolation_level=None,timeout=30)\n"
                               "c.execute('BEGIN EXCLUSIVE')\n"
                               "print('held',flush=True)\n"
                               "sys.stdin.read()\n",
                               QString::fromStdString(File)});
  }
  // Waits until the lock is held; false when it never was (its error then).
  bool Held() { return Process_.waitForReadyRead(30000); }
  std::string Error() { return Process_.readAllStandardError().toStdString(); }
  // Lets the lock go and waits for the holder to end.
  bool Release() {
    Process_.closeWriteChannel();
    return Process_.waitForFinished(30000);
  }

 private:
  QProcess Process_;
};

}  // namespace quorlix::test
