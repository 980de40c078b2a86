// --play end to end: the real binary plays into a private PulseAudio server
// whose only outputs are null sinks; the sink's monitor is recorded, and
// the recording must hold the WAV file's frames exactly, after a silence
// of whatever length the recorder started early by, and decode with
// tonecheck.  The server has its own socket and runtime folder, touches no
// other server, and is stopped by its process id.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <thread>
#include <vector>

#include "sinks/sound_server.h"
#include "support/audio_tools.h"
#include "support/e2e.h"
#include "support/inprocess.h"
#include "tonebin/run.h"

namespace {

using namespace std::chrono_literals;

// A program left running in the background, with variables added to its
// environment and its output in a log file; ended by its process id.
class Background {
 public:
  Background(const std::vector<std::string>& argv, const std::vector<std::string>& env,
             const std::string& cwd, const std::string& log) {
    std::vector<std::string> args(argv.begin() + 1, argv.end());
    pid_ = startProgram(argv[0], args, cwd, [&] {
      int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = ::open("/dev/null", O_RDONLY);
      if (out < 0 || in < 0) ::_exit(126);
      ::dup2(in, 0);
      ::dup2(out, 1);
      ::dup2(out, 2);
      for (const std::string& var : env) ::putenv(const_cast<char*>(var.c_str()));
    });
  }
  ~Background() { stop(SIGTERM); }
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  // Waits for the program to end; its exit status, or 128 + the signal.
  int wait() {
    if (pid_ <= 0) return -1;
    int status = waitForProgram(pid_);
    pid_ = -1;
    return status;
  }
  void signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }

  bool running() {
    if (pid_ <= 0) return false;
    int status;
    if (::waitpid(pid_, &status, WNOHANG) == 0) return true;
    pid_ = -1;
    return false;
  }
  // Sends the signal and waits for the program to end.
  void stop(int signal) {
    if (pid_ <= 0) return;
    ::kill(pid_, signal);
    waitForProgram(pid_);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

struct Sink {
  const char* name;
  int rate;
  const char* format;  // PulseAudio's name, as the recorder takes it too
  int channels;
};

// One null sink for each of the program's sample formats, at its rate, so
// that nothing is converted on the way.
const Sink kSinks[] = {
    {"stereo16", 44100, "s16le", 2},
    {"mono44100", 44100, "u8", 1},
    {"mono22050", 22050, "u8", 1},
};

class PrivateSoundServer {
 public:
  // False, with the reason, when the server cannot be started.
  bool start(std::string& why) {
    std::optional<std::string> server = findTool("pulseaudio");
    std::optional<std::string> pactl = findTool("pactl");
    std::optional<std::string> parecord = findTool("parecord");
    if (!server || !pactl || !parecord) {
      why = "pulseaudio and pulseaudio-utils are not installed (tools/install-deps installs them)";
      return false;
    }
    pactl_ = *pactl;
    parecord_ = *parecord;
    std::ofstream conf(dir_ / "server.pa");
    conf << "load-module module-native-protocol-unix socket=" << socket() << " auth-anonymous=1\n";
    // Without norewinds=1 the monitor misses the start of the playback.
    for (const Sink& s : kSinks)
      conf << "load-module module-null-sink sink_name=" << s.name << " rate=" << s.rate
           << " format=" << s.format << " channels=" << s.channels << " norewinds=1\n";
    conf.close();
    server_.emplace(
        std::vector<std::string>{*server, "-n", "-F", dir_ / "server.pa", "--daemonize=no",
                                 "--exit-idle-time=-1", "--use-pid-file=no"},
        env(), dir_.path(), dir_ / "server.log");
    for (auto waited = 0ms; waited < 10s; waited += 50ms) {
      if (!server_->running()) break;
      if (runWithEnv(env(), pactl_, {"info"}, dir_.path()).status == 0) return true;
      std::this_thread::sleep_for(50ms);
    }
    Bytes log = dir_.read("server.log");
    why = "the sound server did not start: " + std::string(log.begin(), log.end());
    return false;
  }

  // What a client needs to find this server and no other.
  std::vector<std::string> env() const {
    return {"HOME=" + dir_.path(), "PULSE_RUNTIME_PATH=" + dir_ / "runtime",
            "PULSE_STATE_PATH=" + dir_ / "state", "PULSE_SERVER=unix:" + socket()};
  }
  const std::string& pactl() const { return pactl_; }
  // Waits up to five seconds for a client stream ("sink-inputs" for a
  // player, "source-outputs" for a recorder); false when none came.
  bool waitForStream(const char* kind, const std::string& cwd) const {
    for (auto waited = 0ms; waited < 5s; waited += 20ms) {
      RunResult r = runWithEnv(env(), pactl_, {"list", "short", kind}, cwd);
      if (r.status == 0 && !r.out.empty()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  const std::string& parecord() const { return parecord_; }

 private:
  std::string socket() const { return dir_ / "native"; }

  TempDir dir_;
  std::string pactl_, parecord_;
  std::optional<Background> server_;  // last: stopped before its folder goes
};

// Variables of this process set for the life of the object, then put back
// as they were.
class ScopedEnv {
 public:
  explicit ScopedEnv(const std::vector<std::string>& vars) {
    for (const std::string& var : vars) {
      size_t eq = var.find('=');
      std::string name = var.substr(0, eq);
      const char* old = std::getenv(name.c_str());
      saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
      ::setenv(name.c_str(), var.substr(eq + 1).c_str(), 1);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, old] : saved_) {
      if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct PlayCase {
  const char* name;
  std::vector<std::string> options;
  const Sink& sink;
  std::vector<std::string> images;  // joined with "+" into one entry
};

const PlayCase kCases[] = {
    {"stereo16_k2", {"-k2"}, kSinks[0], {"game.bin"}},
    {"mono22050_k0_sine", {"-k0", "-w1"}, kSinks[2], {"game.bin"}},
    // Two loads played one after the other (no pause without a terminal).
    {"mono44100_two_loads", {"-k1", "--invert"}, kSinks[1], {"game.bin", "next.bin"}},
};

void PrintTo(const PlayCase& c, std::ostream* os) { *os << c.name; }

class Play : public testing::TestWithParam<PlayCase> {};

TEST_P(Play, the_sink_receives_the_wav_frames_exactly) {
  if (!canPlay()) GTEST_SKIP() << "this build cannot play (libpulse was missing)";
  PrivateSoundServer server;
  std::string why;
  if (!server.start(why)) GTEST_SKIP() << why;
  const PlayCase& c = GetParam();

  TempDir dir;
  std::string entry;
  std::vector<std::string> checkArgs = {"recording.wav"};
  for (size_t i = 0; i < c.images.size(); ++i) {
    dir.write(c.images[i], patternImage(2048, static_cast<uint8_t>(i + 3)));
    entry += (i ? "+" : "") + c.images[i];
    checkArgs.push_back(c.images[i]);
  }
  // A file made for a player that inverts is checked as that player sends it.
  if (std::find(c.options.begin(), c.options.end(), "--invert") != c.options.end())
    checkArgs.insert(checkArgs.begin(), "--invert");
  std::vector<std::string> args = c.options;
  args.insert(args.end(), {"-d0", "-f4", "-h0.2"});
  std::vector<std::string> fileArgs = args;
  fileArgs.insert(fileArgs.end(), {"-oload.wav", entry});
  RunResult made = runTonebin(fileArgs, dir.path());
  ASSERT_EQ(made.status, 0) << made.err;
  Bytes frames = wavData(dir.read("load.wav"));
  ASSERT_FALSE(frames.empty());

  // The recorder first, and the playing once it records.
  Background recorder(
      {server.parecord(), std::string("--device=") + c.sink.name + ".monitor",
       std::string("--format=") + c.sink.format, "--rate=" + std::to_string(c.sink.rate),
       "--channels=" + std::to_string(c.sink.channels), "--file-format=wav", "recording.wav"},
      server.env(), dir.path(), dir / "recorder.log");
  bool recording = server.waitForStream("source-outputs", dir.path());
  ASSERT_TRUE(recording) << "the recorder did not start";

  std::vector<std::string> env = server.env();
  env.push_back(std::string("PULSE_SINK=") + c.sink.name);
  std::vector<std::string> playArgs = args;
  playArgs.insert(playArgs.end(), {"--play", entry});
  RunResult played = runWithEnv(env, TONEBIN_BINARY, playArgs, dir.path());
  EXPECT_EQ(played.status, 0) << played.err;
  EXPECT_EQ(played.out + played.err, "");
  // Played means drained by the sink; the monitor's last block is still on
  // its way to the recorder.
  std::this_thread::sleep_for(300ms);
  recorder.stop(SIGINT);
  EXPECT_FALSE(dir.exists("game.wav"));

  Bytes recorded = wavData(dir.read("recording.wav"));
  uint8_t silence = c.sink.channels == 1 ? 128 : 0;
  auto start = std::search(recorded.begin(), recorded.end(), frames.begin(),
                           frames.begin() + std::min<long>(4096, static_cast<long>(frames.size())));
  ASSERT_NE(start, recorded.end())
      << "the load's first frames are not in the recording of " << recorded.size() << " bytes";
  auto lead = static_cast<size_t>(start - recorded.begin());
  EXPECT_EQ(lead % static_cast<size_t>(c.sink.channels * (silence ? 1 : 2)), 0u);
  EXPECT_TRUE(std::all_of(recorded.begin(), start, [&](uint8_t b) { return b == silence; }))
      << "the recording does not start with silence";
  ASSERT_GE(recorded.size() - lead, frames.size()) << "the recording ends early";
  EXPECT_TRUE(std::equal(frames.begin(), frames.end(), start)) << "the frames played differ";
  EXPECT_TRUE(std::all_of(start + static_cast<long>(frames.size()), recorded.end(), [&](uint8_t b) {
    return b == silence;
  })) << "the recording does not end with silence";
#ifdef TONECHECK_BINARY
  RunResult check = runProgram(TONECHECK_BINARY, checkArgs, dir.path());
  EXPECT_EQ(check.status, 0) << check.out << check.err;
#endif
}

INSTANTIATE_TEST_SUITE_P(Formats, Play, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PlayCase>& i) { return i.param.name; });

// No server behind the socket: the run stops at once with the server
// library's reason, before the entry's line, and writes nothing.
TEST(PlayWithoutServer, ends_with_the_reason_and_writes_nothing) {
  if (!canPlay()) GTEST_SKIP() << "this build cannot play (libpulse was missing)";
  TempDir dir, home;
  dir.write("game.bin", patternImage(2048, 3));
  Files before = snapshot(dir);
  RunResult r = runWithEnv({"HOME=" + home.path(), "PULSE_RUNTIME_PATH=" + home / "runtime",
                            "PULSE_SERVER=unix:" + dir / "no-server"},
                           TONEBIN_BINARY, {"--play", "game.bin"}, dir.path());
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("ERROR: no sound output can be opened: Connection refused\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.out,
            "Converting 1 file for use with the Cuttle Cart:\n"
            "  Using 8-bit mono 44khz .wav format with a 1.00 second header tone\n"
            "  (zero bit/one bit) lengths = (6/10) implemented with square wave forms\n");
  expectKeptAndCreated(before, snapshot(dir), {}, "--play without a server");
}

// Stopped (as by Ctrl-Z) for longer than the half second the server holds,
// the player lets the server run dry and play silence into the load: the
// run says where, and fails.
TEST(PlayStopped, ends_saying_where_the_output_ran_dry) {
  if (!canPlay()) GTEST_SKIP() << "this build cannot play (libpulse was missing)";
  PrivateSoundServer server;
  std::string why;
  if (!server.start(why)) GTEST_SKIP() << why;
  TempDir dir;
  dir.write("game.bin", patternImage(4096, 3));
  std::vector<std::string> env = server.env();
  env.push_back("PULSE_SINK=mono44100");
  std::vector<std::string> argv = {TONEBIN_BINARY, "-d0",    "-k1",     "-f4",
                                   "-h0.2",        "--play", "game.bin"};
  Background player(argv, env, dir.path(), dir / "player.log");
  ASSERT_TRUE(server.waitForStream("sink-inputs", dir.path())) << "the player did not start";
  std::this_thread::sleep_for(600ms);
  player.signal(SIGSTOP);
  std::this_thread::sleep_for(2s);
  player.signal(SIGCONT);
  EXPECT_EQ(player.wait(), 1);
  Bytes log = dir.read("player.log");
  std::string said(log.begin(), log.end());
  EXPECT_TRUE(std::regex_match(
      said,
      std::regex("ERROR: the sound output ran dry at 0:0[0-9]\\.[0-9]; play the load again\n")))
      << said;
}

// The same on a terminal, where the play line shows the time and the page:
// the message starts a line of its own, not the end of the play line.
TEST(PlayStopped, on_a_terminal_the_message_has_a_line_of_its_own) {
  if (!canPlay()) GTEST_SKIP() << "this build cannot play (libpulse was missing)";
  PrivateSoundServer server;
  std::string why;
  if (!server.start(why)) GTEST_SKIP() << why;
  int terminal = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (terminal < 0 || ::grantpt(terminal) != 0 || ::unlockpt(terminal) != 0)
    GTEST_SKIP() << "no pseudo-terminal";
  std::string side = ::ptsname(terminal);
  TempDir dir;
  dir.write("game.bin", patternImage(4096, 3));
  std::vector<std::string> env = server.env();
  env.push_back("PULSE_SINK=mono44100");
  pid_t player = startProgram(
      TONEBIN_BINARY, {"-d0", "-k1", "-f4", "-h0.2", "--play", "game.bin"}, dir.path(), [&] {
        int err = ::open(side.c_str(), O_RDWR | O_NOCTTY);
        int null = ::open("/dev/null", O_RDWR);
        if (err < 0 || null < 0) ::_exit(126);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(err, 2);
        for (const std::string& var : env) ::putenv(const_cast<char*>(var.c_str()));
      });
  ASSERT_TRUE(server.waitForStream("sink-inputs", dir.path())) << "the player did not start";
  std::this_thread::sleep_for(600ms);
  ::kill(player, SIGSTOP);
  std::this_thread::sleep_for(2s);
  ::kill(player, SIGCONT);
  EXPECT_EQ(waitForProgram(player), 1);
  // The terminal may end each line with a carriage return and a line feed.
  std::string said;
  std::vector<char> chunk(4096);
  ::fcntl(terminal, F_SETFL, O_NONBLOCK);
  for (ssize_t n; (n = ::read(terminal, chunk.data(), chunk.size())) > 0;)
    said.append(chunk.data(), static_cast<size_t>(n));
  ::close(terminal);
  EXPECT_TRUE(std::regex_search(
      said, std::regex(" \\r?\\nERROR: the sound output ran dry at 0:0[0-9]\\.[0-9]; play the load "
                       "again\\r?\\n$")))
      << said;
}

// Two short loads played in this process into a private server's 44100 Hz
// mono sink, for what happens at the pause between them.
class PlayPause : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!canPlay()) GTEST_SKIP() << "this build cannot play (libpulse was missing)";
    std::string why;
    if (!server_.start(why)) GTEST_SKIP() << why;
    std::vector<std::string> env = server_.env();
    env.push_back("PULSE_SINK=mono44100");
    inProcess_.emplace(env);
    dir.write("one.bin", patternImage(2048, 3));
    dir.write("two.bin", patternImage(2048, 4));
  }

  static Settings playSettings() {
    Settings s = quietSettings(false);
    s.play = true;
    s.headerSeconds = 0.2f;
    s.speed = 4;
    return s;
  }

 private:
  PrivateSoundServer server_;
  std::optional<ScopedEnv> inProcess_;

 protected:
  TempDir dir;
};

// At the pause between two loads, the end of input (Ctrl-D) ends the run.
TEST_F(PlayPause, end_of_input_stops_before_the_next_load) {
  InProcessRun run{playSettings(), {"one.bin+two.bin"}, ""};
  run.inIsTerminal = true;
  RunResult o = convertIn(dir, run);
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err,
            "Load 1 sent. Press Enter when the game asks for the next load.\n"
            "Stopped before load 2\n");
}

// Standard input that gives one empty line after a wait, as someone who
// presses Enter when the game asks for the next load.
class EnterAfter : public std::streambuf {
 public:
  explicit EnterAfter(std::chrono::milliseconds wait) : wait_(wait) {}

 protected:
  int_type underflow() override {
    if (given_) return traits_type::eof();
    std::this_thread::sleep_for(wait_);
    given_ = true;
    setg(line_, line_, line_ + 1);
    return traits_type::to_int_type(line_[0]);
  }

 private:
  std::chrono::milliseconds wait_;
  bool given_ = false;
  char line_[1] = {'\n'};
};

// The stream runs empty at the pause on purpose: the second load plays on
// after Enter, and the run succeeds.
TEST_F(PlayPause, enter_plays_the_next_load_after_the_stream_ran_empty) {
  CommandLine cl;
  cl.settings = playSettings();
  cl.names = {dir / "one.bin" + "+" + dir / "two.bin"};
  std::ostringstream out, err;
  EnterAfter enter(1s);
  std::istream in(&enter);
  Console con{out, err, in, false, false, true};
  EXPECT_EQ(runConversion(cl, con), 0) << err.str();
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(err.str(), "Load 1 sent. Press Enter when the game asks for the next load.");
}

}  // namespace
