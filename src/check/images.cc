/*
 * Compares a decoded load with a program image page by page, and builds an image from a load. The
 * image's size decides which placements are tried, each pairing its pages with page&bank bytes.
 * matchImage holds the load's records against every placement by that byte, not by order of
 * arrival, and returns the one with the fewest faults. loadImage goes the other way, and fills the
 * same header page lists that placements reads back.
 */
#include "check/images.h"

#include <algorithm>

#include "base/text.h"

namespace {

// 65536 bytes, the largest size in isImageSize's own list, make 256 pages of 256 bytes; a larger
// image is compared only up to there.
constexpr int kMaxPages = 256;

load::Page pageOf(std::span<const uint8_t> image, int p) {
  return load::pageAt(image, static_cast<size_t>(p));
}

// A placement of the image's first pageCount pages with the page&bank
// byte that pgBank gives each.
template <typename PgBank>
Placement place(std::string name, std::span<const uint8_t> image, int pageCount, PgBank pgBank) {
  Placement pl{std::move(name), {}, {}, {}};
  for (int p = 0; p < pageCount; ++p) {
    pl.pages.push_back(p);
    pl.pgBanks.push_back(pgBank(p));
    pl.blank.push_back(load::isBlankPage(pageOf(image, p)));
  }
  return pl;
}

}  // namespace

std::vector<Placement> placements(std::span<const uint8_t> image) {
  const size_t size = image.size();
  auto computed = [](unsigned init_bank) {
    return [init_bank](int p) { return load::pageBankByte(static_cast<unsigned>(p), init_bank); };
  };
  // Images with a header page say themselves where their pages go, so there is one candidate. The
  // count is a byte of the image and can be as high as 255, hence the cap at the pages the RAM
  // holds.
  if (size == supercharger::kImageBytes || size == supercharger::kLongImageBytes) {
    auto header = image.subspan(supercharger::kHeaderPageOffset, load::kPageBytes);
    int count = std::min<int>(header[3], supercharger::kRamPages);
    return {place("the placement its header page gives", image, count, [header](int p) {
      return header[supercharger::headerPage::kPageBankList + static_cast<size_t>(p)];
    })};
  }
  if (size == supercharger::kBareImageBytes)
    return {place("the Supercharger's banks 0 to 2", image, supercharger::kRamPages, computed(0))};

  // Whole pages only: 2048 bytes give 8 pages, and a remainder shorter than a page is left out.
  int pages = static_cast<int>(std::min<size_t>(size / load::kPageBytes, kMaxPages));
  std::vector<Placement> all = {place("the Cuttle Cart's placement", image, pages, computed(0))};
  if (size == 2048) all.push_back(place("the Supercharger's bank 2", image, pages, computed(2)));
  if (size == 4096)
    all.push_back(place("the Supercharger's banks 1 and 2", image, pages, computed(1)));
  return all;
}

Match matchImage(std::span<const uint8_t> image, const Load& load) {
  // Every path through placements returns at least one entry, which the dereference of min_element
  // at the end relies on.
  std::vector<Match> tried;
  for (const Placement& pl : placements(image)) {
    Match m{pl.name, 0, {}};
    for (size_t i = 0; i < pl.pages.size(); ++i) {
      // A blank page may be missing from the load without fault, and is not counted in pages.
      if (pl.blank[i]) continue;
      ++m.pages;
      int p = pl.pages[i];
      auto want = pageOf(image, p);
      bool arrived = false, intact = false, damaged = false;
      for (const Record& r : load.records) {
        if (r.pgBank != pl.pgBanks[i]) continue;
        arrived = true;
        bool same = std::equal(want.begin(), want.end(), r.data.begin());
        // Several records may carry the same page&bank byte: one intact copy settles the page,
        // whatever the others hold.
        if (same && r.ok) intact = true;
        if (!r.ok) damaged = true;
      }
      if (intact) continue;
      std::string what = !arrived  ? "did not arrive"
                         : damaged ? "arrived damaged (its checksum failed)"
                                   : "arrived with other data";
      m.faults.push_back(sformat("page %d (page&bank %02X) %s", p, pl.pgBanks[i], what.c_str()));
    }
    // Records the image has no place for, or that fill a blank page of it
    // with something else.
    for (size_t j = 0; j < load.records.size(); ++j) {
      const Record& r = load.records[j];
      auto at = std::find(pl.pgBanks.begin(), pl.pgBanks.end(), r.pgBank);
      if (at == pl.pgBanks.end()) {
        // The checksum covers the page&bank byte too, so in a damaged record that byte may itself
        // be wrong and proves no extra page.
        if (r.ok)
          m.faults.push_back(sformat("record %zu (page&bank %02X) carries a page the image lacks",
                                     j + 1, r.pgBank));
        continue;
      }
      size_t i = static_cast<size_t>(at - pl.pgBanks.begin());
      // Pages that are not blank were judged in the loop above; only intact records on blank ones
      // are left to check.
      if (!pl.blank[i] || !r.ok) continue;
      auto want = pageOf(image, pl.pages[i]);
      if (!std::equal(want.begin(), want.end(), r.data.begin()))
        m.faults.push_back(sformat(
            "record %zu (page&bank %02X) carries other data than page %d, blank in the image",
            j + 1, r.pgBank, pl.pages[i]));
    }
    tried.push_back(std::move(m));
  }
  // The first placement with the fewest faults: Cuttle Cart before Supercharger.
  return *std::min_element(tried.begin(), tried.end(), [](const Match& a, const Match& b) {
    return a.faults.size() < b.faults.size();
  });
}

bool isImageSize(size_t bytes) {
  switch (bytes) {
    case 2048:
    case 4096:
    case 8192:
    case 12288:
    case 16384:
    case 32768:
    case 65536:
      return true;
    default:
      return supercharger::isImageSize(bytes);
  }
}

std::string imageSizeProblem(size_t bytes) {
  if (bytes == 0) return "it is empty";
  if (isImageSize(bytes)) return "";
  return sformat(
      "its size, %zu bytes, is no image size (2048, 4096, 8192, 12288, 16384, 32768 or 65536 bytes "
      "for a cartridge, 6144, 8448 or 32767 for the Supercharger)",
      bytes);
}

// Records are stored in order of arrival, and entry j of both lists describes the page at j * 256.
// Records beyond the RAM's pages are dropped, damaged ones are copied as they came, and places no
// record fills stay zero.
std::vector<uint8_t> loadImage(const Load& load) {
  std::vector<uint8_t> out(supercharger::kImageBytes, 0);
  size_t n = std::min<size_t>(load.records.size(), supercharger::kRamPages);
  for (size_t j = 0; j < n; ++j) {
    const Record& r = load.records[j];
    std::copy(r.data.begin(), r.data.end(), out.begin() + static_cast<long>(j * load::kPageBytes));
    out[supercharger::kHeaderPageOffset + supercharger::headerPage::kPageBankList + j] = r.pgBank;
    out[supercharger::kHeaderPageOffset + supercharger::headerPage::kChecksumList + j] = r.checksum;
  }
  std::copy(load.header.begin(), load.header.end(),
            out.begin() + static_cast<long>(supercharger::kHeaderPageOffset));
  return out;
}
