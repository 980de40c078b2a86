// Running the program under conditions runProgram cannot set up: closed or
// broken standard streams, limits and masks set in the child, a terminal,
// a run left blocked so that a signal can reach it half-way.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace fault {

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Runs program in cwd with standard input on /dev/null and both output
// streams captured in files of a scratch directory; setup runs in the
// child just before the program starts and may close or replace any of the
// three descriptors, change the umask or set limits.  runWithSetup() runs
// tonebin.
inline RunResult runProgramWithSetup(const char* program, const std::vector<std::string>& args,
                                     const std::string& cwd,
                                     const std::function<void()>& setup = {}) {
  TempDir capture;
  std::string outPath = capture / "out", errPath = capture / "err";
  pid_t pid = startProgram(program, args, cwd, [&] {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (int fd : {in, out, err})
      if (fd > 2) ::close(fd);
    ::signal(SIGPIPE, SIG_DFL);
    if (setup) setup();
  });
  int status = waitForProgram(pid);
  return {status, slurp(outPath), slurp(errPath)};
}

inline RunResult runWithSetup(const std::vector<std::string>& args, const std::string& cwd,
                              const std::function<void()>& setup = {}) {
  return runProgramWithSetup(TONEBIN_BINARY, args, cwd, setup);
}

// Runs tonebin with standard output on a pseudo-terminal in raw mode (no
// newline translation), standard error captured apart.  Returns false in
// skipped when no terminal can be had here.
inline RunResult runOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
                               bool& skipped) {
  skipped = false;
  int master = ::posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
    if (master >= 0) ::close(master);
    skipped = true;
    return {};
  }
  std::string slaveName = ::ptsname(master);
  int slave = ::open(slaveName.c_str(), O_RDWR | O_NOCTTY);
  if (slave < 0) {
    ::close(master);
    skipped = true;
    return {};
  }
  termios tio{};
  if (::tcgetattr(slave, &tio) == 0) {
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
  }
  TempDir capture;
  std::string errPath = capture / "err";
  pid_t pid = startProgram(TONEBIN_BINARY, args, cwd, [&] {
    ::close(master);
    int in = ::open("/dev/null", O_RDONLY);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(slave, 1);
    ::dup2(err, 2);
    for (int fd : {in, err, slave})
      if (fd > 2) ::close(fd);
  });
  ::close(slave);
  RunResult o;
  char buf[4096];
  while (true) {
    ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) {
      o.out.append(buf, static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;  // EIO once the last writer is gone
  }
  ::close(master);
  o.status = waitForProgram(pid);
  o.err = slurp(errPath);
  return o;
}

}  // namespace fault
