#include "cli/options.h"

#include <algorithm>
#include <iterator>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

#include "cart/schemes.h"
#include "cli/find.h"
#include "cli/scan.h"
#include "report/console.h"
#include "report/format.h"

const char* const versionText = "Tonebin 4.1 - August 18, 2001\n";

const char* const usageText =
    "\n"
    "Tonebin 4.1 - August 18, 2001\n"
    " Usage: tonebin [flags] singleLd.bin [multiLd1[+multiLd2...+multiLdn]] \n"
    " Flags:\n"
    "     -b<MODE> Set bankswitch mode:\n"
    "              2K,CV,4K,F8SC,F8,FE,3F,E0,FANR,FA,F6SC,F6,E7,E7NR,F4SC,F4,MB\n"
    "     -cxx     Set control byte (2 digit hex, overrides control byte\n"
    "              determined by -b)\n"
    "     -d#      Diagnostics detail level (0 - 3)\n"
    "     -f#      Speed of load (0 - 4, Default=1)\n"
    "     -h#      Set header tone length in seconds (default = 1.0)\n"
    "     -i#      Set clearing tone length in seconds (default = 0.1)\n"
    "     -k       Frequency: 0=22khz, 1(Default)=44khz, 2=16-bit stereo 44khz\n"
    "     -mxx     Set multiload byte (2 digit hex)\n"
    "     -o       Output File (Default = <singleLd.wav> or <multiLd1.wav>)\n"
    "     -p       Force \"blank pages\" to be transferred\n"
    "     -r       Create raw data file instead of a .wav file\n"
    "     -sxxxx   Set start address (4 digit hex)\n"
    "     -t<TYPE> c=Cuttle Cart (Default) or s=Supercharger\n"
    "     -v#      Set volume level of .wav file (0.10-10 Default=0.98)\n"
    "     -w#      Wave form type: 0 (Default) for square or 1 for sine\n"
    "     -0#      Length of zero bit sine wave in bytes (overrides -f)\n"
    "     -1#      Length of one bit sine wave in bytes (overrides -f)\n";

namespace {

// The longest header and clearing tones, and the shortest clearing tone,
// in seconds.  The clearing tone's lower bound is the double 0.1, which the
// float nearest 0.1 lies just above, so "-i0.1" is accepted.
constexpr double kMaxToneSeconds = 10.0;
constexpr double kMinClearingSeconds = 0.1;
// Bit lengths in samples: one sample to a whole 80-sample period.
constexpr int kMaxBitLength = 80;
constexpr int kMaxSpeed = 4;
constexpr unsigned kMinVolume = 1;
constexpr unsigned kMaxVolume = 10;

// A missing value ends the run with the option's message; a value that
// cannot be formed leaves the field alone.
void need(ScanResult r, const char* message) {
  if (r == ScanResult::missing) fatal(message);
}

// A bit length of -0 or -1: present, then 1 to 80 samples.
void readBitLength(std::string_view value, int& length, const char* missing, const char* bad) {
  need(scanDecimal(value, kAnyWidth, length), missing);
  if (length <= 0 || length > kMaxBitLength) fatal(bad);
}

// One option argument: arg holds everything after the dash.  The letter is
// arg[0] ("\0" for a lone dash), its value the rest; the length rules count
// the letter too.
void applyOption(std::string_view arg, parmFlags& parms, Console& con) {
  char letter = arg.empty() ? '\0' : arg[0];
  std::string_view value = arg.empty() ? arg : arg.substr(1);
  size_t length = arg.size();
  switch (letter) {
    case 'b':
      setBankSwitchMode(value, &parms.bankSwitchMode);
      break;
    case 'c':
      if (length != 3 || scanHex(value, 2, parms.control) == ScanResult::missing)
        fatal("Illegal control byte value!\n");
      // "%.2x" prints as the 0-flagged "%0.2x" does: the flag is ignored.
      con.out << sformat("Control byte set to %.2x\n", static_cast<unsigned>(parms.control));
      break;
    case 'd':
      need(scanDecimal(value, 1, parms.dflag), "Illegal detail level!\n");
      break;
    case 'f':
      need(scanDecimal(value, 1, parms.fflag), "Illegal .wav speed!\n");
      if (parms.fflag > kMaxSpeed) parms.fflag = kMaxSpeed;
      break;
    case 'h':
      need(scanFloat(value, parms.headerSeconds), "Illegal header length!\n");
      if (!(parms.headerSeconds > 0) || parms.headerSeconds > kMaxToneSeconds)
        fatal("Bad header length!\n");
      break;
    case 'i':
      need(scanFloat(value, parms.clearingSeconds), "Illegal clearing tone length!\n");
      if (parms.clearingSeconds > kMaxToneSeconds || !(parms.clearingSeconds > kMinClearingSeconds))
        fatal("Bad clearing tone length!\n");
      break;
    case 'k': {
      // Every -k decides both the rate and the stereo flag, so the last one
      // alone describes the samples and the WAV template that fits them.
      int rate = 0;
      need(scanDecimal(value, 1, rate), "Illegal .wav format!\n");
      parms.kflag = rate >= 2 ? 1 : rate;
      parms.stereoFlag = rate >= 2 ? 1 : 0;
      break;
    }
    case 'm': {
      int multi = static_cast<int>(parms.multi);
      if (length != 3 || scanHex(value, 2, multi) == ScanResult::missing)
        fatal("Illegal multi-byte value!\n");
      parms.multi = static_cast<unsigned>(multi);
      con.out << sformat("Multi-load byte is $%.2x\n", parms.multi);
      parms.mflag = 1;
      break;
    }
    case 'o':
      need(scanRest(value, parms.wavFileName), "Output filename required for o flag\n");
      break;
    case 'p':
      parms.pflag = 1;
      break;
    case 'r':
      parms.createMode = 1;
      break;
    case 's': {
      // Exactly four hexadecimal digits, high byte first.
      int digits[4] = {-1, -1, -1, -1};
      for (size_t i = 0; length == 5 && i < 4; ++i) digits[i] = digitValue(value[i], 16);
      if (std::find(std::begin(digits), std::end(digits), -1) != std::end(digits))
        fatal("Illegal start address!\n");
      parms.startHi = static_cast<uint8_t>(digits[0] << 4 | digits[1]);
      parms.startLo = static_cast<uint8_t>(digits[2] << 4 | digits[3]);
      parms.sflag = 1;
      break;
    }
    case 't':
      if (scanChar(value, parms.tflag) == ScanResult::missing ||
          (parms.tflag != 's' && parms.tflag != 'c'))
        fatal("Type flag 't' must be 's' for Supercharger or 'c' for Cuttle Cart\n");
      break;
    case 'v': {
      parms.vflag = 1;
      int volume = static_cast<int>(parms.volume);
      if ((length != 2 && length != 3) || scanInteger(value, 2, volume) == ScanResult::missing)
        fatal("Illegal volume value, must be 1-10\n");
      parms.volume = static_cast<unsigned>(volume);
      if (parms.volume < kMinVolume || parms.volume > kMaxVolume)
        fatal("Illegal volume value, must be 1-10\n");
      break;
    }
    case 'w':
      if (scanDecimal(value, 1, parms.wflag) == ScanResult::missing || parms.wflag > 1)
        fatal("Illegal wave form type\n");
      break;
    case '0':
      readBitLength(value, parms.zeroBitLength, "Zero-bit length must be provided for 0 flag!\n",
                    "Bad zero-bit length!\n");
      break;
    case '1':
      readBitLength(value, parms.oneBitLength, "One-bit length must be provided for 1 flag!\n",
                    "Bad one-bit length!\n");
      break;
    case '-':
      // The two long options; every other "--" argument is an unknown "-".
      if (arg == "-help") {
        con.out << usageText;
        endRun(0);
      }
      if (arg == "-version") {
        con.out << versionText;
        endRun(0);
      }
      fatal("Unknown flag -\n");
    default:
      fatal(std::string("Unknown flag ") + letter + "\n");
  }
}

// The -o name as a directory that several output files go into.
std::string directoryPrefix(const std::string& name) {
  if (name.back() == '/' || name.back() == '\\') return name;
  return name + (name.find('\\') != std::string::npos ? '\\' : '/');
}

}  // namespace

int processParms(int argc, const char* const argv[], parmFlags& parms, Console& con) {
  // Everything goes back to its default but the start address, which only
  // -s or an image sets, and the queue, which is started afresh below.
  parmFlags defaults;
  std::swap(defaults.startHi, parms.startHi);
  std::swap(defaults.startLo, parms.startLo);
  std::swap(defaults.binFileCount, parms.binFileCount);
  std::swap(defaults.binFileQ, parms.binFileQ);
  parms = std::move(defaults);

  int arg = 1;
  for (; arg < argc && argv[arg][0] == '-'; ++arg) applyOption(argv[arg] + 1, parms, con);

  parms.binFileCount = 0;
  parms.binFileQ = nullptr;
  for (; arg < argc; ++arg) myGlob(argv[arg], parms.binFileQ, parms.binFileCount, con);

  if (parms.binFileCount > 1 && !parms.wavFileName.empty())
    parms.fullPath = directoryPrefix(parms.wavFileName);

  if (parms.binFileCount == 0) {
    con.out << usageText;
    endRun(0);
  }
  return 0;
}
