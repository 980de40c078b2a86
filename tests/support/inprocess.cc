/*
 * Runs a conversion without starting a process, using string streams for the console and a
 * temporary change of the current directory. The directory belongs to the whole process, so
 * threads relying on it must not run alongside.
 */
#include "support/inprocess.h"

#include <unistd.h>

#include <climits>
#include <sstream>
#include <stdexcept>

#include "base/console.h"
#include "tonebin/run.h"

namespace {

// Enters a directory for the life of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) throw std::runtime_error("getcwd failed");
    previous_ = buf;
    if (::chdir(dir.c_str()) != 0) throw std::runtime_error("chdir failed: " + dir);
  }
  ~InDirectory() {
    // A destructor must not throw, and carrying on in the wrong directory would mislead later
    // tests.
    if (::chdir(previous_.c_str()) != 0) std::terminate();
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  std::string previous_;
};

}  // namespace

RunResult convertIn(const TempDir& dir, const InProcessRun& run) {
  CommandLine cl;
  cl.settings = run.settings;
  cl.names = run.names;
  std::ostringstream out, err;
  std::istringstream in(run.input);
  Console con{out, err, in, run.outIsTerminal, false, run.inIsTerminal};
  // The guard restores the directory even when runConversion throws.
  InDirectory inside(dir.path());
  int status = runConversion(cl, con);
  return {status, out.str(), err.str()};
}

Settings quietSettings(bool raw) {
  Settings s;
  s.detail = 0;
  if (raw) s.output = OutputKind::Raw;
  return s;
}
