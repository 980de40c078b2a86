// Writing load plans as a load stream: one output file holds the loads of
// one entry, in this order:
//
//   clearing tone (once, before the first load)
//   for each load: header tone, sync byte, header block, page records,
//                  then the inter-load tone, or after the last the closing tone
//
// A load after the first starts directly with its header tone, so the
// inter-load tone and the next header tone run together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "plan/plan.h"
#include "plan/timing.h"

// Receives the stream piece by piece; a span is valid for the call only.
class StreamOut {
 public:
  virtual ~StreamOut() = default;
  virtual void clearingTone(int periods) = 0;
  virtual void repeat(uint8_t byte, int count) = 0;
  virtual void bytes(std::span<const uint8_t> bytes) = 0;
};

// Told where the writing stands, for progress and reports.
class StreamProgress {
 public:
  virtual ~StreamProgress() = default;
  // Before the tone that leads into a load: the clearing tone ends here
  // for the first, the previous load's last page record for the others.
  virtual void loadStarting(size_t load) { (void)load; }
  virtual void headerSent(size_t load) { (void)load; }
  virtual void pageStarting(size_t load, const PageToSend& page) {
    (void)load;
    (void)page;
  }
};

void writeEntryStream(std::span<const LoadPlan> loads, const Timing& timing, StreamOut& out,
                      StreamProgress* progress = nullptr);
