// Multi-load games for players that play tracks: --split writes a file
// per load and a playlist of them, --cue a cue sheet for an audio CD.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "sinks/encoder.h"
#include "support/audio_tools.h"
#include "support/e2e.h"

namespace {

// The source holds the dash as its three UTF-8 bytes, so a title compares byte for byte with what
// the playlist, the MP3 tags and the cue sheet contain.
const char kDash[] = "\xE2\x80\x93";  // the en dash of the titles

// Gives a directory the three images the tests join. b.bin is twice the size of the others, so
// parts put in the wrong order show up as different lengths; a.bin and c.bin have the same size
// and differ only in the second argument of patternImage.
void layImages(const TempDir& dir) {
  dir.write("a.bin", patternImage(2048, 1));
  dir.write("b.bin", patternImage(4096, 2));
  dir.write("c.bin", patternImage(2048, 3));
}

std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Used to step over a WAV file's 44-byte header. The offset must not exceed the size, since
// nothing checks it before the iterator is moved.
Bytes tail(const Bytes& b, size_t from) { return Bytes(b.begin() + static_cast<long>(from), b.end()); }

// Takes its list by value, so the caller's copy keeps its order. It lets an expected listing be
// written in reading order and still match what list() returns.
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

#ifdef TONECHECK_BINARY
// Played alone, each part loads: it ends on the edge that closes its last
// bit, which a loader times from edge to edge.
TEST(Split, each_part_loads_on_its_own) {
  TempDir dir;
  layImages(dir);
  ASSERT_EQ(runTonebin({"-d0", "--split", "a.bin+b.bin+c.bin"}, dir.path()).status, 0);
  // Each string packs a part and the image it must hold: the first 7 characters are the WAV name,
  // the eighth is a space, and the image name starts at offset 8.
  for (const char* part : {"a-1.wav a.bin", "a-2.wav b.bin", "a-3.wav c.bin"}) {
    std::string wav(part, 7), image(part + 8);
    RunResult r = runProgram(TONECHECK_BINARY, {wav, image}, dir.path());
    EXPECT_EQ(r.status, 0) << part << ":\n" << r.out << r.err;
  }
}
#endif

// The parts' frames joined are the single file's; each part's header is
// the single file's but for its own sizes; the playlist lists them in
// order with their lengths and titles.
TEST(Split, wav_parts_join_to_the_single_file_and_the_playlist_lists_them) {
  // The runs get a directory each because the listing of the split one is compared in full, and
  // a.wav of the single run would be an extra file there.
  TempDir whole, split;
  layImages(whole);
  layImages(split);
  RunResult single = runTonebin({"-d0", "a.bin+b.bin+c.bin"}, whole.path());
  ASSERT_EQ(single.status, 0) << single.err;
  // Runs without -d0, unlike the single file above, because the console text is compared at the
  // end.
  RunResult r = runTonebin({"--split", "a.bin+b.bin+c.bin"}, split.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(split.list(), sorted({"a.bin", "b.bin", "c.bin", "a-1.wav", "a-2.wav", "a-3.wav",
                                  "a.m3u"}));
  Bytes wav = whole.read("a.wav"), joined;
  std::string playlist = "#EXTM3U\n";
  for (int i = 1; i <= 3; ++i) {
    std::string name = "a-" + std::to_string(i) + ".wav";
    Bytes part = split.read(name);
    // Has to stop the test: on a shorter file the subtraction below would wrap around and the
    // header reads would leave the buffer.
    ASSERT_GE(part.size(), 44u) << name;
    uint32_t data = static_cast<uint32_t>(part.size() - 44);
    // The data chunk's size stands at offset 40 and the RIFF size at offset 4. The latter counts
    // the whole file but its first 8 bytes, hence data + 44 - 8 = data + 36.
    EXPECT_EQ(le32(part, 40), data) << name;
    EXPECT_EQ(le32(part, 4), data + 36) << name;
    // Bytes 8 to 39 hold the format and must be the single file's; the range leaves out the two
    // size fields, which differ for each part.
    EXPECT_TRUE(std::equal(part.begin() + 8, part.begin() + 40, wav.begin() + 8)) << name;
    joined.insert(joined.end(), part.begin() + 44, part.end());
    // A frame is one byte here, so the bytes over 44100 are seconds, rounded up: 44100 bytes give
    // 1 and 44101 give 2.
    playlist += "#EXTINF:" + std::to_string((data + 44099) / 44100) + ",a " + kDash + " load " +
                std::to_string(i) + " of 3\n" + name + "\n";
  }
  // Equality of the joined samples shows that the cuts neither drop nor repeat a frame.
  EXPECT_TRUE(sameBytes(joined, tail(wav, 44)));
  EXPECT_EQ(text(split.read("a.m3u")), playlist);
  // The count in the first line is of entries, so one joined entry is 1 file although four are
  // written; the arrow points to the playlist instead of a WAV.
  EXPECT_EQ(r.out,
            "Converting 1 file for use with the Cuttle Cart:\n"
            "  Using 8-bit mono 44khz .wav format with a 1.00 second header tone\n"
            "  (zero bit/one bit) lengths = (6/10) implemented with square wave forms\n"
            "a.bin+b.bin+c.bin -> a.m3u\n\n\n"
            "   load 1: a.bin in a-1.wav, 0:04.1\n"
            "   load 2: b.bin in a-2.wav, 0:09.0\n"
            "   load 3: c.bin in a-3.wav, 0:06.5\n");
}

// FLAC parts decode to the single file's samples; MP3 parts carry their
// titles; both are listed by the playlist under their own names.
TEST(Split, flac_and_mp3_parts_are_files_of_their_own) {
  if (!canEncode(AudioFormat::Flac) || !canEncode(AudioFormat::Mp3))
    GTEST_SKIP() << "this build writes no FLAC or MP3";
  std::optional<std::string> ffmpeg = findTool("ffmpeg"), ffprobe = findTool("ffprobe");
  if (!ffmpeg || !ffprobe) GTEST_SKIP() << "ffmpeg and ffprobe are not installed";
  TempDir dir;
  layImages(dir);
  ASSERT_EQ(runTonebin({"-d0", "-k0", "a.bin+b.bin"}, dir.path()).status, 0);
  Bytes wav = dir.read("a.wav");
  RunResult flac = runTonebin({"-d0", "-k0", "--split", "-oa.flac", "a.bin+b.bin"}, dir.path());
  ASSERT_EQ(flac.status, 0) << flac.err;
  Bytes decoded;
  // The order of the parts matters, as their decoded samples are appended and then compared with
  // the single file as one run of bytes.
  for (const char* part : {"a-1.flac", "a-2.flac"}) {
    std::string raw = std::string(part) + ".u8";
    // The raw u8 output has no header, so it lines up with the WAV from offset 44 on.
    ASSERT_EQ(runProgram(*ffmpeg, {"-v", "error", "-i", part, "-f", "u8", raw}, dir.path()).status,
              0);
    Bytes b = dir.read(raw);
    decoded.insert(decoded.end(), b.begin(), b.end());
  }
  EXPECT_TRUE(sameBytes(decoded, tail(wav, 44)));
  // The newlines on both sides make this match a whole line of the playlist. It has to be looked
  // at before the MP3 run, which writes its own a.m3u in the same directory.
  EXPECT_NE(text(dir.read("a.m3u")).find("\na-2.flac\n"), std::string::npos);

  RunResult mp3 = runTonebin({"-d0", "--split", "--format=mp3", "a.bin+b.bin"}, dir.path());
  ASSERT_EQ(mp3.status, 0) << mp3.err;
  for (int i = 1; i <= 2; ++i) {
    std::string part = "a-" + std::to_string(i) + ".mp3";
    // These ffprobe options print the bare value, without section wrappers or key, so the output
    // is the title and a newline.
    RunResult title = runProgram(
        *ffprobe,
        {"-v", "error", "-show_entries", "format_tags=title", "-of", "default=nw=1:nk=1", part},
        dir.path());
    EXPECT_EQ(title.out, "a " + std::string(kDash) + " load " + std::to_string(i) + " of 2\n");
  }
  EXPECT_NE(text(dir.read("a.m3u")).find("\na-2.mp3\n"), std::string::npos);
}

TEST(Split, names_by_entry_and_o_option_and_what_it_refuses) {
  // The args follow -d0 and --split. An empty err means the run must succeed; otherwise it must
  // fail with exactly that text and create nothing.
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> created;
    std::string err;
  };
  // An entry with a single load keeps its plain name and gets no playlist, as c.bin gives c.wav.
  // The same image joined to itself still makes two numbered parts. Numbered names take part in
  // the check for clashes: part 1 of a.bin+b.bin and the image a-1.bin both want a-1.wav.
  const std::vector<Case> cases = {
      {{"-oNAME.wav", "a.bin+b.bin"}, {"NAME-1.wav", "NAME-2.wav", "NAME.m3u"}, ""},
      {{"a.bin+b.bin", "c.bin"}, {"a-1.wav", "a-2.wav", "a.m3u", "c.wav"}, ""},
      {{"-osub", "a.bin+b.bin", "c.bin"},
       {"sub/a-1.wav", "sub/a-2.wav", "sub/a.m3u", "sub/c.wav"},
       ""},
      {{"c.bin"}, {"c.wav"}, ""},
      {{"c.bin+c.bin"}, {"c-1.wav", "c-2.wav", "c.m3u"}, ""},
      {{"a.bin+b.bin", "a-1.bin"}, {}, "ERROR: a.bin+b.bin and a-1.bin would both write a-1.wav\n"},
      {{"-r", "a.bin+b.bin"}, {}, "ERROR: --split writes an audio file per load: no -r\n"},
      {{"--play", "a.bin+b.bin"}, {}, "ERROR: --play writes no file: no --split\n"},
      {{"--stdout", "a.bin+b.bin"}, {}, "ERROR: --split writes a file per load: not standard output\n"},
      {{"-o-", "a.bin+b.bin"}, {}, "ERROR: --split writes a file per load: not standard output\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    layImages(dir);
    // Has to exist for the clash case, so that the name clash is what gets reported and not a
    // missing image.
    dir.write("a-1.bin", patternImage(2048, 4));
    // Made before the snapshot, so the directory counts as there already and not as something the
    // run created.
    std::filesystem::create_directory(dir / "sub");
    Files before = snapshot(dir);
    std::vector<std::string> args = {"-d0", "--split"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runTonebin(args, dir.path());
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err, c.err) << what;
    expectKeptAndCreated(before, snapshot(dir), c.created, what);
  }
}

// mm:ss:ff of a frame at 44100 Hz, in CD frames of 1/75 s, rounded down.
std::string cdTime(uint64_t frame) {
  // Multiplies before dividing, or everything below a second would be lost. For example frame
  // 180810 (4.1 s) gives 13560750 / 44100 = 307 CD frames, printed as 00:04:07; 4500 is the CD
  // frames in a minute.
  uint64_t f = frame * 75 / 44100;
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(f / 4500),
                static_cast<int>(f / 75 % 60), static_cast<int>(f % 75));
  return text;
}

// The tracks start where the loads do: the second load's track at the
// frame where --split cuts its part.
TEST(Cue, tracks_start_at_the_loads_and_each_part_is_a_file) {
  TempDir parts, dir;
  layImages(parts);
  layImages(dir);
  ASSERT_EQ(runTonebin({"-d0", "-k2", "--split", "a.bin+b.bin"}, parts.path()).status, 0);
  // With -k2 a frame takes four bytes, two channels of 16 bits. The frames in the first part are
  // therefore the frame at which the second load starts in the unsplit file.
  uint64_t firstLoad = (parts.read("a-1.wav").size() - 44) / 4;
  RunResult r = runTonebin({"-d0", "-k2", "--cue=disc.cue", "a.bin+b.bin", "c.bin"}, dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "");
  std::string title = std::string("a ") + kDash + " load ";
  EXPECT_EQ(text(dir.read("disc.cue")),
            "FILE \"a.wav\" WAVE\n"
            "  TRACK 01 AUDIO\n    TITLE \"" + title + "1 of 2\"\n    INDEX 01 00:00:00\n"
            "  TRACK 02 AUDIO\n    TITLE \"" + title + "2 of 2\"\n    INDEX 01 " +
                cdTime(firstLoad) + "\n"
            "FILE \"c.wav\" WAVE\n"
            "  TRACK 03 AUDIO\n    TITLE \"c\"\n    INDEX 01 00:00:00\n");

  // Puts the sheet one level below the audio, which shows that FILE names are written relative to
  // the sheet, with ../ in front. Since each part is a file of its own, its track starts at
  // 00:00:00, while the track numbers run on across files.
  std::filesystem::create_directory(dir / "sub");
  // Two parts, their playlist, c.wav and the sheet: five files, asked for.
  r = runTonebin({"-d0", "-k2", "--split", "--cue=sub/disc.cue", "a.bin+b.bin", "c.bin"},
                 dir.path(), "y");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out + r.err, "Warning! 5 .wav files will be created, Continue? (Y/N)");
  EXPECT_EQ(text(dir.read("sub/disc.cue")),
            "FILE \"../a-1.wav\" WAVE\n"
            "  TRACK 01 AUDIO\n    TITLE \"" + title + "1 of 2\"\n    INDEX 01 00:00:00\n"
            "FILE \"../a-2.wav\" WAVE\n"
            "  TRACK 02 AUDIO\n    TITLE \"" + title + "2 of 2\"\n    INDEX 01 00:00:00\n"
            "FILE \"../c.wav\" WAVE\n"
            "  TRACK 03 AUDIO\n    TITLE \"c\"\n    INDEX 01 00:00:00\n");
}

TEST(Cue, what_a_cd_cannot_hold_is_refused_before_anything) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The first two cases show that neither the default format nor -k0 will do. The sheet is an
  // output like the others, so --cue=a.wav collides with the WAV named after a.bin.
  const std::vector<Case> cases = {
      {{"--cue=disc.cue", "c.bin"},
       "ERROR: --cue needs -k2 (16-bit stereo at 44100 Hz, what an audio CD holds)\n"},
      {{"--cue=disc.cue", "-k0", "c.bin"},
       "ERROR: --cue needs -k2 (16-bit stereo at 44100 Hz, what an audio CD holds)\n"},
      {{"--cue=disc.cue", "-k2", "-r", "c.bin"}, "ERROR: --cue lists audio tracks: no -r\n"},
      {{"--cue=disc.cue", "-k2", "--stdout", "c.bin"},
       "ERROR: --cue lists the files written: not standard output\n"},
      {{"--cue=a.wav", "-k2", "a.bin+b.bin"},
       "ERROR: a.bin+b.bin and --cue=a.wav would both write a.wav\n"},
      {{"--cue=", "-k2", "c.bin"}, "Option --cue needs a value\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    layImages(dir);
    Files before = snapshot(dir);
    std::vector<std::string> args = {"-d0"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RunResult r = runTonebin(args, dir.path());
    std::string what = testing::PrintToString(c.args);
    EXPECT_EQ(r.status, 1) << what;
    EXPECT_EQ(r.out, "") << what;
    EXPECT_EQ(r.err, c.err) << what;
    // The empty list means a refused run may leave no file behind, neither audio nor a begun
    // sheet.
    expectKeptAndCreated(before, snapshot(dir), {}, what);
  }
}

}  // namespace
