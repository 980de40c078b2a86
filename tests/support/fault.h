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

struct Outcome {
  int status = -1;  // exit status; 128 + signal number when killed
  std::string out;  // what reached the capture of standard output
  std::string err;
};

inline std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline int statusOf(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

inline void execProgram(const char* program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execv(program, argv.data());
  ::_exit(127);
}

inline void execTonebin(const std::vector<std::string>& args) { execProgram(TONEBIN_BINARY, args); }

// Runs program in cwd with standard input on /dev/null and both output
// streams captured in files of a scratch directory; setup runs in the
// child just before the program starts and may close or replace any of the
// three descriptors, change the umask or set limits.  runWithSetup() runs
// tonebin.
inline Outcome runProgramWithSetup(const char* program, const std::vector<std::string>& args,
                                   const std::string& cwd,
                                   const std::function<void()>& setup = {}) {
  TempDir capture;
  std::string outPath = capture / "out", errPath = capture / "err";
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    int in = ::open("/dev/null", O_RDONLY);
    int out = ::open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(err, 2);
    for (int fd : {in, out, err})
      if (fd > 2) ::close(fd);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    ::signal(SIGPIPE, SIG_DFL);
    if (setup) setup();
    execProgram(program, args);
  }
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  return {statusOf(raw), slurp(outPath), slurp(errPath)};
}

inline Outcome runWithSetup(const std::vector<std::string>& args, const std::string& cwd,
                            const std::function<void()>& setup = {}) {
  return runProgramWithSetup(TONEBIN_BINARY, args, cwd, setup);
}

// Runs tonebin with standard output on a pseudo-terminal in raw mode (no
// newline translation), standard error captured apart.  Returns false in
// skipped when no terminal can be had here.
inline Outcome runOnTerminal(const std::vector<std::string>& args, const std::string& cwd,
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
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    ::close(master);
    int in = ::open("/dev/null", O_RDONLY);
    int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || err < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(slave, 1);
    ::dup2(err, 2);
    for (int fd : {in, err, slave})
      if (fd > 2) ::close(fd);
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    execTonebin(args);
  }
  ::close(slave);
  Outcome o;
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
  int raw = 0;
  while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
  }
  o.status = statusOf(raw);
  o.err = slurp(errPath);
  return o;
}

}  // namespace fault
