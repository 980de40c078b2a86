// The system interface as each system's file implements it: one table of
// names with what each system makes of them, and the file operations the
// output and the wildcards rest on, run natively and under Windows alike.
#include "platform/system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The interface tells its own system: a backslash separates folders on Windows alone, so the
// tables below choose their column at run time, without a macro.
const bool kWindows = sys::isFolderSeparator('\\');

// Paths from and to UTF-8, the program's own names.
std::filesystem::path pathOf(const std::string& name) {
  // Only a u8string is read as UTF-8 on both systems; Windows would read a plain string in its
  // narrow code page and misname "Ärger.bin".
  return std::filesystem::path(std::u8string(name.begin(), name.end()));
}

std::string nameOf(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A scratch folder named by a relative path, which both systems read alike.
class ScratchFolder {
 public:
  // create_directory gives false for a folder that already stands, so the loop tries the next
  // number; a real failure throws and ends it. The process id keeps runs side by side apart.
  ScratchFolder() {
    std::filesystem::path base = std::filesystem::temp_directory_path();
    for (int i = 0;; ++i) {
      path_ = base / ("tonebin-system-" + std::to_string(sys::processId()) + "-" + std::to_string(i));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~ScratchFolder() {
    // With an error code remove_all reports instead of throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // The UTF-8 name of a file in the folder.
  std::string operator/(const std::string& name) const {
    return nameOf(path_) + "/" + name;
  }
  // The stream lives only for this statement, so the file is closed, and held by nobody, when
  // write returns.
  void write(const std::string& name, const std::string& text = "x") const {
    std::ofstream(pathOf(*this / name), std::ios::binary) << text;
  }
  // Gives an empty string for a file that cannot be opened, too.
  std::string read(const std::string& name) const {
    std::ifstream in(pathOf(*this / name), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  std::vector<std::string> names() const {
    std::vector<std::string> found;
    for (const auto& e : std::filesystem::directory_iterator(path_))
      found.push_back(nameOf(e.path().filename()));
    // A directory iterator promises no order; sorted names can be compared with a fixed list.
    std::sort(found.begin(), found.end());
    return found;
  }

 private:
  std::filesystem::path path_;
};

TEST(SystemNames, the_last_part_starts_after_the_systems_separators) {
  struct Case {
    std::string path;
    size_t posix, windows;
  };
  // In "C:\\GAMES.V2\\PITFALL.BIN" the last backslash stands at 11, so Windows starts the name at
  // 12, while POSIX sees one long name. "/a/b/" gives 5, its whole length: the last part is empty.
  // "1:x" has no drive, since a digit is no drive letter.
  const std::vector<Case> cases = {
      {"game.bin", 0, 0},
      {"roms/game.bin", 5, 5},
      {"roms\\game.bin", 0, 5},
      {"C:\\GAMES.V2\\PITFALL.BIN", 0, 12},
      {"C:game.bin", 0, 2},
      {"/a/b/", 5, 5},
      {"1:x", 0, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(sys::fileNameStart(c.path), kWindows ? c.windows : c.posix) << c.path;
  EXPECT_TRUE(sys::isFolderSeparator('/'));
}

TEST(SystemWildcards, match_as_the_system_matches) {
  ScratchFolder dir;
  for (const char* name : {"a.bin", "B.BIN", "Frogger [!].bin", "Ärger.bin", ".hidden.bin",
                           "c.bin.txt", "ab.bin"})
    dir.write(name);
  // Its name matches "*.bin", so only its kind can keep it out of the results.
  std::filesystem::create_directory(pathOf(dir / "folder.bin"));
  auto found = [&](const std::string& pattern) {
    std::vector<std::string> names;
    for (const std::string& path : sys::findFiles(dir / pattern))
      names.push_back(path.substr(sys::fileNameStart(path)));
    return names;
  };
  using Names = std::vector<std::string>;
  // "B.BIN" comes before "a.bin" because byte 0x42 is below 0x61, and "Ä" begins with 0xC3, after
  // every ASCII letter. "Frogger [?].bin" finds nothing on POSIX, where the set holds just a
  // question mark; on Windows the "?" stands for the "!".
  struct Case {
    std::string pattern;
    Names posix, windows;
  };
  // Byte-wise order of the UTF-8 names; no folder, no name beginning with
  // "." unless the pattern's does; brackets a set on POSIX, ordinary
  // characters on Windows; case counting on POSIX alone.
  const std::vector<Case> cases = {
      {"*.bin",
       {"Frogger [!].bin", "a.bin", "ab.bin", "Ärger.bin"},
       {"B.BIN", "Frogger [!].bin", "a.bin", "ab.bin", "Ärger.bin"}},
      {"?.bin", {"a.bin"}, {"B.BIN", "a.bin"}},
      {"*.BIN", {"B.BIN"}, {"B.BIN", "Frogger [!].bin", "a.bin", "ab.bin", "Ärger.bin"}},
      {".*", {".hidden.bin"}, {".hidden.bin"}},
      // (An unclosed set is no set to POSIX either.)
      {"Frogger [!].bin", {"Frogger [!].bin"}, {"Frogger [!].bin"}},
      {"Frogger [?].bin", {}, {"Frogger [!].bin"}},
      {"[a]b.bin", {"ab.bin"}, {}},
      {"ä*", {}, {"Ärger.bin"}},
      {"nothing*", {}, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.pattern), kWindows ? c.windows : c.posix) << c.pattern;
}

TEST(SystemFiles, two_names_of_one_file_have_one_identity) {
  ScratchFolder dir;
  dir.write("one", "1");
  dir.write("two", "22");
  std::optional<sys::FileInfo> one = sys::fileInfo(dir / "one");
  // "/" binds before "+", so this is the folder followed by "/./one": another spelling of the same
  // file.
  std::optional<sys::FileInfo> again = sys::fileInfo(dir / "." + "/one");
  std::optional<sys::FileInfo> two = sys::fileInfo(dir / "two");
  ASSERT_TRUE(one && again && two);
  EXPECT_EQ(one->id, again->id);
  EXPECT_NE(one->id, two->id);
  EXPECT_EQ(one->kind, sys::FileKind::Regular);
  EXPECT_EQ(two->size, 2u);
  std::optional<sys::FileInfo> folder = sys::fileInfo(dir / ".");
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->kind, sys::FileKind::Directory);
  EXPECT_EQ(sys::fileInfo(dir / "missing"), std::nullopt);
  // Compared with false, not merely tested: an empty optional would mean that it could not be
  // told, and fails here.
  EXPECT_EQ(sys::nameExists(dir / "missing"), false);
  std::optional<sys::FileInfo> null = sys::fileInfo(kWindows ? "NUL" : "/dev/null");
  ASSERT_TRUE(null);
  EXPECT_EQ(null->kind, sys::FileKind::Device);
}

TEST(SystemFiles, a_temporary_replaces_the_old_file_in_one_step) {
  ScratchFolder dir;
  dir.write("out.wav", "old");
  ASSERT_TRUE(sys::mayReplace(dir / "out.wav"));
  std::optional<sys::Temporary> temp = sys::createTemporary(dir / ".out.wav.", dir / "out.wav");
  ASSERT_TRUE(temp);
  // Named only where the system has no unnamed files, and then marked.
  if (!temp->path.empty()) {
    // rfind from position 0 can match only at the very start, so this asks whether the path begins
    // with the prefix and the mark.
    EXPECT_EQ(temp->path.rfind(dir / ".out.wav." + sys::kTemporaryMark, 0), 0u) << temp->path;
  }
  // Seven bytes that a text-mode write on Windows would make nine, with a "\r" put before each
  // "\n".
  const std::string text = "new\r\n\n\x1a";
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_EQ(sys::writeAll(temp->fd, bytes), 0);
  EXPECT_TRUE(sys::syncData(temp->fd));
  EXPECT_EQ(dir.read("out.wav"), "old");
  std::vector<std::string> before = {"out.wav"};
  // "." sorts before "o", so a named temporary belongs at the front of the sorted list.
  if (!temp->path.empty()) before.insert(before.begin(), temp->path.substr(sys::fileNameStart(temp->path)));
  EXPECT_EQ(dir.names(), before);
  // This closes the descriptor as well, so the temporary needs no discarding afterwards.
  ASSERT_EQ(sys::putInPlace(*temp, dir / "out.wav"), 0);
  // Bytes as written: no line ends translated, no end-of-file mark.
  EXPECT_EQ(dir.read("out.wav"), text);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"out.wav"});
}

TEST(SystemFiles, a_discarded_temporary_leaves_nothing) {
  ScratchFolder dir;
  std::optional<sys::Temporary> temp = sys::createTemporary(dir / ".new.wav.", "");
  ASSERT_TRUE(temp);
  EXPECT_EQ(sys::writeAll(temp->fd, std::vector<uint8_t>(1000, 7)), 0);
  sys::discardTemporary(*temp);
  EXPECT_EQ(dir.names(), std::vector<std::string>{});
}

TEST(SystemFiles, only_a_temporary_nobody_holds_is_removed_as_stale) {
  ScratchFolder dir;
  // The shape temporaryName() gives: the start, the mark and six letters or digits.
  const std::string left = std::string(".out.wav.") + sys::kTemporaryMark + "AbC123";
  dir.write(left);
  std::filesystem::create_directory(pathOf(dir / "folder"));
  sys::removeIfStale(dir / left);
  sys::removeIfStale(dir / "folder");
  sys::removeIfStale(dir / "missing");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"folder"});
  // A live run's temporary, where temporaries have names.
  std::optional<sys::Temporary> live = sys::createTemporary(dir / ".out.wav.", "");
  ASSERT_TRUE(live);
  if (!live->path.empty()) {
    // The descriptor in live is still open, which is what must protect the file; the two names
    // left are the folder and the temporary.
    sys::removeIfStale(live->path);
    EXPECT_EQ(dir.names().size(), 2u);
  }
  sys::discardTemporary(*live);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"folder"});
}

TEST(SystemFiles, reading_at_an_offset_leaves_the_position) {
  ScratchFolder dir;
  dir.write("in", "0123456789");
  int fd = sys::openForReading(dir / "in");
  ASSERT_GE(fd, 0);
  std::vector<uint8_t> two(2), three(3);
  ASSERT_EQ(sys::readSome(fd, two), 2);
  // Offset 6 holds "678"; the position must stay at 2, where readSome left it.
  ASSERT_TRUE(sys::readAt(fd, 6, three));
  EXPECT_EQ(std::string(three.begin(), three.end()), "678");
  EXPECT_EQ(sys::positionOf(fd), 2u);
  // Only "89" is left from offset 8, two bytes for a span of three, and a short read counts as a
  // failure.
  EXPECT_FALSE(sys::readAt(fd, 8, three));
  EXPECT_EQ(sys::closeFile(fd), 0);
  EXPECT_LT(sys::openForReading(dir / "missing"), 0);
}

TEST(SystemProcess, this_process_lives_and_an_unused_id_does_not) {
  EXPECT_FALSE(sys::processIsGone(sys::processId()));
  // Far above the ids Linux hands out; on Windows OpenProcess refuses an unknown id as an invalid
  // parameter, which processIsGone() takes to mean gone.
  EXPECT_TRUE(sys::processIsGone(999999999));
}

}  // namespace
