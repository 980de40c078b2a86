#include "check/images.h"

#include <algorithm>

#include "report/format.h"

namespace {

constexpr size_t kSuperchargerNoHeaderBytes = 6144;
constexpr size_t kSuperchargerLongBytes = 32767;  // read as its first 8448 bytes
constexpr int kMaxPages = 256;

std::span<const uint8_t, kPageBytes> pageOf(std::span<const uint8_t> image, int p) {
  return image.subspan(static_cast<size_t>(p) * kPageBytes).first<kPageBytes>();
}

// A placement of the image's first pageCount pages with the page&bank
// byte that pgBank gives each.
template <typename PgBank>
Placement place(std::string name, std::span<const uint8_t> image, int pageCount, PgBank pgBank) {
  Placement pl{std::move(name), {}, {}};
  for (int p = 0; p < pageCount; ++p) {
    if (isBlankPage(pageOf(image, p))) continue;
    pl.pages.push_back(p);
    pl.pgBanks.push_back(pgBank(p));
  }
  return pl;
}

}  // namespace

std::vector<Placement> placements(std::span<const uint8_t> image) {
  const size_t size = image.size();
  auto computed = [](unsigned init_bank) {
    return [init_bank](int p) { return pgBankByte(static_cast<unsigned>(p), init_bank); };
  };
  if (size == kLoadImageBytes || size == kSuperchargerLongBytes) {
    auto header = image.subspan(kHeaderPageOffset, kPageBytes);
    int count = std::min<int>(header[3], kLoadImagePages);
    return {place("the placement its header page gives", image, count,
                  [header](int p) { return header[kPgBankListOffset + static_cast<size_t>(p)]; })};
  }
  if (size == kSuperchargerNoHeaderBytes)
    return {place("the Supercharger's banks 0 to 2", image, kLoadImagePages, computed(0))};

  int pages = static_cast<int>(std::min<size_t>(size / kPageBytes, kMaxPages));
  std::vector<Placement> all = {place("the Cuttle Cart's placement", image, pages, computed(0))};
  if (size == 2048) all.push_back(place("the Supercharger's bank 2", image, pages, computed(2)));
  if (size == 4096) all.push_back(place("the Supercharger's banks 1 and 2", image, pages, computed(1)));
  return all;
}

Match matchImage(std::span<const uint8_t> image, const Load& load) {
  std::vector<Match> tried;
  for (const Placement& pl : placements(image)) {
    Match m{pl.name, pl.pages.size(), {}};
    for (size_t i = 0; i < pl.pages.size(); ++i) {
      int p = pl.pages[i];
      auto want = pageOf(image, p);
      bool arrived = false, intact = false, damaged = false;
      for (const Record& r : load.records) {
        if (r.pgBank != pl.pgBanks[i]) continue;
        arrived = true;
        bool same = std::equal(want.begin(), want.end(), r.data.begin());
        if (same && r.ok) intact = true;
        if (!r.ok) damaged = true;
      }
      if (intact) continue;
      std::string what = !arrived ? "did not arrive"
                         : damaged ? "arrived damaged (its checksum failed)"
                                   : "arrived with other data";
      m.faults.push_back(sformat("page %d (page&bank %02X) %s", p, pl.pgBanks[i], what.c_str()));
    }
    tried.push_back(std::move(m));
  }
  // The first placement with the fewest faults: Cuttle Cart before Supercharger.
  return *std::min_element(tried.begin(), tried.end(), [](const Match& a, const Match& b) {
    return a.faults.size() < b.faults.size();
  });
}

std::vector<uint8_t> loadImage(const Load& load) {
  std::vector<uint8_t> out(kLoadImageBytes, 0);
  size_t n = std::min<size_t>(load.records.size(), kLoadImagePages);
  for (size_t j = 0; j < n; ++j) {
    const Record& r = load.records[j];
    std::copy(r.data.begin(), r.data.end(), out.begin() + static_cast<long>(j * kPageBytes));
    out[kHeaderPageOffset + kPgBankListOffset + j] = r.pgBank;
    out[kHeaderPageOffset + kChecksumListOffset + j] = r.checksum;
  }
  std::copy(load.header.begin(), load.header.end(), out.begin() + static_cast<long>(kHeaderPageOffset));
  return out;
}
