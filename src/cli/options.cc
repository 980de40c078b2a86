#include "cli/options.h"

#include <ostream>

#include "cli/find.h"
#include "report/console.h"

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

// Placeholder until the option parser lands: defaults, then every argument
// queued as an input name.
int processParms(int argc, const char* const argv[], parmFlags& parms, Console& con) {
  uint8_t startHi = parms.startHi, startLo = parms.startLo;
  parms = parmFlags{};
  parms.startHi = startHi;
  parms.startLo = startLo;
  for (int i = 1; i < argc; ++i) myGlob(argv[i], parms.binFileQ, parms.binFileCount, con);
  if (parms.binFileCount == 0) {
    con.out << usageText;
    endRun(0);
  }
  return 0;
}
