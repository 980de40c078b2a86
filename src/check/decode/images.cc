/*
 * Judges how well a received load agrees with an image, and turns a load into image bytes. The
 * image's size decides which placements are tried, each pairing its pages with the page&bank bytes
 * they should arrive under. Matching checks a placement in both directions, first pages against
 * records and then records against pages, and keeps the placement with the fewest faults. Building
 * an image from a load goes by record order alone and uses no placement.
 */
#include "check/decode/images.h"

#include <algorithm>

#include "base/text.h"

namespace {

load::Page pageOf(std::span<const uint8_t> image, int p) {
  return load::pageAt(image, static_cast<size_t>(p));
}

// A placement of the image's first pageCount pages with the page&bank
// byte that pageBank gives each.
template <typename PageBank>
Placement place(std::string name, std::span<const uint8_t> image, int pageCount,
                PageBank pageBank) {
  // The three lists grow together, so one index names the same page in all of them.
  Placement pl{std::move(name), {}, {}, {}};
  for (int p = 0; p < pageCount; ++p) {
    pl.pages.push_back(p);
    pl.pageBanks.push_back(pageBank(p));
    pl.blank.push_back(load::isBlankPage(pageOf(image, p)));
  }
  return pl;
}

// Page p in order from 2K bank firstBank on.
auto fromBank(unsigned firstBank) {
  return [firstBank](int p) { return load::pageBankByte(static_cast<unsigned>(p), firstBank); };
}

std::string superchargerBanks(unsigned firstBank) {
  // With 24 pages of 256 bytes and banks of 2048, this is 6144 / 2048 - 1 = 2.
  unsigned last = supercharger::kRamPages * load::kPageBytes / supercharger::kBankImageBytes - 1;
  if (firstBank == last) return sformat("the Supercharger's bank %u", last);
  if (firstBank + 1 == last) return sformat("the Supercharger's banks %u and %u", firstBank, last);
  return sformat("the Supercharger's banks %u to %u", firstBank, last);
}

}  // namespace

std::vector<Placement> placements(std::span<const uint8_t> image) {
  const size_t size = image.size();
  if (supercharger::hasHeaderPage(size)) {
    supercharger::HeaderPage header = supercharger::readHeaderPage(image);
    // The count is capped at what the Supercharger's RAM holds, whatever the header page claims.
    int count = std::min<int>(header.pageCount, supercharger::kRamPages);
    return {place("the placement its header page gives", image, count,
                  [header](int p) { return header.pageBanks[static_cast<size_t>(p)]; })};
  }
  if (size == supercharger::kBareImageBytes)
    return {place(superchargerBanks(0), image, supercharger::kRamPages, fromBank(0))};

  // The division drops a partial last page: 4000 bytes give 15 pages. Under 256 bytes there are
  // none, yet a placement is still returned.
  int pages = static_cast<int>(std::min<size_t>(size / load::kPageBytes, load::kMaxPages));
  std::vector<Placement> all = {place("the Cuttle Cart's placement", image, pages, fromBank(0))};
  if (supercharger::takesCartridgeSize(size)) {
    unsigned firstBank = supercharger::firstBankForCartridge(size);
    all.push_back(place(superchargerBanks(firstBank), image, pages, fromBank(firstBank)));
  }
  return all;
}

Match matchImage(std::span<const uint8_t> image, const Load& load) {
  std::vector<Match> tried;
  for (const Placement& pl : placements(image)) {
    Match m{pl.name, 0, {}};
    for (size_t i = 0; i < pl.pages.size(); ++i) {
      if (pl.blank[i]) continue;
      ++m.pages;
      int p = pl.pages[i];
      auto want = pageOf(image, p);
      bool arrived = false, intact = false, damaged = false;
      // The search runs through all records, since a page may arrive more than once: one intact
      // copy is enough, whatever the others hold.
      for (const Record& r : load.records) {
        if (r.pageBank != pl.pageBanks[i]) continue;
        arrived = true;
        bool same = std::equal(want.begin(), want.end(), r.data.begin());
        if (same && r.ok) intact = true;
        if (!r.ok) damaged = true;
      }
      if (intact) continue;
      // A failed checksum is named ahead of differing data, as it explains the difference.
      std::string what = !arrived  ? "did not arrive"
                         : damaged ? "arrived damaged (its checksum failed)"
                                   : "arrived with other data";
      m.faults.push_back(sformat("page %d (page&bank %02X) %s", p, pl.pageBanks[i], what.c_str()));
    }
    // Records the image has no place for, or that fill a blank page of it
    // with something else.
    for (size_t j = 0; j < load.records.size(); ++j) {
      const Record& r = load.records[j];
      auto at = std::find(pl.pageBanks.begin(), pl.pageBanks.end(), r.pageBank);
      if (at == pl.pageBanks.end()) {
        // The checksum covers the page&bank byte too, so a damaged record may name a wrong place
        // and isn't held to be an extra page.
        if (r.ok) {
          m.faults.push_back(sformat("record %zu (page&bank %02X) carries a page the image lacks",
                                     j + 1, r.pageBank));
          ++m.records;
        }
        continue;
      }
      size_t i = static_cast<size_t>(at - pl.pageBanks.begin());
      // Non-blank pages were judged in the loop above; here only sound records on blank pages are
      // left.
      if (!pl.blank[i] || !r.ok) continue;
      auto want = pageOf(image, pl.pages[i]);
      if (!std::equal(want.begin(), want.end(), r.data.begin())) {
        m.faults.push_back(sformat(
            "record %zu (page&bank %02X) carries other data than page %d, blank in the image",
            j + 1, r.pageBank, pl.pages[i]));
        ++m.records;
      }
    }
    tried.push_back(std::move(m));
  }
  // The first placement with the fewest faults: Cuttle Cart before Supercharger.
  return *std::min_element(tried.begin(), tried.end(), [](const Match& a, const Match& b) {
    // The list is never empty, because placements() returns at least one on every path;
    // dereferencing the result relies on that.
    return a.faults.size() < b.faults.size();
  });
}

std::vector<uint8_t> loadImage(const Load& load) {
  // Pages that no record fills stay zero.
  std::vector<uint8_t> out(supercharger::kImageBytes, 0);
  // Records past the 24th are dropped, which keeps the lists at 16 + j and 64 + j from running
  // into each other.
  size_t n = std::min<size_t>(load.records.size(), supercharger::kRamPages);
  for (size_t j = 0; j < n; ++j) {
    const Record& r = load.records[j];
    std::copy(r.data.begin(), r.data.end(), out.begin() + static_cast<long>(j * load::kPageBytes));
    out[supercharger::kHeaderPageOffset + supercharger::headerPage::kPageBankList + j] = r.pageBank;
    out[supercharger::kHeaderPageOffset + supercharger::headerPage::kChecksumList + j] = r.checksum;
  }
  // The header block keeps its page count as received, even when fewer records arrived.
  std::copy(load.header.begin(), load.header.end(),
            out.begin() + static_cast<long>(supercharger::kHeaderPageOffset));
  return out;
}
