// Running the real programs in a scratch directory, for end-to-end tests.
#pragma once

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "support/bytes.h"

struct RunResult {
  int status = -1;  // exit status; 128 + signal number when killed
  std::string out;
  std::string err;
};

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  // Under root instead (its path without a dot): /dev/shm, say, where
  // syncing a file costs nothing, for tests that time something else.
  explicit TempDir(const std::string& root);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  void write(const std::string& name, const Bytes& bytes) const;
  Bytes read(const std::string& name) const;
  bool exists(const std::string& name) const;
  // Names of the entries in the directory, sorted.
  std::vector<std::string> list() const;

 private:
  std::string path_;
};

// The system the programs under test are built for.  The tests run this
// build's tonebin and tonecheck, or, when TONEBIN_TEST_PROGRAMS names the
// folder of a Windows build, its tonebin.exe and tonecheck.exe in their
// place, each started through the command in TONEBIN_TEST_LAUNCHER (words
// split at spaces: "/usr/lib/wine/wine64" on Linux).
enum class ProgramSystem { Posix, Windows };
ProgramSystem programSystem();

// The one way the tests start a program: program with args (its name not
// included) in directory cwd.  In the child, inChild sets up what the
// program starts with (its standard descriptors, limits, signals, its
// environment) just before it replaces the child; a child that cannot
// enter cwd ends with 126, one whose program cannot run with 127.
// TONEBIN_BINARY and TONECHECK_BINARY start the programs under test.
pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const std::function<void()>& inChild);
// Waits for a started program: its exit status, or 128 + the number of the
// signal that ended it.  usage, when given, receives what it used.
int waitForProgram(pid_t pid, struct rusage* usage = nullptr);

// Runs program with args (program name not included) in directory cwd,
// feeding input on standard input (closed after it), and collects both
// output streams.
RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& input = "");

// The tonebin under test.
RunResult runTonebin(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& input = "");

// Every regular file below a directory, by path relative to it.
using Files = std::map<std::string, Bytes>;
Files snapshot(const TempDir& dir);
// The names of the files, for failure messages: "[a.bin] [a.wav] ".
std::string names(const Files& files);

// Checks that every file of before is still there unchanged and that the
// run added exactly the files named in created (reported under what).
void expectKeptAndCreated(const Files& before, Files after, const std::vector<std::string>& created,
                          const std::string& what);
