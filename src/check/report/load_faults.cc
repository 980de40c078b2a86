/*
 * Turns what the decoder and the loader view made of a load into faults, and each fault into a
 * line of report text. A fault holds its kind, position, record index and a count of records;
 * faultText looks up the rest, so it needs the same load and outcome that loadFaults was given.
 */
#include "check/report/load_faults.h"

#include <cstdint>

#include "base/text.h"

std::vector<Fault> loadFaults(const Load& l, const LoaderOutcome& loader) {
  std::vector<Fault> faults;
  const auto announced = static_cast<size_t>(l.pageRecords);
  if (!l.headerOk) faults.push_back({FaultKind::headerChecksum, l.headerPosition, 0, announced});
  for (size_t j = 0; j < l.records.size(); ++j)
    if (!l.records[j].ok) faults.push_back({FaultKind::recordChecksum, l.records[j].position, j, 1});
  // A load both truncated and broken off gives one fault, the file's end. Its count is the records
  // not reached: 10 announced and 7 held give 3.
  if (l.truncated || l.brokenOff)
    faults.push_back({l.truncated ? FaultKind::fileEnds : FaultKind::signalStops, l.end, 0,
                      announced - l.records.size()});
  // A load the decoder read whole and a loader would not is lost all the
  // same; where the decoder failed too, its own faults say so.
  if (faults.empty() && loader.heard && !loader.reads(l)) {
    const LoaderLoad& d = loader.load;
    const size_t kept = loader.found ? static_cast<size_t>(d.recordsOk) : 0;
    // With 10 announced, 8 kept give 2, and a load not found gives 10. At 0 the fault still
    // stands: the loader's bytes may differ though its records passed.
    faults.push_back({FaultKind::loaderLoses, loader.found ? d.syncPosition : l.syncPosition, 0,
                      announced > kept ? announced - kept : 0});
  }
  return faults;
}

std::string faultText(const Fault& f, const Load& l, const LoaderOutcome& loader,
                      const Listening& ls) {
  switch (f.kind) {
    case FaultKind::headerChecksum:
      return "header block checksum failed " + positionText(f.where, ls);
    case FaultKind::recordChecksum:
      // The index counts from 0, the text from 1.
      return sformat("record %zu (page&bank %02X) checksum failed %s", f.record + 1,
                     l.records[f.record].pageBank, positionText(f.where, ls).c_str());
    case FaultKind::fileEnds:
    case FaultKind::signalStops:
      return sformat("the %s inside this load %s, after %zu of %d records",
                     f.kind == FaultKind::fileEnds ? "file ends" : "signal stops",
                     positionText(f.where, ls).c_str(), l.records.size(), l.pageRecords);
    case FaultKind::loaderLoses:
      return loaderFault(l, loader, ls);
  }
  return "";
}
