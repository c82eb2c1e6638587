// records-writer TARGET COUNT PORT: writes COUNT records for PORT to the
// store TARGET (a file or a postgresql:// URL) one after the other, as that
// many runs would, and prints each record's state. Exit 0 when all were
// written. Tests start two at once on one store. With
// RECORDS_WRITER_NO_DESCRIPTORS set it first uses up all but two of the file
// descriptors it may have, as a process at its limit would (the sanitizers'
// checks need a pipe now and then).
#include <fcntl.h>
#include <sys/resource.h>

#include <QCoreApplication>
#include <cstdlib>
#include <iostream>
#include <string>

#include "RecordKeeper.h"

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc != 4) {
    std::cerr << "usage: records-writer TARGET COUNT PORT\n";
    return 64;
  }
  auto target = quorlix::ParseRecordsTarget(std::string(argv[1]), false);
  if (const auto* problem = std::get_if<quorlix::TProblem>(&target)) {
    std::cerr << *problem << "\n";
    return 64;
  }
  if (std::getenv("RECORDS_WRITER_NO_DESCRIPTORS") != nullptr) {
    const rlimit limit{256, 256};
    setrlimit(RLIMIT_NOFILE, &limit);
    int last = -1;
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;) last = fd;
    close(last);
    close(last - 1);
  }
  quorlix::TRecordWriter writer(std::get<quorlix::TRecordsTarget>(target));
  const int count = std::atoi(argv[2]);
  int written = 0;
  for (int i = 0; i < count; ++i) {
    quorlix::TFlashRecord record;
    record.Id = quorlix::NewRecordId();
    record.StartedUtc = record.EndedUtc = quorlix::UtcNowText();
    record.Host = "writer";
    record.Port = argv[3];
    record.ImageFile = quorlix::kBuiltInImage;
    record.Outcome = "written";
    record.BlocksSent = static_cast<std::uint32_t>(i);
    const quorlix::TKeepResult result = writer.Keep(record);
    std::cout << quorlix::RecordStateKey(result.State) << (result.Problem.empty() ? "" : " " + result.Problem)
              << "\n";
    written += result.State == quorlix::TRecordState::rsWritten ? 1 : 0;
  }
  return written == count ? 0 : 1;
}
