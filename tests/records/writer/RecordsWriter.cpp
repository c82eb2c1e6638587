// records-writer TARGET COUNT PORT: writes COUNT records for PORT to the
// store TARGET (a file or a postgresql:// URL) one after the other, as that
// many runs would, and prints each record's state. Exit 0 when all were
// written. Tests start two at once on one store.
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
  if (const auto* problem = std::get_if<std::string>(&target)) {
    std::cerr << *problem << "\n";
    return 64;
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
