#include "plan/load_stream.h"

#include <array>

void writeEntryStream(std::span<const LoadPlan> loads, const Timing& timing, StreamOut& out,
                      StreamProgress* progress) {
  out.clearingTone(timing.clearingPeriods);
  for (size_t i = 0; i < loads.size(); ++i) {
    const LoadPlan& load = loads[i];
    // The tone that leads into a later load is the inter-load tone and its
    // own header tone, one run of 0x55.
    if (progress) progress->loadStarting(i);
    if (i > 0) out.repeat(load::kToneByte, timing.interLoadToneBytes);
    out.repeat(load::kToneByte, timing.headerToneBytes);
    out.repeat(load::kSyncByte, 1);
    const load::HeaderBytes header = load::encodeHeaderBlock(load.header);
    out.bytes(header);
    if (progress) progress->headerSent(i);
    for (const PageToSend& page : load.pages) {
      if (progress) progress->pageStarting(i, page);
      const std::array<uint8_t, 2> lead = {page.pageBank, page.checksum};
      out.bytes(lead);
      out.bytes(load.pageData(page.index));
    }
  }
  out.repeat(load::kToneByte, timing.closingToneBytes);
}
