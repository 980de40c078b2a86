// What went wrong with a load, as records: the decoder's load and the
// loader's view make them, one printer words them, and a load is clean
// when it has none.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "check/decode/loads.h"
#include "check/report/findings.h"

enum class FaultKind {
  headerChecksum,  // the header block's checksum failed
  recordChecksum,  // a record's checksum failed
  fileEnds,        // the input ends inside the load
  signalStops,     // the signal stops inside the load
  loaderLoses,     // the decoder read it whole, a loader would not
};

struct Fault {
  FaultKind kind;
  double where = 0;   // a position in the input
  size_t record = 0;  // of a record's checksum: which record, from 0
  // What it cost: the records of the load it kept from arriving intact.
  size_t cost = 0;
};

// The faults of a load, in the order they happened.
std::vector<Fault> loadFaults(const Load& l, const LoaderOutcome& loader);

// A fault in words, as the report and the plot give it.
std::string faultText(const Fault& f, const Load& l, const LoaderOutcome& loader,
                      const Listening& ls);
