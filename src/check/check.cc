#include "check/check.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <new>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "check/images.h"
#include "check/loads.h"
#include "check/wav_reader.h"
#include "report/format.h"

const char* const tonecheckUsage =
    "usage: tonecheck [--raw] [--extract OUT] FILE [IMAGE ...]\n"
    "Decodes every load in FILE, a WAV file or with --raw a raw load stream,\n"
    "checks every checksum and, given the images the loads were made from,\n"
    "that each of their pages arrived intact.\n"
    "  --raw          FILE is a raw load stream, as tonebin -r writes it\n"
    "  --extract OUT  write what arrived as a Supercharger load image\n"
    "                 (8448 bytes a load, loads of at most 24 pages)\n"
    "Exit status: 0 every load clean, 1 a fault found, 2 unusable input.\n";

namespace {

// A multi-load byte tells at most 256 loads apart; a file of more (a raw
// stream of tiny loads, 17 bytes each) would make an extract 500 times
// its own size.
constexpr size_t kMaxExtractLoads = 256;

struct Options {
  bool raw = false;
  std::optional<std::string> extract;
  std::string file;
  std::vector<std::string> images;
};

struct Unusable {
  std::string message;
  bool showUsage = false;
};

// The largest file read: 16-bit stereo of the most frames a WAV may hold,
// and far more than any raw stream or image.
constexpr uintmax_t kMaxFileBytes = uintmax_t{256} << 20;

// The bytes of a file, or why they cannot be had; a file too large is
// refused before it is read where its size can be known.
std::vector<uint8_t> readFile(const std::string& name, const std::string& what) {
  std::error_code ec;
  auto st = std::filesystem::status(name, ec);
  if (!ec && std::filesystem::is_directory(st)) throw Unusable{"cannot read " + what + ": it is a directory"};
  const std::string tooLarge = sformat("%s: it is larger than the %ju MiB that can be checked at once",
                                       name.c_str(), kMaxFileBytes >> 20);
  uintmax_t size = 0;
  if (!ec && std::filesystem::is_regular_file(st)) {
    size = std::filesystem::file_size(name, ec);
    if (!ec && size > kMaxFileBytes) throw Unusable{tooLarge};
  }
  std::ifstream f(name, std::ios::binary);
  if (!f) throw Unusable{"cannot read " + what};
  // In blocks, so a pipe or a device that never ends stops at the limit.
  constexpr size_t kBlock = size_t{1} << 20;
  std::vector<uint8_t> bytes;
  bytes.reserve(static_cast<size_t>(ec ? 0 : size) + kBlock);
  while (f) {
    size_t have = bytes.size();
    if (have > kMaxFileBytes) throw Unusable{tooLarge};
    bytes.resize(have + kBlock);
    f.read(reinterpret_cast<char*>(bytes.data() + have), static_cast<std::streamsize>(kBlock));
    bytes.resize(have + static_cast<size_t>(f.gcount()));
  }
  if (f.bad()) throw Unusable{"cannot read " + what};
  return bytes;
}

Options parseOptions(int argc, const char* const argv[]) {
  Options o;
  std::vector<std::string> names;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (optionsEnd || a.size() < 2 || a[0] != '-') {
      names.push_back(a);
    } else if (a == "--") {
      optionsEnd = true;
    } else if (a == "--raw") {
      o.raw = true;
    } else if (a == "--extract") {
      if (i + 1 >= argc) throw Unusable{"--extract needs the name of the file to write", true};
      o.extract = argv[++i];
    } else {
      throw Unusable{"unknown option " + a, true};
    }
  }
  if (names.empty()) throw Unusable{"no file to check", true};
  o.file = names.front();
  o.images.assign(names.begin() + 1, names.end());
  return o;
}

// Where something happened: seconds into the audio, or a byte of a raw stream.
std::string at(double position, bool raw) {
  return raw ? sformat("at byte %.0f", position) : sformat("at %.3f s", position);
}

std::string plural(size_t n, const char* one, const char* many) {
  return sformat("%zu %s", n, n == 1 ? one : many);
}

// Prints one load and returns the number of faults in it.
size_t reportLoad(std::ostream& out, const Load& load, size_t number, bool raw) {
  out << sformat("load %zu %s", number, at(load.position, raw).c_str());
  if (!raw)
    out << sformat(": zero bit %.2f samples, one bit %.2f samples, bits start on a %s edge",
                   load.zeroLength, load.oneLength, load.fallingEdge ? "falling" : "rising");
  out << '\n';
  const auto& h = load.header;
  out << sformat("  start address %04X, control byte %02X, %s, multi-load byte %02X, "
                 "speed bytes %02X %02X\n",
                 load.startAddress(), h[2], plural(static_cast<size_t>(load.pageRecords), "page", "pages").c_str(),
                 h[5], h[6], h[7]);
  size_t faults = 0;
  if (!load.headerOk) {
    out << sformat("  header block checksum failed %s: the values above are not to be trusted\n",
                   at(load.position, raw).c_str());
    ++faults;
  }
  for (size_t j = 0; j < load.records.size(); j += 16) {
    out << (j == 0 ? "  page&bank:" : "            ");
    for (size_t k = j; k < load.records.size() && k < j + 16; ++k)
      out << sformat(" %02X", load.records[k].pgBank);
    out << '\n';
  }
  for (size_t j = 0; j < load.records.size(); ++j) {
    const Record& r = load.records[j];
    if (r.ok) continue;
    out << sformat("  record %zu (page&bank %02X) checksum failed %s\n", j + 1, r.pgBank,
                   at(r.position, raw).c_str());
    ++faults;
  }
  if (load.truncated) {
    out << sformat("  the file ends inside this load %s, after %zu of %d records\n",
                   at(load.endPosition, raw).c_str(), load.records.size(), load.pageRecords);
    ++faults;
  }
  return faults;
}

int check(const Options& o, Console& con) {
  std::ostream& out = con.out;
  std::vector<uint8_t> file = readFile(o.file, o.file);

  size_t faults = 0;
  std::vector<Load> loads;
  if (o.raw) {
    out << sformat("%s: raw load stream, %zu bytes\n", o.file.c_str(), file.size());
    loads = decodeRaw(file);
  } else {
    WavAudio a = readWav(file);
    std::vector<uint8_t>().swap(file);  // the samples are all that is needed now
    if (!a.unusable.empty()) throw Unusable{o.file + ": " + a.unusable};
    out << sformat("%s: %u-bit %s WAV at %u Hz, %.3f s\n", o.file.c_str(), a.bitsPerSample,
                   a.channels == 1 ? "mono" : "stereo", a.sampleRate,
                   static_cast<double>(a.samples.size()) / a.sampleRate);
    for (const std::string& p : a.problems) out << "container fault: " << p << '\n';
    faults += a.problems.size();
    loads = decodeAudio(a.samples, a.sampleRate);
  }

  if (loads.empty()) {
    out << "no load found: no header tone with a sync byte after it\n";
    ++faults;
  }
  for (size_t i = 0; i < loads.size(); ++i) faults += reportLoad(out, loads[i], i + 1, o.raw);

  for (size_t i = 0; i < o.images.size(); ++i) {
    std::vector<uint8_t> image = readFile(o.images[i], "image " + o.images[i]);
    const char* name = o.images[i].c_str();
    if (i >= loads.size()) {
      out << sformat("%s: no load arrived for it\n", name);
      ++faults;
      continue;
    }
    Match m = matchImage(image, loads[i]);
    if (m.faults.empty()) {
      out << sformat("%s: %s intact, in %s\n", name,
                     m.pages == 1 ? "its page" : sformat("all %zu pages", m.pages).c_str(),
                     m.placement.c_str());
      continue;
    }
    out << sformat("%s: %zu of %zu pages not intact in %s\n", name, m.faults.size(), m.pages,
                   m.placement.c_str());
    for (const std::string& f : m.faults) out << "  " << f << '\n';
    faults += m.faults.size();
  }

  if (o.extract) {
    std::vector<uint8_t> image;
    for (size_t i = 0; i < loads.size(); ++i) {
      if (i == kMaxExtractLoads) {
        out << sformat("load %zu and those after it not extracted: an extract holds at most %zu loads\n", i + 1,
                       kMaxExtractLoads);
        break;
      }
      if (loads[i].pageRecords > kLoadImagePages) {
        out << sformat("load %zu has %d pages, more than a Supercharger load holds: not extracted\n",
                       i + 1, loads[i].pageRecords);
        continue;
      }
      std::vector<uint8_t> one = loadImage(loads[i]);
      image.insert(image.end(), one.begin(), one.end());
    }
    if (image.empty()) {
      out << "nothing to extract\n";
    } else {
      std::ofstream f(*o.extract, std::ios::binary | std::ios::trunc);
      f.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
      f.close();
      if (!f) throw Unusable{"cannot write " + *o.extract};
      out << sformat("extracted %s to %s\n",
                     plural(image.size() / kLoadImageBytes, "load", "loads").c_str(), o.extract->c_str());
    }
  }

  if (faults == 0) {
    out << sformat("OK: %s decoded cleanly%s\n", plural(loads.size(), "load", "loads").c_str(),
                   o.images.empty() ? "" : ", images matched");
    return kCheckClean;
  }
  out << sformat("FAILED: %s\n", plural(faults, "fault", "faults").c_str());
  return kCheckFault;
}

}  // namespace

int tonecheckMain(int argc, const char* const argv[], Console& con) {
  try {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
      con.out << tonecheckUsage;
      return kCheckClean;
    }
    return check(parseOptions(argc, argv), con);
  } catch (const Unusable& u) {
    con.out.flush();
    con.err << "tonecheck: " << u.message << '\n';
    if (u.showUsage) con.err << tonecheckUsage;
    return kCheckUnusable;
  } catch (const std::bad_alloc&) {
    con.out.flush();
    con.err << "tonecheck: out of memory\n";
    return kCheckUnusable;
  }
}
