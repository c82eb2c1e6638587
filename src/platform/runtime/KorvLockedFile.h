// A file that programs of ours share and take turns on, such as the records
// spool: it is opened and locked (flock) in one step and unlocked by closing.
// Failures come back as what the caller can do about them and a sentence.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace quorlix {

struct TFileProblem {
  enum class TKind {
    fpInterrupted,  // a signal came first; trying again may work
    fpWouldBlock,   // the lock is held elsewhere and was not waited for
    fpOther,
  };
  TKind Kind = TKind::fpOther;
  std::string Message;  // the system's words, as strerror gives them
};

// The problem a failed system call left in errno.
TFileProblem FileProblemFromErrno(int Errno);

enum class TFileAccess {
  faRead,
  faReadWrite,
  // Each write at the end (reads anywhere); the file is made (for this user only)
  // when it is missing.
  faAppend,
};

enum class TFileLock {
  flShared,     // beside other shared holders
  flExclusive,  // alone
};

enum class TLockWait {
  lwWait,      // until the holder lets go
  lwDontWait,  // fail at once with fpWouldBlock
};

class TLockedFile {
 public:
  // A signal that interrupts the wait for the lock does not end it.
  TLockedFile(const std::string& Path, TFileAccess Access, TFileLock Lock,
              TLockWait Wait = TLockWait::lwWait);
  ~TLockedFile();
  TLockedFile(const TLockedFile&) = delete;
  TLockedFile& operator=(const TLockedFile&) = delete;

  bool IsOpen() const { return Fd_ >= 0; }
  // Why it is not open.
  const TFileProblem& OpenProblem() const { return OpenProblem_; }

  // The whole file from its start; what could be read when reading fails.
  std::string ReadAll() const;
  std::optional<TFileProblem> WriteAll(const std::string& Data) const;
  // Down to the disk, so a record kept survives a power cut.
  std::optional<TFileProblem> Sync() const;
  // Empties the file; the next write goes to its start.
  std::optional<TFileProblem> Truncate() const;
  // Line and a line break, on a line of its own (a line break first when the
  // file ends in a torn line), then down to the disk.
  std::optional<TFileProblem> AppendLine(const std::string& Line) const;
  // Path still names this very file: nobody removed or replaced it between
  // our open and our lock.
  bool IsNamedBy(const std::string& Path) const;

 private:
  int Fd_ = -1;
  TFileProblem OpenProblem_;
};

// Opens and locks Path as the constructor does, and again while another
// program removed or replaced the file before the lock was ours, so nothing is
// written into a file that no name leads to any more.
std::unique_ptr<TLockedFile> OpenLockedCurrent(const std::string& Path, TFileAccess Access, TFileLock Lock,
                                               TLockWait Wait = TLockWait::lwWait);

// Removes the name Path; a missing name is no problem.
std::optional<TFileProblem> RemoveFile(const std::string& Path);
// Gives From the name To, replacing nothing but what To named.
std::optional<TFileProblem> RenameFile(const std::string& From, const std::string& To);
// Makes the names in Folder durable (a file made or removed there).
std::optional<TFileProblem> SyncFolder(const std::string& Folder);

}  // namespace quorlix
