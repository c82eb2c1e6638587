// The spool file, appended and emptied under flock.
#include "RecordSpool.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "KorvText.h"

namespace quorlix {

namespace {

// An open, locked spool; closing releases the lock.
class TLockedFile {
 public:
  // Blocks until the lock is granted. Afterwards Fd() is negative if either the open or the lock
  // failed, and Errno() says why; errno is saved before close() can overwrite it.
  TLockedFile(const std::string& Path, int Flags) : Fd_(::open(Path.c_str(), Flags | O_CLOEXEC, 0600)) {
    if (Fd_ >= 0 && ::flock(Fd_, LOCK_EX) != 0) {
      Errno_ = errno;
      ::close(Fd_);
      Fd_ = -1;
    } else if (Fd_ < 0) {
      Errno_ = errno;
    }
  }
  ~TLockedFile() {
    if (Fd_ >= 0) ::close(Fd_);
  }
  TLockedFile(const TLockedFile&) = delete;
  TLockedFile& operator=(const TLockedFile&) = delete;
  int Fd() const { return Fd_; }
  int Errno() const { return Errno_; }

  std::string ReadAll() const {
    std::string data;
    char buffer[8192];
    ::lseek(Fd_, 0, SEEK_SET);
    for (;;) {
      const ssize_t n = ::read(Fd_, buffer, sizeof buffer);
      if (n <= 0) break;
      data.append(buffer, static_cast<std::size_t>(n));
    }
    return data;
  }

  // write() may take only part of the data, so the rest is sent until all is out. On false, errno
  // is still the one Append() reports.
  bool WriteAll(const std::string& Data) const {
    std::size_t done = 0;
    while (done < Data.size()) {
      const ssize_t n = ::write(Fd_, Data.data() + done, Data.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return true;
  }

 private:
  int Fd_ = -1;
  int Errno_ = 0;
};

std::string SpoolProblem(const std::string& Path, int Errno) {
  return Fill(Tr("Records", "cannot keep the record in %1: %2"), Path, std::strerror(Errno));
}

}  // namespace

std::optional<std::string> TRecordSpool::Append(const TFlashRecord& Record) const {
  // O_CREAT makes the file but not its folder. If the folder cannot be made, the open below fails
  // and reports it.
  QDir().mkpath(QFileInfo(QString::fromStdString(Path_)).absolutePath());
  const TLockedFile file(Path_, O_WRONLY | O_CREAT | O_APPEND);
  if (file.Fd() < 0) return SpoolProblem(Path_, file.Errno());
  if (!file.WriteAll(RecordJsonLine(Record) + '\n')) return SpoolProblem(Path_, errno);
  // Success is reported only after the line has been flushed to disk, since the spool may be the
  // record's only copy.
  if (::fsync(file.Fd()) != 0) return SpoolProblem(Path_, errno);
  return std::nullopt;
}

std::optional<std::string> TRecordSpool::Drain(const TWrite& Write) const {
  // Opened without O_CREAT: a missing spool is not created just to be drained, and Write still
  // gets its call with an empty list.
  const TLockedFile file(Path_, O_RDWR);
  if (file.Fd() < 0) return Write({});
  std::vector<TFlashRecord> records;
  // Lines that do not parse are set aside here and written back from the start of the emptied
  // file. Of three lines with the second unreadable, Write gets two records and one line stays.
  std::string kept;
  std::istringstream lines(file.ReadAll());
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;
    if (auto record = RecordFromJsonLine(line))
      records.push_back(std::move(*record));
    else
      kept += line + '\n';
  }
  // On a problem the file is left as it was. Should the program die after Write succeeds but
  // before the file is emptied, the records are offered again, and the store skips ids it already
  // has.
  if (auto problem = Write(records)) return problem;
  // Emptied, not removed: an appender waiting for the lock holds this very
  // file open and appends to it next.
  if (::ftruncate(file.Fd(), 0) == 0 && !kept.empty() && ::lseek(file.Fd(), 0, SEEK_SET) == 0)
    file.WriteAll(kept);
  return std::nullopt;
}

std::vector<TFlashRecord> TRecordSpool::Read() const {
  std::vector<TFlashRecord> records;
  const TLockedFile file(Path_, O_RDONLY);
  if (file.Fd() < 0) return records;
  std::istringstream lines(file.ReadAll());
  for (std::string line; std::getline(lines, line);)
    if (auto record = RecordFromJsonLine(line)) records.push_back(std::move(*record));
  return records;
}

}  // namespace quorlix
