// A load's faults as records: which the decoder's load makes, which the
// loader's view adds, and what each cost.
#include "check/report/load_faults.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A load of four records as the decoder read it.
Load fourRecords() {
  Load l;
  l.headerOk = true;
  l.pageRecords = 4;
  l.records.resize(4);
  for (size_t j = 0; j < 4; ++j) l.records[j] = {static_cast<uint8_t>(4 * j), 0, {}, 100.0 * j, true};
  return l;
}

TEST(LoadFaults, each_fault_with_where_and_what_it_cost) {
  struct Case {
    const char* name;
    Load load;
    LoaderOutcome loader;
    std::vector<FaultKind> kinds;
    std::vector<size_t> costs;
  };
  Load header = fourRecords();
  header.headerOk = false;
  Load record = fourRecords();
  record.records[2].ok = false;
  Load cut = fourRecords();
  cut.records.resize(1);
  cut.truncated = true;
  LoaderOutcome reads{true, true, {}};
  reads.load.headerOk = reads.load.complete = true;
  reads.load.pageRecords = reads.load.recordsOk = reads.load.recordsRead = 4;
  LoaderOutcome loses = reads;
  loses.load.recordsOk = 1;
  LoaderOutcome none{true, false, {}};
  const std::vector<Case> cases = {
      {"clean, as a loader reads it", fourRecords(), reads, {}, {}},
      {"clean, where no loader listened (a raw stream)", fourRecords(), {}, {}, {}},
      {"its header block", header, reads, {FaultKind::headerChecksum}, {4}},
      {"a record", record, reads, {FaultKind::recordChecksum}, {1}},
      {"cut off after a record", cut, reads, {FaultKind::fileEnds}, {3}},
      {"a loader loses three records", fourRecords(), loses, {FaultKind::loaderLoses}, {3}},
      {"a loader finds no load", fourRecords(), none, {FaultKind::loaderLoses}, {4}},
      // Where the decoder failed, its own faults say so.
      {"both fail", record, loses, {FaultKind::recordChecksum}, {1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Fault> faults = loadFaults(c.load, c.loader);
    ASSERT_EQ(faults.size(), c.kinds.size());
    for (size_t k = 0; k < faults.size(); ++k) {
      EXPECT_EQ(faults[k].kind, c.kinds[k]);
      EXPECT_EQ(faults[k].cost, c.costs[k]);
    }
  }
}

}  // namespace
