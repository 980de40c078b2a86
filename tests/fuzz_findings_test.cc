// Inputs the fuzzers once found a fault with, kept so the fault stays gone.
#include <gtest/gtest.h>

#include <string>

#include "support/e2e.h"

namespace {

// Replays one stored recording through the tonecheck binary and looks only at how the program
// ends. The recording is held as hex text, turned back into bytes here, written once to a scratch
// directory and then read by three separate runs, each with different options. A run passes when
// its exit status lies between 0 and 2. What the program prints is not compared, so a change in
// its wording or its verdict on this input does not fail the test, while a status outside that
// range does.
Bytes fromHex(const std::string& hex) {
  Bytes b;
  // Two digits make one byte, so "1ce4" gives 0x1c and then 0xe4. Testing i + 1 against the size
  // keeps substr on full pairs: a lone last digit is dropped, and an empty string gives no bytes,
  // with no subtraction from an unsigned size that could wrap. A pair that does not start with a
  // number makes stoi throw, which fails the test instead of feeding it altered data.
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    b.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return b;
}

// A short 8-bit WAV whose tone breaks off and starts again: the search for
// the next tone once began at an edge the decoder had already let go of.
const std::string kToneSearchAfterReleasedEdge =
    "524946462205000057415645666d7420100000000100010022560000225600000100080064617461fe0400001c1ce4"
    "1c"
    "1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce4"
    "1c"
    "1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce4"
    "1c"
    "1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce4"
    "1c"
    "1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce4"
    "1c"
    "1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce4"
    "1c"
    "1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce4"
    "1c"
    "1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce4"
    "1c"
    "1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce4"
    "1c"
    "1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce4"
    "1c"
    "1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce4"
    "1c"
    "1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce4"
    "1c"
    "1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce4"
    "1c"
    "1c1ce4e41c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e51c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4"
    "e4"
    "1c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c"
    "1c"
    "1ce4e41c1c1ce4e41c1c1ce4e41c1c1ce4e41c1ce41c1ce41c1ce41c1ce41c1c1ce4e41c1c1ce4e41c1ce41c1ce41c"
    "1c"
    "1ce4e41c1ce41c1c1ce4e41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1c5b1c1c1c"
    "e4"
    "e41c1c1ce4e41c1c1ce4e41c1ce41c1ce41c1c1ce4e41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c"
    "1c"
    "e41c1c1ce4e41c1c1ce4e41c1ce41c1ce41c1ce41c1ce41c1c1ce4e41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c"
    "1c"
    "e41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c"
    "1c"
    "e41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce4e41c1c1ce4e4"
    "1c"
    "1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e4"
    "1c"
    "1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e5"
    "1c"
    "1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e4"
    "1c"
    "1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e4"
    "1c"
    "1ce41c1c1ce4e41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1c1ce4e41c1c1ce4e4"
    "1c"
    "1c1ce4e41c1c1ce4e41c1ce41c1ce41c1ce41c1ce41c1c1ce4e41c1c1ce4e41c1ce41c1ce41c1c1ce4e41c1ce41c1c"
    "1c"
    "e4e41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1c5b1c1c1ce4e41c1c1ce4e41c1c"
    "1c"
    "e4e41c1ce41c1ce41c1c1ce4e41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1c1ce4e41c1c"
    "1c"
    "e4e41c1ce41c1ce41c1ce41c1ce41c1c1ce4e41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1ce41c1c1ce4e41c1c"
    "e4"
    "1c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1c"
    "e4"
    "1c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1c"
    "e4"
    "1c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1c"
    "e4"
    "1c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1c"
    "e4"
    "1c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1ce41c1c1ce4e41c1c"
    "e4"
    "1c1c1ce4e41c1ce41c1c1ce4e4";

// The input depends on exact sample positions, since the fault lay in where the search resumed
// after the tone broke off. Shortening or tidying the hex text could leave a valid WAV that no
// longer reaches that case, and the test would still pass.
TEST(FoundByFuzzing, a_tone_search_never_starts_before_the_edges_still_held) {
  TempDir dir;
  // The name is relative and matches the one in the argument lists below; it resolves because each
  // run gets this directory as its working directory.
  dir.write("input.wav", fromHex(kToneSearchAfterReleasedEdge));
  // The element type is spelled out because a loop cannot deduce one from nested braces. The
  // temporary list lives until the loop ends, so the reference to each argument list stays valid.
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"input.wav"}, {"--channel=right", "input.wav"}, {"--raw", "input.wav"}}) {
    RunResult r = runProgram(TONECHECK_BINARY, args, dir.path());
    // Both checks are EXPECT, so a failure in one mode still lets the remaining modes run. The
    // first argument labels the failing run: the file name for the plain run, otherwise the
    // option.
    EXPECT_GE(r.status, 0) << args.front();
    // Statuses 1 and 2 pass as well as 0, because this damaged recording need not be accepted,
    // only handled to an ordinary end. The error text is added here to help explain a higher
    // status.
    EXPECT_LE(r.status, 2) << args.front() << ": " << r.err;
  }
}

}  // namespace
