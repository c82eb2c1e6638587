// open, flock, read, write, fsync and ftruncate for a file several programs
// take turns on.
#include "KorvLockedFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace quorlix {

namespace {

int OpenFlags(TFileAccess Access) {
  switch (Access) {
    case TFileAccess::faRead:
      return O_RDONLY;
    case TFileAccess::faReadWrite:
      return O_RDWR;
    case TFileAccess::faAppend:
      return O_RDWR | O_CREAT | O_APPEND;
  }
  return O_RDONLY;
}

int LockOperation(TFileLock Lock, TLockWait Wait) {
  int operation = 0;
  switch (Lock) {
    case TFileLock::flShared:
      operation = LOCK_SH;
      break;
    case TFileLock::flExclusive:
      operation = LOCK_EX;
      break;
  }
  switch (Wait) {
    case TLockWait::lwWait:
      break;
    case TLockWait::lwDontWait:
      operation |= LOCK_NB;
      break;
  }
  return operation;
}

}  // namespace

TFileProblem FileProblemFromErrno(int Errno) {
  TFileProblem problem;
  problem.Message = std::strerror(Errno);
  switch (Errno) {
    case EINTR:
      problem.Kind = TFileProblem::TKind::fpInterrupted;
      break;
    // Linux spells EWOULDBLOCK as EAGAIN.
    case EAGAIN:
      problem.Kind = TFileProblem::TKind::fpWouldBlock;
      break;
    default:
      problem.Kind = TFileProblem::TKind::fpOther;
      break;
  }
  return problem;
}

TLockedFile::TLockedFile(const std::string& Path, TFileAccess Access, TFileLock Lock, TLockWait Wait)
    : Fd_(-1) {
  do {
    Fd_ = ::open(Path.c_str(), OpenFlags(Access) | O_CLOEXEC, 0600);
  } while (Fd_ < 0 && errno == EINTR);
  if (Fd_ < 0) {
    OpenProblem_ = FileProblemFromErrno(errno);
    return;
  }
  int locked = 0;
  do {
    locked = ::flock(Fd_, LockOperation(Lock, Wait));
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    // Taken before close() can change errno.
    OpenProblem_ = FileProblemFromErrno(errno);
    ::close(Fd_);
    Fd_ = -1;
  }
}

TLockedFile::~TLockedFile() {
  if (Fd_ >= 0) ::close(Fd_);
}

std::string TLockedFile::ReadAll() const {
  std::string data;
  if (Fd_ < 0 || ::lseek(Fd_, 0, SEEK_SET) != 0) return data;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(Fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

std::optional<TFileProblem> TLockedFile::WriteAll(const std::string& Data) const {
  std::size_t done = 0;
  while (done < Data.size()) {
    const ssize_t n = ::write(Fd_, Data.data() + done, Data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileProblemFromErrno(errno);
    // Nothing written and no error: a full disk, as the next write would say.
    if (n == 0) return FileProblemFromErrno(ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  return std::nullopt;
}

std::optional<TFileProblem> TLockedFile::Sync() const {
  if (::fsync(Fd_) != 0) return FileProblemFromErrno(errno);
  return std::nullopt;
}

std::optional<TFileProblem> TLockedFile::Truncate() const {
  if (::ftruncate(Fd_, 0) != 0 || ::lseek(Fd_, 0, SEEK_SET) != 0) return FileProblemFromErrno(errno);
  return std::nullopt;
}

std::optional<TFileProblem> TLockedFile::AppendLine(const std::string& Line) const {
  struct stat file {};
  if (::fstat(Fd_, &file) != 0) return FileProblemFromErrno(errno);
  std::string data;
  if (file.st_size > 0) {
    char last = '\n';
    ssize_t n = 0;
    do {
      n = ::pread(Fd_, &last, 1, file.st_size - 1);
    } while (n < 0 && errno == EINTR);
    if (n != 1 || last != '\n') data += '\n';
  }
  data += Line;
  data += '\n';
  if (auto problem = WriteAll(data)) return problem;
  return Sync();
}

bool TLockedFile::IsNamedBy(const std::string& Path) const {
  struct stat mine {};
  struct stat named {};
  if (Fd_ < 0 || ::fstat(Fd_, &mine) != 0 || ::stat(Path.c_str(), &named) != 0) return false;
  return mine.st_dev == named.st_dev && mine.st_ino == named.st_ino;
}

std::unique_ptr<TLockedFile> OpenLockedCurrent(const std::string& Path, TFileAccess Access, TFileLock Lock,
                                               TLockWait Wait) {
  for (;;) {
    auto file = std::make_unique<TLockedFile>(Path, Access, Lock, Wait);
    if (!file->IsOpen() || file->IsNamedBy(Path)) return file;
  }
}

std::optional<TFileProblem> RemoveFile(const std::string& Path) {
  if (::unlink(Path.c_str()) != 0 && errno != ENOENT) return FileProblemFromErrno(errno);
  return std::nullopt;
}

std::optional<TFileProblem> RenameFile(const std::string& From, const std::string& To) {
  if (::rename(From.c_str(), To.c_str()) != 0) return FileProblemFromErrno(errno);
  return std::nullopt;
}

std::optional<TFileProblem> SyncFolder(const std::string& Folder) {
  const int fd = ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return FileProblemFromErrno(errno);
  std::optional<TFileProblem> problem;
  if (::fsync(fd) != 0) problem = FileProblemFromErrno(errno);
  ::close(fd);
  return problem;
}

}  // namespace quorlix
