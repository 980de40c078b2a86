/*
 * Turns one image's bytes and the run's settings into a LoadPlan, or into a refusal with its
 * message. planLoad() splits on the size: a Supercharger image takes its values from its header
 * page or from defaults, a cartridge image first gets a scheme, which then decides the rest. Both
 * ways meet in choosePages(), and the header block is filled in last because it holds counts that
 * only the chosen pages give. Helpers read the partly built plan, so image, imageName and
 * imageBytes must be set before any of them is called.
 */
#include "plan/plan.h"

#include <utility>
#include <variant>

#include "base/text.h"

namespace {

// The header values that do not depend on which pages are sent.
struct Decided {
  uint16_t startAddress = 0;
  uint8_t controlByte = 0;
  uint8_t multiLoadByte = 0;
};

// Low byte first: 0x00 followed by 0xF0 gives 0xF000. The image must reach at least offset + 1,
// which is not checked here.
uint16_t resetVectorAt(std::span<const uint8_t> image, size_t offset) {
  return static_cast<uint16_t>(image[offset] | image[offset + 1] << 8);
}

// The reset vector of a cartridge image: offsets 0xFC and 0xFD of its
// scheme's start page.
uint16_t cartridgeResetVector(const LoadPlan& p, SchemeId scheme) {
  return resetVectorAt(p.image, schemeOf(scheme).startPage * load::kPageBytes + 0xFC);
}

// A value from the settings wins over the header page, and the header page over the defaults.
Decided decideSupercharger(const LoadPlan& p, const Settings& s,
                           const std::optional<supercharger::HeaderPage>& header) {
  Decided d;
  if (header) {
    d.startAddress = s.startAddress.value_or(header->startAddress);
    d.controlByte = s.controlByte.value_or(header->controlByte);
    d.multiLoadByte = s.multiLoadByte.value_or(header->multiLoadByte);
    return d;
  }
  // value_or() has its argument worked out even when a start address is given, so the vector is
  // read from the image either way.
  d.startAddress = s.startAddress.value_or(resetVectorAt(p.image, supercharger::kBareResetVector));
  d.controlByte = s.controlByte.value_or(supercharger::kControlByte);
  d.multiLoadByte = s.multiLoadByte.value_or(0);
  return d;
}

// The control byte comes from the settings if given, then from the target's constants, and only
// for the Cuttle Cart from the scheme.
Decided decideCartridge(const LoadPlan& p, const Settings& s, SchemeId scheme) {
  Decided d;
  uint16_t vector = cartridgeResetVector(p, scheme);
  d.startAddress = s.startAddress.value_or(vector);
  d.multiLoadByte = s.multiLoadByte.value_or(0);
  if (s.controlByte) {
    d.controlByte = *s.controlByte;
  } else if (s.target == Target::Supercharger) {
    d.controlByte = supercharger::kControlByte;
    // The test looks at the high byte of the image's own vector, 0xF0 for 0xF000, even when the
    // settings replace the start address.
    if (p.imageBytes == supercharger::kBankImageBytes &&
        (vector >> 8) <= supercharger::kLowVectorLimit)
      d.controlByte = supercharger::kLowVectorControlByte;
  } else {
    d.controlByte = schemeOf(scheme).controlByte;
  }
  return d;
}

// The scheme a cartridge image starts from: the named one, or the first
// of its size; or why there is none.
std::variant<SchemeId, PlanRefusal> startingScheme(const LoadPlan& p, const Settings& s) {
  if (s.scheme) {
    const Scheme& named = schemeOf(*s.scheme);
    // A named scheme must match the size exactly: F8 with a 2048-byte image is refused as a 2K
    // ROM.
    if (named.imageBytes != p.imageBytes)
      return PlanRefusal{
          PlanRefusal::SchemeDoesNotFit,
          sformat("Bankswitch scheme %s is not legal for a %dK ROM\n",
                  std::string(named.name).c_str(), static_cast<int>(p.imageBytes / 1024))};
    return *s.scheme;
  }
  std::optional<SchemeId> found = defaultSchemeForSize(p.imageBytes);
  if (!found)
    return PlanRefusal{PlanRefusal::SizeNotTaken, sizeRefusal(s.target, p.imageName, p.imageBytes)};
  return *found;
}

// Identification is left out when a control byte is given: the device
// is told what to do, whatever the image is.
Identification identifyUnlessTold(const LoadPlan& p, const Settings& s, SchemeId scheme) {
  if (s.controlByte) return {scheme, s.scheme ? SchemeSource::Named : SchemeSource::ImageSize};
  return identify(p.image, scheme, s.scheme.has_value());
}

// Code that names another scheme, or touches the Supercharger's control
// register, is worth a warning: the load goes as planned.
void warnAboutCode(LoadPlan& p, const Settings& s, const Identification& id) {
  if (s.target == Target::Supercharger) {
    if (auto hint = findControlRegisterAccess(p.image)) p.warnings.push_back(*hint);
    return;
  }
  // No other scheme is suggested when the user named one or gave a control byte, or when the image
  // itself is a known one.
  bool chosen = s.scheme || s.controlByte || id.source == SchemeSource::KnownImage;
  if (chosen) return;
  if (auto hint = suggestCuttleCartScheme(p.image, id.scheme)) p.warnings.push_back(*hint);
}

// Fills p.pages in image order and counts the non-blank pages. p.filePages must be final by now. A
// blank page that is sent anyway appears in p.pages but not in nonBlankPages, so the two counts
// can differ.
void choosePages(LoadPlan& p, bool sendBlank, unsigned firstBank,
                 const std::optional<supercharger::HeaderPage>& header) {
  for (int page = 0; page < p.filePages; ++page) {
    auto data = p.pageData(static_cast<unsigned>(page));
    bool blank = load::isBlankPage(data);
    if (!blank) ++p.nonBlankPages;
    if (blank && !sendBlank) continue;
    auto index = static_cast<unsigned>(page);
    // A header page lists a bank for each page; otherwise the bank follows from the page number
    // and firstBank. The checksum covers this byte, so it has to be settled first.
    uint8_t pageBank = header ? header->pageBanks[index] : load::pageBankByte(index, firstBank);
    p.pages.push_back({index, pageBank, load::pageChecksum(pageBank, data)});
  }
}

}  // namespace

bool targetTakesSize(Target target, uint64_t fileBytes) {
  // A file larger than memory can address is no image on any system.
  if (fileBytes != static_cast<size_t>(fileBytes)) return false;
  auto imageBytes = static_cast<size_t>(fileBytes);
  // Asked before the target matters, since both targets take these images.
  if (supercharger::isImageSize(imageBytes)) return true;
  if (target == Target::Supercharger) return supercharger::takesCartridgeSize(imageBytes);
  return isCartridgeSize(imageBytes);
}

std::string sizeRefusal(Target target, const std::string& imageName, uint64_t imageBytes) {
  std::string superchargerImages = listedNumbers(supercharger::kImageSizes);
  if (target == Target::Supercharger) {
    std::vector<size_t> taken;
    for (const supercharger::CartridgePlacement& c : supercharger::kCartridgePlacements)
      taken.push_back(c.imageBytes);
    return sformat(
        "Skipping %s: %lld bytes does not fit the Supercharger (%s bytes, or a Supercharger image "
        "of %s bytes)\n",
        shownName(imageName).c_str(), static_cast<long long>(imageBytes),
        listedNumbers(taken).c_str(),
        superchargerImages.c_str());
  }
  return sformat(
      "Skipping %s: %lld bytes is not a cartridge size (%s bytes, or a Supercharger image of %s "
      "bytes)\n",
      shownName(imageName).c_str(), static_cast<long long>(imageBytes),
      listedNumbers(cartridgeSizes()).c_str(), superchargerImages.c_str());
}

PlanResult planLoad(const std::string& imageName, std::vector<uint8_t> image, size_t imageBytes,
                    const Settings& s, bool blankPagesForced) {
  LoadPlan p;
  p.imageName = imageName;
  p.image = std::move(image);
  p.imageBytes = imageBytes;
  // planEntry() has already made this check for its members, so a refusal it gets from here is
  // about the scheme.
  if (!targetTakesSize(s.target, imageBytes))
    return {{},
            PlanRefusal{PlanRefusal::SizeNotTaken, sizeRefusal(s.target, imageName, imageBytes)}};

  bool sendBlank = s.sendBlankPages || blankPagesForced;
  std::optional<supercharger::HeaderPage> header;
  Decided d;
  unsigned firstBank = 0;
  if (supercharger::isImageSize(imageBytes)) {
    p.kind = ImageKind::BareSupercharger;
    p.typeName = "Supercharger";
    p.filePages = supercharger::kRamPages;
    if (supercharger::hasHeaderPage(imageBytes)) {
      p.kind = ImageKind::SuperchargerWithHeader;
      header = supercharger::readHeaderPage(p.image);
      p.filePages = header->pageCount;
      if (p.filePages > supercharger::kRamPages) {
        // The warning is recorded before the cut, while filePages still holds the number named: 30
        // pages would be reported as 30 named and 24 sent.
        p.warnings.push_back(PageCountCut{p.filePages, supercharger::kRamPages});
        p.filePages = supercharger::kRamPages;
      }
    }
    d = decideSupercharger(p, s, header);
  } else {
    std::variant<SchemeId, PlanRefusal> start = startingScheme(p, s);
    if (auto* refusal = std::get_if<PlanRefusal>(&start)) return {{}, std::move(*refusal)};
    SchemeId scheme = std::get<SchemeId>(start);
    // The page count comes from the starting scheme; type name, control byte and start address
    // come from the identified one, which may differ.
    p.filePages = static_cast<int>(schemeOf(scheme).imageBytes / load::kPageBytes);
    Identification id = identifyUnlessTold(p, s, scheme);
    warnAboutCode(p, s, id);
    // This covers the image's own blank pages; planEntry() raises the flag for the images after
    // it.
    sendBlank = sendBlank || id.needsBlankPages;
    p.typeName = std::string(schemeOf(id.scheme).name);
    p.identification = id;
    if (s.target == Target::Supercharger)
      firstBank = supercharger::firstBankForCartridge(imageBytes);
    d = decideCartridge(p, s, id.scheme);
  }

  // Must run before the header is built, which reads pagesSent() and nonBlankPages.
  choosePages(p, sendBlank, firstBank, header);
  // The page count is one byte: a 64K image with all its 256 pages sent is written as 0.
  p.header = {d.startAddress, d.controlByte, static_cast<uint8_t>(p.pagesSent()), d.multiLoadByte,
              load::speedBytes(p.nonBlankPages)};
  return {std::move(p), std::nullopt};
}
