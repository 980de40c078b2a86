// The conversion loop: each queue entry becomes one output file, each image
// name of an entry one load inside it.
//
// Two devices read our loads.  The Cuttle Cart takes a whole cartridge image
// and emulates its bank-switching scheme, named by the control byte.  The
// Supercharger has 6K of RAM in three 2K banks and loads at most 24 pages; a
// 2K cartridge image goes into its bank 2, a 4K image into banks 1 and 2.
// Supercharger images (6144, 8448 and 32767 bytes) hold that RAM directly;
// the two larger forms carry a header page at offset 8192 with the values of
// the load header and the page&bank byte of every page.
#include "driver/driver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <new>
#include <ostream>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "audio/sink.h"
#include "audio/wav.h"
#include "cart/identify.h"
#include "cart/schemes.h"
#include "cli/names.h"
#include "cli/options.h"
#include "driver/settings.h"
#include "driver/stream.h"
#include "report/format.h"
#include "report/report.h"

namespace {

constexpr long kMaxImageBytes = 65536;
constexpr int kPageListSize = 24;  // the Supercharger's RAM holds 24 pages

// Supercharger images and the offsets of their header page.
constexpr long kScNoHeaderSize = 6144;
constexpr long kScHeaderSize = 8448;
constexpr long kScLongSize = 32767;
constexpr unsigned kScHeaderPage = 32;
constexpr int kScPageListOffset = 16;
// The reset vector at the top of the last 2K bank of a 6144-byte image.
constexpr long kScNoHeaderVectorLo = 0x17FC;
constexpr long kScNoHeaderVectorHi = 0x17FD;

// The Supercharger's control bytes for cartridge images: 0x1D, or 0x09 for
// a 2K image whose reset vector points at 0xF7FF or below.
constexpr uint8_t kScControlByte = 0x1D;
constexpr uint8_t kScLowVectorControlByte = 0x09;
constexpr uint8_t kScLowVectorLimit = 0xF7;

struct FileId {
  dev_t dev;
  ino_t ino;
  auto operator<=>(const FileId&) const = default;
};

bool fileId(const std::string& name, FileId& id) {
  struct stat st;
  if (::stat(name.c_str(), &st) != 0) return false;
  id = {st.st_dev, st.st_ino};
  return true;
}

struct Run {
  Console& con;
  parmFlags parms;
  Stream stream;

  // One output file at a time; its buffer serves every entry of the run.
  Sink wavFile;
  std::vector<uint8_t> fileBuffer = std::vector<uint8_t>(kMaxImageBytes);
  std::array<uint8_t, kPageBytes> buffer{};
  std::array<uint8_t, 256> emptyPage{};
  std::array<uint8_t, kPageListSize> pageList{};

  // The files the run's image names named at its start, and the names that
  // named no file then, so that no output file replaces an input.
  std::set<FileId> imageFiles;
  std::vector<std::string> missingImages;

  explicit Run(Console& c) : con(c) {}

  int level() const { return parms.dflag; }
};

// The state of one output file.
struct Entry {
  std::string baseFileName;
  Sink& wavFile;
  int multiLoad = 0;
};

void getPage(Run& r, unsigned page) {
  size_t offset = static_cast<size_t>(page) * kPageBytes;
  // Callers ask only for pages inside the image.
  if (offset + kPageBytes > r.fileBuffer.size())
    fatal(sformat("ERROR: page %u is outside the image\n", page));
  std::copy_n(r.fileBuffer.begin() + static_cast<long>(offset), kPageBytes, r.buffer.begin());
}

// Reads an image whole.  Returns its size in bytes; only the first 65536
// bytes are kept, and a longer file fails the size rules.
long readImage(Run& r, const std::string& name) {
  // Non-blocking, so that a FIFO among the names cannot stall the run
  // before it is refused as no ordinary file.
  int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    if (fd >= 0) ::close(fd);
    fatal(sformat("ERROR: unable to open .bin file %s\n", name.c_str()));
  }
  size_t want = static_cast<size_t>(std::min<off_t>(st.st_size, kMaxImageBytes));
  size_t got = 0;
  while (got < want) {
    ssize_t n = ::read(fd, r.fileBuffer.data() + got, want - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  if (got < want) fatal(sformat("ERROR: unable to read .bin file %s\n", name.c_str()));
  // Nothing of an earlier image may show through past the end of this one.
  std::fill(r.fileBuffer.begin() + static_cast<long>(got), r.fileBuffer.end(), 0);
  return static_cast<long>(st.st_size);
}

bool superchargerAccepts(long fsize) {
  return fsize == kScHeaderSize || fsize == kScNoHeaderSize || fsize == 2048 || fsize == 4096 ||
         fsize == kScLongSize;
}

void openOutput(Run& r, Entry& e) {
  std::string name = outputFileName(r.parms, e.baseFileName);
  FileId out;
  if (fileId(name, out)) {
    bool input = r.imageFiles.count(out) > 0;
    for (size_t i = 0; !input && i < r.missingImages.size(); ++i) {
      FileId in;
      input = fileId(r.missingImages[i], in) && in == out;
    }
    if (input)
      fatal(sformat("ERROR: output file %s would overwrite an input image\n", name.c_str()));
  }
  if (!e.wavFile.create(name)) fatal(sformat("ERROR: unable to create wavFile %s\n", name.c_str()));
  if (r.level() > 0) r.con.out << name;
}

// Converts one image into the open entry.  Returns false when the
// Supercharger target cannot take it, which ends the entry.
bool convertImage(Run& r, Entry& e, const std::string& sourceFileName) {
  parmFlags& parms = r.parms;
  Stream& s = r.stream;
  std::ostream& out = r.con.out;

  long fsize = readImage(r, sourceFileName);
  if (parms.tflag == 's' && !superchargerAccepts(fsize)) {
    out << "Invalid file size for Supercharger, skipping\n";
    return false;
  }

  if (!e.wavFile.isOpen()) openOutput(r, e);
  s.wavFile = &e.wavFile;
  if (parms.createMode == 0 && e.multiLoad == 0) writeWavHeader(e.wavFile, s.kflag + s.stereoFlag);

  uint8_t multiByte = 0;
  uint8_t controlByte = 0;
  unsigned init_bank = 0;
  if (parms.tflag == 's' && fsize == 2048) init_bank = 2;
  if (parms.tflag == 's' && fsize == 4096) init_bank = 1;

  int scflag = fsize == kScLongSize ? 1 : 0;
  bool superchargerImage = fsize == kScNoHeaderSize || fsize == kScHeaderSize || scflag;
  int bankSwitchMode = -1;
  int file_page_count = 0;
  if (superchargerImage) {
    file_page_count = kPageListSize;
    if (fsize > kScHeaderSize - 1) {
      getPage(r, kScHeaderPage);
      if (!parms.sflag) {
        parms.startLo = r.buffer[0];
        parms.startHi = r.buffer[1];
      }
      if (!parms.control) controlByte = r.buffer[2];
      file_page_count = r.buffer[3];
      scflag = 1;
      std::copy_n(r.buffer.begin() + kScPageListOffset, kPageListSize, r.pageList.begin());
      multiByte = r.buffer[5];
      if (file_page_count > kPageListSize) {
        out << sformat("Warning: header page count %d exceeds 24, sending 24 pages\n",
                       file_page_count);
        file_page_count = kPageListSize;
      }
    }
  } else {
    SizeScan scan = sizeScan(fsize, parms.bankSwitchMode);
    bankSwitchMode = scan.bankSwitchMode;
    file_page_count = scan.file_page_count;
  }

  int gamePageCount = 0;
  for (int p = 0; p < file_page_count; ++p) {
    getPage(r, static_cast<unsigned>(p));
    r.emptyPage[p] = isBlankPage(r.buffer) ? 1 : 0;
    if (!r.emptyPage[p]) ++gamePageCount;
  }
  SpeedBytes speed = speedBytes(gamePageCount);

  if (e.multiLoad == 0) writeClearingTone(s);
  writeHeaderTone(s, parms.hlength);

  if (parms.control == 0) {
    identify(std::span<const uint8_t>(r.fileBuffer.data(),
                                      static_cast<size_t>(std::min(fsize, kMaxImageBytes))),
             fsize, bankSwitchMode, parms, r.con);
  }
  if (parms.pflag) gamePageCount = file_page_count;

  // The control byte: -c for every image; a header page's own; 0x1D for the
  // headerless Supercharger image; the Supercharger's own for cartridge
  // images on that target; else the scheme's.
  if (parms.control != 0) {
    controlByte = static_cast<uint8_t>(parms.control);
  } else if (scflag) {
    // kept from the header page
  } else if (superchargerImage) {
    controlByte = kScControlByte;
  } else if (parms.tflag == 's') {
    controlByte = kScControlByte;
    if (fsize == 2048) {
      getPage(r, static_cast<unsigned>(startPageList[bankSwitchMode]));
      if (r.buffer[0xFD] <= kScLowVectorLimit) controlByte = kScLowVectorControlByte;
    }
  } else {
    controlByte = static_cast<uint8_t>(controlByteList[bankSwitchMode]);
  }

  if (!parms.sflag && !scflag) {
    if (superchargerImage) {
      parms.startLo = r.fileBuffer[kScNoHeaderVectorLo];
      parms.startHi = r.fileBuffer[kScNoHeaderVectorHi];
    } else {
      getPage(r, static_cast<unsigned>(startPageList[bankSwitchMode]));
      parms.startLo = r.buffer[0xFC];
      parms.startHi = r.buffer[0xFD];
    }
  }
  if (parms.mflag) multiByte = static_cast<uint8_t>(parms.multi);

  writeHeaderBlock(s, {parms.startLo, parms.startHi, controlByte,
                       static_cast<uint8_t>(gamePageCount), multiByte, speed});

  if (r.level() > 0) out << '\n';
  if (r.level() > 1) {
    std::string type =
        superchargerImage ? "Supercharger" : std::string(bankSwitchList[bankSwitchMode]);
    printImageReport(out, {type, fsize, parms.startHi, parms.startLo, multiByte, controlByte,
                           gamePageCount, file_page_count});
  }

  for (int page = 0; page < file_page_count; ++page) {
    if (r.emptyPage[page] && !parms.pflag) continue;
    getPage(r, static_cast<unsigned>(page));
    if (r.level() == 1 || r.level() == 2) drawMeter(out, page, gamePageCount, kMeterWidth);
    uint8_t pg_bank_byte =
        scflag ? r.pageList[page] : pgBankByte(static_cast<unsigned>(page), init_bank);
    uint8_t in_byte = pageChecksum(pg_bank_byte, r.buffer);
    if (r.level() > 2) printPageLine(out, pg_bank_byte, in_byte);
    writePageRecord(s, pg_bank_byte, in_byte, r.buffer);
  }
  return true;
}

void convertEntry(Run& r) {
  parmFlags& parms = r.parms;
  const std::string parmEntry = parms.binFileQ->fileName;
  if (r.level() > 0) r.con.out << parmEntry << " -> ";

  Entry e{baseFileName(parmEntry), r.wavFile};
  if (parms.wavFileName.empty()) parms.wavFileName = e.baseFileName + ".wav";

  std::vector<std::string> names = splitEntry(parmEntry);
  for (size_t i = 0; i < names.size(); ++i) {
    if (!convertImage(r, e, names[i])) break;
    if (i + 1 < names.size()) {
      writeInterLoadTone(r.stream);
      e.multiLoad = 1;
    } else {
      writeClosingTone(r.stream);
    }
  }

  if (e.wavFile.isOpen()) {
    if (parms.createMode == 0) patchWavSizes(e.wavFile);
    e.wavFile.close();
  }
  r.stream.wavFile = nullptr;
  parms.wavFileName.clear();
  delq(parms.binFileQ);
  if (r.level() == 1 || r.level() == 2) clearMeter(r.con.out, kMeterWidth);
}

void collectImages(Run& r) {
  for (const qnode* n = r.parms.binFileQ.get(); n; n = n->next.get()) {
    for (std::string& name : splitEntry(n->fileName)) {
      FileId id;
      if (fileId(name, id))
        r.imageFiles.insert(id);
      else
        r.missingImages.push_back(std::move(name));
    }
  }
}

int endedRun(const RunEnd& end, Console& con) {
  // What the run printed so far comes first, also when the message goes to
  // the other stream.
  con.out.flush();
  (end.toStderr ? con.err : con.out) << end.message;
  con.out.flush();
  con.err.flush();
  return end.status;
}

int convert(Run& r) {
  setUpStream(r.stream, r.parms);
  confirmOutputCount(r.parms, r.con);
  if (r.level() > 0) printBanner(r.con.out, r.parms, r.stream.zeroBitLength, r.stream.oneBitLength);
  collectImages(r);
  while (r.parms.binFileQ) convertEntry(r);
  r.con.out.flush();
  return 0;
}

// Runs body, turning the ways a run ends early into its status.  Memory
// that runs out anywhere (a wildcard matching a huge folder, say) ends the
// run like any other fatal condition.
template <typename Body>
int guarded(Console& con, Body body) {
  try {
    return body();
  } catch (const RunEnd& end) {
    return endedRun(end, con);
  } catch (const std::bad_alloc&) {
    return endedRun({1, "ERROR: out of memory\n"}, con);
  }
}

}  // namespace

int tonebinMain(int argc, const char* const argv[], Console& con) {
  return guarded(con, [&] {
    Run r(con);
    processParms(argc, argv, r.parms, con);
    return convert(r);
  });
}

int convertQueue(parmFlags& parms, Console& con) {
  return guarded(con, [&] {
    Run r(con);
    r.parms = std::move(parms);
    // The record goes back to the caller however the run ends.
    struct GiveBack {
      parmFlags& to;
      parmFlags& from;
      ~GiveBack() { to = std::move(from); }
    } giveBack{parms, r.parms};
    return convert(r);
  });
}
