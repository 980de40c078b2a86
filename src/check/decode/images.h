// Comparing what arrived with the images it was made from, and writing
// what arrived as a Supercharger load image.
//
// Where a page lands is named by its page&bank byte.  The Cuttle Cart
// takes a cartridge image page by page from bank 0 up; the Supercharger
// has three 2K banks and puts a 2K image into bank 2, a 4K image into
// banks 1 and 2.  A Supercharger image of 8448 bytes names the page&bank
// byte of each of its pages in its header page at offset 8192; one of 6144
// bytes fills banks 0 to 2 in order.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "check/decode/loads.h"

// Where the pages of an image should arrive, in one way of placing them.
struct Placement {
  std::string name;
  std::vector<int> pages;          // the image's pages, blank ones too
  std::vector<uint8_t> pageBanks;  // the page&bank byte of each
  std::vector<bool> blank;         // whether each is blank
};

// Every placement the image may have been sent with, the most common first.
std::vector<Placement> placements(std::span<const uint8_t> image);

struct Match {
  std::string placement;
  size_t pages = 0;  // non-blank pages compared
  // One line per page that did not arrive intact, and after them one per
  // record that carried what the image does not hold.
  std::vector<std::string> faults;
  size_t records = 0;  // the lines of records among the faults
};

// The placement under which the load holds the image best.  An image
// matches a load only when every non-blank page it holds arrived intact
// and the load carried no page the image lacks (a blank page of the image
// may come along, as tonebin -p sends it, but only as it is).
Match matchImage(std::span<const uint8_t> image, const Load& load);

// A load as a Supercharger load image: its records' pages at 256 * j, the
// header block as received at the start of the header page, then the
// page&bank byte and checksum of record j at 16 + j and 64 + j.  Only for
// loads of at most 24 records.
std::vector<uint8_t> loadImage(const Load& load);
