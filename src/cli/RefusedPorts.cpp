/*
 * Asks RefusedPort about each port before anything is recorded, then reports and records the
 * refusals, and writes the JSON lines last. The record callbacks share kept and records with the
 * function: the callback that brings kept up to count ends the event loop the function is waiting
 * in. A QCoreApplication must therefore exist before the call.
 */
#include "RefusedPorts.h"

#include <QCoreApplication>
#include <algorithm>
#include <ostream>

#include "CliJsonReport.h"
#include "CommandLine.h"
#include "FlashRecording.h"
#include "RunSetup.h"

namespace quorlix {

bool RefusePorts(const std::vector<TPortAddress>& Ports, const TFirmwareImages& Images,
                 const std::optional<std::string>& ImageFile, TRecordKeeper& Keeper, bool Json,
                 std::ostream& Out, std::ostream& Err) {
  std::vector<std::optional<TFlashResult>> refused;
  for (const auto& port : Ports) refused.push_back(RefusedPort(port));
  const auto count = std::count_if(refused.begin(), refused.end(), [](const auto& r) { return r.has_value(); });
  if (count == 0) return false;
  // Results follow in the order the ports were named, once every record is kept.
  std::vector<std::string> records(Ports.size(), RecordStateKey(TRecordState::rsOff));
  std::ptrdiff_t kept = 0;
  for (std::size_t i = 0; i < refused.size(); ++i) {
    if (!refused[i]) continue;
    Err << "quorlix: " << refused[i]->Port << ": " << refused[i]->Hint << '\n';
    KeepRunRecord(Keeper, *refused[i], Images, ImageFile, [&, i](const TKeepResult& Kept) {
      if (!Kept.Problem.empty()) Err << "quorlix: " << Kept.Problem << '\n';
      records[i] = RecordStateKey(Kept.State);
      if (++kept == count) QCoreApplication::exit(0);
    });
  }
  // A callback may already have run inside KeepRunRecord. An exit() made before exec() does not
  // end the later loop, so the loop is entered only while a record is outstanding.
  if (kept < count) QCoreApplication::exec();
  if (Json) {
    TJsonReport json(Out, ShownNames(Ports));
    for (std::size_t i = 0; i < Ports.size(); ++i)
      json.Finished(i, refused[i] ? *refused[i] : NotStarted(Ports[i]), records[i]);
  }
  return true;
}

}  // namespace quorlix
