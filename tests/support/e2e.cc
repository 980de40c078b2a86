#include "support/e2e.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

namespace {

std::string defaultTempRoot() {
  // Output names end at the first dot of an image's path, so a scratch
  // directory whose path holds a dot would move them; use /tmp then.
  const char* base = std::getenv("TMPDIR");
  // An unset or empty TMPDIR also falls back to /tmp.
  return base && *base && std::string(base).find('.') == std::string::npos ? base : "/tmp";
}

// The folder of the Windows programs to run instead of this build's, or
// null.
const char* windowsPrograms() {
  const char* folder = std::getenv("TONEBIN_TEST_PROGRAMS");
  return folder && *folder ? folder : nullptr;
}

// The words that start program with nothing after them: program alone, or
// for this build's tonebin and tonecheck the launcher and the Windows
// program that stands in for it.
std::vector<std::string> startingWords(const std::string& program) {
  const char* folder = windowsPrograms();
  std::string standIn;
  if (folder && program == TONEBIN_BINARY) standIn = std::string(folder) + "/tonebin.exe";
#ifdef TONECHECK_BINARY
  if (folder && program == TONECHECK_BINARY) standIn = std::string(folder) + "/tonecheck.exe";
#endif
  if (standIn.empty()) return {program};
  const char* launcher = std::getenv("TONEBIN_TEST_LAUNCHER");
  std::istringstream words(launcher ? launcher : "");
  std::vector<std::string> start{std::istream_iterator<std::string>(words), {}};
  start.push_back(standIn);
  return start;
}

}  // namespace

ProgramSystem programSystem() {
  return windowsPrograms() ? ProgramSystem::Windows : ProgramSystem::Posix;
}

TempDir::TempDir() : TempDir(defaultTempRoot()) {}

TempDir::TempDir(const std::string& root) {
  std::string pattern = root + "/tonebin-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy; the name it
  // made is then read back from the buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!::mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form reports failure without throwing a filesystem error, which must not leave
  // a destructor.
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const Bytes& bytes) const {
  std::ofstream f(*this / name, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!f) throw std::runtime_error("cannot write " + name);
}

Bytes TempDir::read(const std::string& name) const {
  std::ifstream f(*this / name, std::ios::binary);
  // A file that cannot be opened reads as empty, the same as an empty file; exists() tells them
  // apart.
  if (!f) return {};
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool TempDir::exists(const std::string& name) const {
  struct stat st;
  // lstat does not follow links, so a symbolic link counts as existing even when its target is
  // gone.
  return ::lstat((*this / name).c_str(), &st) == 0;
}

std::vector<std::string> TempDir::list() const {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(path_))
    names.push_back(e.path().filename().string());
  // Directory iteration has no defined order; sorting lets tests compare the list directly.
  // Subdirectories are listed by name but not entered.
  std::sort(names.begin(), names.end());
  return names;
}

pid_t startProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& cwd, const std::function<void()>& inChild) {
  // The argument vector is made before the fork: the child only calls
  // what is safe between fork and exec.
  std::vector<std::string> words = startingWords(program);
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (inChild) inChild();
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  return pid;
}

int waitForProgram(pid_t pid, struct rusage* usage) {
  int raw = 0;
  while (::wait4(pid, &raw, 0, usage) < 0) {
    // A signal that interrupts the wait is no result, so the wait is repeated; any other error
    // gives -1.
    if (errno != EINTR) return -1;
  }
  // A child killed by SIGKILL (9) gives 137.
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

namespace {

RunResult runOnce(const std::string& program, const std::vector<std::string>& args,
                  const std::string& cwd, const std::string& input) {
  int in[2], out[2], err[2];
  if (::pipe(in) || ::pipe(out) || ::pipe(err)) throw std::runtime_error("pipe failed");
  pid_t pid = startProgram(program, args, cwd, [&] {
    ::dup2(in[0], 0);
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
  });
  ::close(in[0]);
  ::close(out[1]);
  ::close(err[1]);
  // A closed reader must not kill the test with SIGPIPE.
  ::signal(SIGPIPE, SIG_IGN);
  size_t fed = 0;
  if (input.empty()) {
    ::close(in[1]);
    in[1] = -1;
  }
  RunResult result;
  int open = 2;
  while (open > 0) {
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {in[1], POLLOUT, 0}};
    if (::poll(fds, in[1] >= 0 ? 3 : 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[65536];
      ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
      } else {
        ::close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        --open;
      }
    }
    if (in[1] >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t n = ::write(in[1], input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<size_t>(n);
      if (n <= 0 || fed == input.size()) {
        ::close(in[1]);
        in[1] = -1;
      }
    }
    if (out[0] < 0 && err[0] < 0) break;
  }
  if (in[1] >= 0) ::close(in[1]);
  result.status = waitForProgram(pid);
  return result;
}

}  // namespace

RunResult runProgram(const std::string& program, const std::vector<std::string>& args,
                     const std::string& cwd, const std::string& input) {
  RunResult result = runOnce(program, args, cwd, input);
  // Now and then, once in some thousand runs, a program started under
  // wine ends with a failure and nothing on either stream, which the same
  // run does not do again (wine's own messages are off).  Under wine such
  // a run is made once more; a run meant to end so (a declined question)
  // ends so again.
  if (windowsPrograms() && result.status != 0 && result.out.empty() && result.err.empty())
    result = runOnce(program, args, cwd, input);
  return result;
}

RunResult runTonebin(const std::vector<std::string>& args, const std::string& cwd,
                     const std::string& input) {
  return runProgram(TONEBIN_BINARY, args, cwd, input);
}

Files snapshot(const TempDir& dir) {
  Files files;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir.path())) {
    if (!e.is_regular_file()) continue;
    std::string name = std::filesystem::relative(e.path(), dir.path()).string();
    files[name] = dir.read(name);
  }
  return files;
}

std::string names(const Files& files) {
  std::string s;
  for (const auto& [name, bytes] : files) s += "[" + name + "] ";
  return s;
}

void expectKeptAndCreated(const Files& before, Files after, const std::vector<std::string>& created,
                          const std::string& what) {
  for (const auto& [name, bytes] : before) {
    // count() is tested first because after[name] would insert a missing file as an empty one.
    EXPECT_TRUE(after.count(name) && after[name] == bytes) << what << ": " << name << " changed";
    after.erase(name);
  }
  Files expected;
  // Indexing creates an entry with no bytes: only names are compared, and the map makes order and
  // duplicates in created irrelevant.
  for (const std::string& name : created) expected[name];
  EXPECT_EQ(names(after), names(expected)) << what;
}
