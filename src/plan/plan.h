// The load plan: everything about one image's load, decided from its bytes
// and the run's settings before anything is written.
//
// Two devices read our loads.  The Cuttle Cart takes a whole cartridge image
// and emulates its bank-switching scheme, named by the control byte.  The
// Supercharger has 6K of RAM in three 2K banks and loads at most 24 pages;
// it takes 2K and 4K cartridge images into fixed banks, and Supercharger
// images (6144, 8448 and 32767 bytes), which hold that RAM directly, on
// either target.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "cart/hints.h"
#include "cart/identify.h"
#include "format/load_format.h"
#include "plan/settings.h"

enum class ImageKind {
  Cartridge,               // a ROM image with a bank-switching scheme
  BareSupercharger,        // 6144 bytes: the three banks, no header page
  SuperchargerWithHeader,  // 8448 or 32767 bytes, with its header page
};

struct PageToSend {
  unsigned index;  // page number in the image
  uint8_t pageBank;
  uint8_t checksum;
};

// A Supercharger image whose header page names more pages than the
// Supercharger's RAM holds: the first sent pages go.
struct PageCountCut {
  int named;
  int sent;
};

// Something the user should know about an image; the load goes as
// planned.  A record the plan makes and each shell words.
using PlanWarning = std::variant<SchemeHint, ControlRegisterHint, PageCountCut>;

struct LoadPlan {
  std::string imageName;       // as the entry holds it
  std::vector<uint8_t> image;  // the image's bytes (at most kMaxImageBytes)
  size_t imageBytes = 0;       // the file's size
  ImageKind kind = ImageKind::Cartridge;
  // Cartridge images only: the scheme and how it was found.
  std::optional<Identification> identification;
  int filePages = 0;      // pages the image holds, or its header page names
  int nonBlankPages = 0;  // what the speed bytes count
  std::vector<PageToSend> pages;
  load::HeaderBlock header;
  // What the image report calls its kind: the scheme, or "Supercharger".
  std::string typeName;
  std::vector<PlanWarning> warnings;

  int pagesSent() const { return static_cast<int>(pages.size()); }
  std::span<const uint8_t, load::kPageBytes> pageData(unsigned index) const {
    return load::pageAt(image, index);
  }
};

// Why an image cannot be planned.
struct PlanRefusal {
  enum Kind {
    SizeNotTaken,     // the target takes no image of this size: skip the entry
    SchemeDoesNotFit  // the scheme named with -b is of another size: the run ends
  } kind;
  std::string message;
};

// Whether the target takes an image of that size at all.
bool targetTakesSize(Target target, uint64_t imageBytes);
// The message of a size the target does not take.
std::string sizeRefusal(Target target, const std::string& imageName, uint64_t imageBytes);

struct PlanResult {
  std::optional<LoadPlan> plan;
  std::optional<PlanRefusal> refusal;
};

// Plans one image.  blankPagesForced is raised by a run once an MB image
// has been planned: every later image sends its blank pages too.
PlanResult planLoad(const std::string& imageName, std::vector<uint8_t> image, size_t imageBytes,
                    const Settings& settings, bool blankPagesForced);
