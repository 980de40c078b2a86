// What the programs need of the operating system, behind one interface:
// posix.cc implements it on Linux and the other POSIX systems, windows.cc
// on Windows, and the build compiles one of them.  Nothing above this
// folder includes a system header.
//
// Names are UTF-8 on every system.  Files are the C runtime's descriptors
// (0, 1 and 2 the standard streams), always in binary mode: bytes go out
// as they are given.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace sys {

// --- Names ----------------------------------------------------------------

// Whether c separates folders in a name: "/" everywhere, and "\" on
// Windows, where a backslash can be no character of a name.
bool isFolderSeparator(char c);
// Where the last part of a name begins: after its last separator, or on
// Windows after a leading drive ("C:game.bin" is game.bin on drive C).
size_t fileNameStart(const std::string& path);
// Whether the folder of path can hold a file of its last name's length.
bool nameFits(const std::string& path);

// The ordinary files (or links to them) that a wildcard pattern matches,
// as paths built from the pattern's folders, in byte-wise order of their
// names.  POSIX: "*", "?" and "[...]" as the shell has them, case
// counting.  Windows: "*" and "?" in the last part only, brackets ordinary
// characters, case not counting, as Windows matches.  On both a name
// beginning with "." is matched only by a pattern part that does.
std::vector<std::string> findFiles(const std::string& pattern);

// --- The process ----------------------------------------------------------

// The arguments as UTF-8, the program's name first.
std::vector<std::string> commandLine(int argc, char** argv);

// Makes the standard streams and the ways a run can end safe for writing
// files: any closed stream among 0, 1 and 2 is opened on the null device,
// all three are binary, a write to a pipe whose reader left fails instead
// of ending the process, and every way of ending early that can be caught
// (signals, Ctrl-C, closing the console window) removes the named
// temporary of the output being written first.
void prepareProcess();
// Whether descriptor 1 was closed when prepareProcess() ran.
bool standardOutputWasClosed();

bool isTerminal(int fd);
long processId();
// Whether no process of that id lives (a temporary's maker, say).
bool processIsGone(long pid);

// --- Files ----------------------------------------------------------------

// What tells two files apart: device and inode on POSIX, volume serial
// number and file index on Windows.
struct FileId {
  uint64_t volume = 0;
  uint64_t index = 0;
  auto operator<=>(const FileId&) const = default;
};

enum class FileKind {
  Regular,
  Directory,
  Pipe,    // a FIFO or a socket: written where it is
  Device,  // a character or block device (/dev/null, NUL, a console): the same
};

struct FileInfo {
  FileKind kind = FileKind::Regular;
  FileId id;
  uint64_t size = 0;
};

// The file a name leads to, links followed; nothing when there is none.
std::optional<FileInfo> fileInfo(const std::string& path);
std::optional<FileInfo> openFileInfo(int fd);

// Whether anything at all stands at path, a link that leads nowhere
// included; nothing when that cannot be told (a folder that may not be
// searched).
std::optional<bool> nameExists(const std::string& path);

// The next step of a symbolic link: where it leads, as a path from the
// current folder, and whether another user planted it in a shared folder
// (a world-writable sticky one, /tmp), where it lends no trust.
struct LinkStep {
  std::optional<std::string> target;  // nothing: it cannot be read
  bool planted = false;
};
// Nothing when path is no symbolic link.
std::optional<LinkStep> linkStep(const std::string& path);

// Reading.  Descriptors are -1 when a file cannot be opened.
// nonBlocking: a FIFO among the names cannot stall the run.
int openForReading(const std::string& path, bool nonBlocking = false);
// The bytes read, 0 at the end, -1 on an error.
long readSome(int fd, std::span<uint8_t> into);
// Reads into all of it from offset, leaving the position as it was.
bool readAt(int fd, uint64_t offset, std::span<uint8_t> into);
bool seekTo(int fd, uint64_t offset);
std::optional<uint64_t> positionOf(int fd);
// 0, or the error the close reports; the descriptor is gone anyway.
int closeFile(int fd);
bool isOpen(int fd);
// A second descriptor of the same open file, or -1.
int duplicate(int fd);

// Writing.  Both give 0, or the system's error number on a failure.
int writeAll(int fd, std::span<const uint8_t> bytes);
int writeAllAt(int fd, uint64_t offset, std::span<const uint8_t> bytes);
std::string errorText(int error);
// The error number (errno's, on every system) of the last call of this
// interface that failed, read right after it: why a file could not be
// opened, made, synced or put in place.
int lastError();
// Whether the error is a pipe's reader having left.
bool isBrokenPipe(int error);

// A device or FIFO, written where it is: opened without following a link,
// and only when it is still the file that was looked at (expected).  A FIFO
// that no reader opens within a few seconds fails.
int openInPlace(const std::string& path, const FileId& expected);

// Whether this user may put a new file in the place of the existing file
// at path: it may be written, and (POSIX) in a folder whose sticky bit
// keeps files to their owners, it is the caller's or the folder's.
bool mayReplace(const std::string& path);
// Whether path is a file in a shared folder (world-writable and sticky,
// as /tmp) that belongs to neither the caller nor the folder's owner:
// one another user may have planted, which no run writes or replaces.
bool plantedInSharedFolder(const std::string& path);
// Whether a link on the way to the folder of path, at any depth, was
// planted in a shared folder by another user.
bool plantedLinkOnTheWay(const std::string& path);

// The file that a new output is written to until it is complete, beside
// the file it will replace.  Where the system can, it has no name until it
// is put in place; else it is named prefix + "tonebin-" + six characters of
// its own, and held (POSIX: locked) for its whole life, so that a later run
// tells it from one left by a run that ended outright.  A run that ends
// early removes a named one (see prepareProcess()).
struct Temporary {
  int fd = -1;
  std::string prefix;  // the folder and ".NAME." of the file it stands for
  std::string path;    // its name; empty while it has none
  int folder = -1;     // POSIX: the folder, held open, where every step is taken
};
// When replacing names an existing file, the new one takes its owner, group
// and mode where the caller may give them, and its access control list and
// extended attributes (POSIX); else the mode a new file gets.  Nothing when
// it cannot be made so.
std::optional<Temporary> createTemporary(const std::string& prefix, const std::string& replacing);
// Puts the temporary in the place of to, in one step that a power cut
// leaves done or not done, and closes it: 0, or the error number.
int putInPlace(Temporary& temporary, const std::string& to);
// Closes the temporary and removes it.
void discardTemporary(Temporary& temporary);
// A named temporary is called start (".NAME.") followed by the mark and
// letters of its own.
inline constexpr const char* kTemporaryMark = "tonebin-";
inline constexpr size_t kTemporaryLetters = 6;
std::string temporaryName(const std::string& start);
// Removes the named temporary at path if it is one a run left that ended
// without removing it: it carries the mark, belongs to this user, and no
// live run holds it.  Never another file.
void removeIfStale(const std::string& path);

// Starts the disk writing the bytes from..from+length, not waiting for it.
void startWriteback(int fd, uint64_t from, uint64_t length);
// Waits until the file's data is on the disk.
bool syncData(int fd);
// Waits until the folder's new names are on the disk.
bool syncFolder(const std::string& folder);
// Cuts an ordinary file open at fd to its first length bytes.
bool cutTo(int fd, uint64_t length);
// Whether fd writes at the end of its file whatever its position (O_APPEND).
bool appends(int fd);
// The names in a folder; empty when it cannot be read.
std::vector<std::string> folderNames(const std::string& folder);

// --- Libraries ------------------------------------------------------------

// A shared library by its file name, or null where it cannot be loaded;
// then failure holds the loader's reason when the library is there but
// would not load, and is empty when it is not installed.
void* openLibrary(const char* soname, std::string& failure);
void* libraryFunction(void* library, const char* name);
// The build that leaves the optional libraries out, by the name its
// users know it by ("Windows"); nothing for a build that loads them.
std::optional<std::string> buildWithoutLibraries();

}  // namespace sys
