// The optional libraries: tonebin and tonecheck are linked against the C and
// C++ runtimes alone.  tonebin loads an encoder or the sound server's
// client only for a run that asks for it, tonecheck loads libsndfile only
// for a file that is no WAV it reads itself, and where one is missing each
// says which package to install.  A library is hidden by a folder on
// LD_LIBRARY_PATH that holds an empty file under its name: the loader finds
// that first and fails on it, and the message gives the loader's reason.
#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/audio_tools.h"
#include "support/e2e.h"
#include "support/wav.h"

namespace {

// A struct of the file at offset, or a zeroed one past its end.
template <typename T>
T readAt(const Bytes& file, uint64_t offset) {
  T value{};
  if (offset <= file.size() && sizeof(T) <= file.size() - offset)
    std::memcpy(&value, file.data() + offset, sizeof(T));
  return value;
}

// The libraries a 64-bit ELF program names in its dynamic section
// (DT_NEEDED), as the loader reads them.
std::vector<std::string> neededLibraries(const std::string& program) {
  std::ifstream in(program, std::ios::binary);
  Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto header = readAt<Elf64_Ehdr>(file, 0);
  EXPECT_EQ(std::memcmp(header.e_ident, ELFMAG, SELFMAG), 0) << program << " is no ELF file";
  EXPECT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  std::vector<std::string> needed;
  for (unsigned i = 0; i < header.e_shnum; ++i) {
    auto section = readAt<Elf64_Shdr>(file, header.e_shoff + uint64_t{i} * header.e_shentsize);
    if (section.sh_type != SHT_DYNAMIC) continue;
    auto strings =
        readAt<Elf64_Shdr>(file, header.e_shoff + uint64_t{section.sh_link} * header.e_shentsize);
    for (uint64_t at = 0; at + sizeof(Elf64_Dyn) <= section.sh_size; at += sizeof(Elf64_Dyn)) {
      auto entry = readAt<Elf64_Dyn>(file, section.sh_offset + at);
      if (entry.d_tag == DT_NULL) break;
      if (entry.d_tag != DT_NEEDED) continue;
      uint64_t name = strings.sh_offset + entry.d_un.d_val;
      std::string text;
      while (name < file.size() && file[name] != 0) text += static_cast<char>(file[name++]);
      needed.push_back(text);
    }
  }
  return needed;
}

TEST(OptionalLibraries, programs_name_only_the_runtimes_libraries) {
  const std::set<std::string> runtime = {"libc.so.6", "libm.so.6", "libstdc++.so.6",
                                         "libgcc_s.so.1", "ld-linux-x86-64.so.2"};
  for (const char* program : {TONEBIN_BINARY, TONECHECK_BINARY}) {
    SCOPED_TRACE(program);
    std::vector<std::string> needed = neededLibraries(program);
    EXPECT_FALSE(needed.empty()) << "no dynamic section read";
    for (const std::string& library : needed) {
      // The sanitizers' runtimes, in a sanitized build.
      if (library.rfind("libasan.", 0) == 0 || library.rfind("libubsan.", 0) == 0) continue;
      EXPECT_TRUE(runtime.count(library)) << program << " is linked against " << library;
    }
  }
}

// A folder that hides every optional library (and what libsndfile itself
// loads) from the dynamic loader.
class HiddenLibraries {
 public:
  HiddenLibraries() {
    for (const char* name :
         {"libsndfile.so.1", "libmp3lame.so.0", "libpulse-simple.so.0", "libpulse.so.0"})
      dir_.write(name, {});
  }
  std::vector<std::string> env() const { return {"LD_LIBRARY_PATH=" + dir_.path()}; }
  // What a message ending "which could not be loaded: " goes on to say.
  std::string refused(const std::string& message, const char* soname) const {
    const std::string end = "loaded: ";
    size_t at = message.find(end);
    if (at == std::string::npos) return message;
    at += end.size();
    return message.substr(0, at) + dir_.path() + "/" + soname + ": file too short" +
           message.substr(at);
  }

 private:
  TempDir dir_;
};

struct MissingCase {
  const char* name;
  std::vector<std::string> args;
  const char* soname;  // the file the loader refuses
  const char* message;
};

const MissingCase kMissing[] = {
    {"flac", {"--format=flac", "game.bin"}, "libsndfile.so.1",
     "ERROR: --format=flac needs libsndfile (Debian package libsndfile1), which could not be "
     "loaded: \n"},
    {"mp3", {"--format=mp3", "-d2", "game.bin"}, "libmp3lame.so.0",
     "ERROR: --format=mp3 needs libmp3lame (Debian package libmp3lame0), which could not be "
     "loaded: \n"},
    {"play", {"--play", "game.bin"}, "libpulse.so.0",
     "ERROR: --play needs libpulse-simple (Debian package libpulse0), which could not be "
     "loaded: \n"},
    {"stdout_flac", {"--stdout", "--format=flac", "game.bin"}, "libsndfile.so.1",
     "ERROR: --format=flac needs libsndfile (Debian package libsndfile1), which could not be "
     "loaded: \n"},
};

// Before the banner, and nothing written.
TEST(OptionalLibraries, a_missing_one_ends_the_run_naming_its_package) {
  HiddenLibraries hidden;
  for (const MissingCase& c : kMissing) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    dir.write("game.bin", patternImage(4096, 3));
    Files before = snapshot(dir);
    RunResult r = runWithEnv(hidden.env(), TONEBIN_BINARY, c.args, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, hidden.refused(c.message, c.soname));
    expectKeptAndCreated(before, snapshot(dir), {}, c.name);
  }
}

// WAV and raw files, and the version, need none of them.
TEST(OptionalLibraries, wav_and_raw_runs_need_none) {
  HiddenLibraries hidden;
  TempDir plain, without;
  for (const TempDir* dir : {&plain, &without}) dir->write("game.bin", patternImage(4096, 3));
  for (std::vector<std::string> args : {std::vector<std::string>{"-k2", "game.bin"},
                                        std::vector<std::string>{"-r", "-ogame.raw", "game.bin"}}) {
    SCOPED_TRACE(args[0]);
    RunResult want = runTonebin(args, plain.path());
    RunResult got = runWithEnv(hidden.env(), TONEBIN_BINARY, args, without.path());
    EXPECT_EQ(got.status, 0) << got.err;
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
  }
  EXPECT_TRUE(sameBytes(without.read("game.wav"), plain.read("game.wav")));
  EXPECT_TRUE(sameBytes(without.read("game.raw"), plain.read("game.raw")));
  RunResult version = runWithEnv(hidden.env(), TONEBIN_BINARY, {"--version"}, without.path());
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
}

// A folder holding a 4K image, its load as WAV and as FLAC, made by tonebin
// with every library there.
void writeLoads(const TempDir& dir) {
  dir.write("game.bin", patternImage(4096, 3));
  for (std::vector<std::string> args : {std::vector<std::string>{"-d0", "-k2", "game.bin"},
                                        std::vector<std::string>{"-d0", "--format=flac", "game.bin"}}) {
    RunResult made = runTonebin(args, dir.path());
    ASSERT_EQ(made.status, 0) << made.err;
  }
}

// tonecheck reads a WAV file itself: without libsndfile the check says and
// writes exactly what it does with it.
TEST(OptionalLibraries, tonecheck_checks_a_wav_without_libsndfile) {
  HiddenLibraries hidden;
  TempDir dir;
  writeLoads(dir);
  for (std::vector<std::string> args :
       {std::vector<std::string>{"game.wav", "game.bin"},
        std::vector<std::string>{"--extract=out.bin", "game.wav"}, std::vector<std::string>{"-"}}) {
    SCOPED_TRACE(args[0]);
    // "-": the WAV on standard input, through the shell.  Each run starts
    // with no extracted image.
    auto run = [&](const std::vector<std::string>& env) {
      std::filesystem::remove(dir / "out.bin");
      if (args[0] != "-") return runWithEnv(env, TONECHECK_BINARY, args, dir.path());
      std::vector<std::string> shell = env;
      shell.insert(shell.end(), {"/bin/sh", "-c", std::string(TONECHECK_BINARY) + " - < game.wav"});
      return runProgram("/usr/bin/env", shell, dir.path());
    };
    auto extracted = [&] { return dir.exists("out.bin") ? dir.read("out.bin") : Bytes{}; };
    RunResult want = run({});
    Bytes wantImage = extracted();
    RunResult got = run(hidden.env());
    EXPECT_EQ(got.status, want.status);
    EXPECT_EQ(got.out, want.out);
    EXPECT_EQ(got.err, want.err);
    EXPECT_TRUE(sameBytes(extracted(), wantImage));
    if (args[0].rfind("--extract", 0) == 0) {
      EXPECT_FALSE(wantImage.empty()) << "nothing extracted";
    }
  }
}

struct UnreadCase {
  const char* name;
  const char* file;
  const char* message;  // what tonecheck says with libsndfile hidden
};

const UnreadCase kUnread[] = {
    {"flac", "game.flac",
     "tonecheck: game.flac: reading it needs libsndfile (Debian package libsndfile1), which "
     "could not be loaded:  (WAV files of integer or float samples are read without it)\n"},
    // A WAV of another encoding than integer or float samples.
    {"alaw_wav", "alaw.wav",
     "tonecheck: alaw.wav: reading it needs libsndfile (Debian package libsndfile1), which "
     "could not be loaded:  (WAV files of integer or float samples are read without it)\n"},
    // What is plainly no audio is said to be so, with the library or without.
    {"image", "game.bin",
     "tonecheck: game.bin: it is not audio: its 4096 bytes are the size of a cartridge or "
     "Supercharger image (for a raw load stream use --raw)\n"},
};

// Other formats need libsndfile: their check ends as unusable input,
// naming the library and its package.
TEST(OptionalLibraries, tonecheck_names_libsndfile_for_other_formats) {
  HiddenLibraries hidden;
  TempDir dir;
  writeLoads(dir);
  dir.write("alaw.wav", wav::riffFile({wav::chunk("fmt ", wav::fmtBody(6, 1, 8, 1)),
                                       wav::chunk("data", Bytes(22050, 0xD5))}));
  RunResult flac = runProgram(TONECHECK_BINARY, {"game.flac", "game.bin"}, dir.path());
  EXPECT_EQ(flac.status, 0) << "the FLAC file does not check with libsndfile: " << flac.err;
  for (const UnreadCase& c : kUnread) {
    SCOPED_TRACE(c.name);
    RunResult r = runWithEnv(hidden.env(), TONECHECK_BINARY, {c.file}, dir.path());
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, hidden.refused(c.message, "libsndfile.so.1"));
  }
}

// The libraries the dynamic loader looked for during a run, as its debug
// output (LD_DEBUG=libs, on standard error) names them.
std::set<std::string> librariesSought(const std::string& err) {
  std::set<std::string> sought;
  const std::string mark = "find library=";
  for (size_t at = err.find(mark); at != std::string::npos; at = err.find(mark, at)) {
    at += mark.size();
    sought.insert(err.substr(at, err.find_first_of(" [\n", at) - at));
  }
  return sought;
}

// A feature's library brings its own dependencies (libsndfile brings LAME
// in Debian 12, the sound server's client brings libsndfile): a run that
// asks for none loads none, and one that asks for MP3 loads LAME alone.
struct OpenCase {
  const char* name;
  std::vector<std::string> args;
  const char* opens;                        // the optional library looked for, or none
  std::vector<std::string> notOpened = {};  // with it: what must not be
  const char* program = TONEBIN_BINARY;
};

const OpenCase kOpens[] = {
    {"wav", {"-k2", "game.bin"}, nullptr},
    {"raw", {"-r", "game.bin"}, nullptr},
    {"version", {"--version"}, nullptr},
    {"help", {"--help"}, nullptr},
    {"flac", {"--format=flac", "game.bin"}, "libsndfile.so.1", {"libpulse.so.0"}},
    {"mp3", {"--format=mp3", "game.bin"}, "libmp3lame.so.0", {"libsndfile.so.1", "libpulse.so.0"}},
    // No server behind the name: the client library is loaded all the same.
    {"play", {"--play", "game.bin"}, "libpulse.so.0"},
    {"check_wav", {"game.wav", "game.bin"}, nullptr, {}, TONECHECK_BINARY},
    {"check_version", {"--version"}, nullptr, {}, TONECHECK_BINARY},
    {"check_help", {"--help"}, nullptr, {}, TONECHECK_BINARY},
    {"check_flac",
     {"game.flac", "game.bin"},
     "libsndfile.so.1",
     {"libpulse.so.0"},
     TONECHECK_BINARY},
};

TEST(OptionalLibraries, a_run_opens_only_the_one_it_asks_for) {
  const std::set<std::string> optional = {"libsndfile.so.1", "libmp3lame.so.0", "libpulse.so.0",
                                          "libpulse-simple.so.0"};
  TempDir home;
  for (const OpenCase& c : kOpens) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    writeLoads(dir);
    RunResult r = runWithEnv(
        {"LD_DEBUG=libs", "HOME=" + home.path(), "PULSE_RUNTIME_PATH=" + home / "runtime",
         "PULSE_SERVER=unix:" + dir / "no-server"},
        c.program, c.args, dir.path());
    std::set<std::string> sought = librariesSought(r.err);
    EXPECT_TRUE(sought.count("libc.so.6")) << "no loader output read: " << r.err.substr(0, 200);
    if (!c.opens) {
      for (const std::string& library : optional) EXPECT_FALSE(sought.count(library)) << library;
    } else {
      EXPECT_TRUE(sought.count(c.opens)) << c.opens;
      for (const std::string& library : c.notOpened) EXPECT_FALSE(sought.count(library)) << library;
    }
  }
}

}  // namespace
