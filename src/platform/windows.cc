// The system interface on Windows (built with MinGW-w64).
//
// Names are UTF-8 inside the program and UTF-16 at the system: every call
// that takes a name is a wide one.  Files are the C runtime's descriptors
// over the system's handles, always in binary mode.  A file is told from
// another by its volume's serial number and its index there, and a
// temporary is put in place by MoveFileEx, written through to the disk.
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/system.h"

// The C runtime's start-up does not expand wildcards: commandLine() reads
// the arguments as typed, and findFiles() matches as Windows does.
extern "C" {
int _dowildcard = 0;
}

namespace sys {

namespace {

std::wstring widen(const std::string& text) {
  if (text.empty()) return {};
  int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(n > 0 ? n : 0), L'\0');
  if (n > 0)
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

std::string narrow(const wchar_t* wide, size_t length) {
  if (length == 0) return {};
  int n = ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), nullptr, 0, nullptr,
                                nullptr);
  std::string text(static_cast<size_t>(n > 0 ? n : 0), '\0');
  if (n > 0)
    ::WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), text.data(), n, nullptr,
                          nullptr);
  return text;
}

// The temporary to remove when the console ends the run; written by the
// main thread, read by the thread the system runs the handler on.
std::atomic<const char*> g_pendingRemoval{nullptr};
std::string g_pendingName;
bool g_standardOutputWasClosed = false;

void removeWhenEnded(const std::string& path) {
  g_pendingRemoval.store(nullptr);
  g_pendingName = path;
  if (!path.empty()) g_pendingRemoval.store(g_pendingName.c_str());
}

// Ctrl-C, Ctrl-Break, closing the console window, logging off, shutting
// down: the temporary goes (it was opened to allow that, and is gone when
// the process ends), then the run ends as it would have.
BOOL WINAPI removePendingOnConsoleEvent(DWORD) {
  if (const char* path = g_pendingRemoval.load()) ::DeleteFileW(widen(path).c_str());
  return FALSE;
}

HANDLE handleOf(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

// A device or a pipe has no index: it is no other name's file, and two
// looks at one are told apart too.
FileId unnamedId() {
  static std::atomic<uint64_t> next{0};
  return {UINT64_MAX, ++next};
}

std::optional<FileInfo> infoOfHandle(HANDLE h) {
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  DWORD type = ::GetFileType(h);
  if (type != FILE_TYPE_DISK) {
    if (type == FILE_TYPE_UNKNOWN && ::GetLastError() != NO_ERROR) return std::nullopt;
    return FileInfo{type == FILE_TYPE_PIPE ? FileKind::Pipe : FileKind::Device, unnamedId(), 0};
  }
  BY_HANDLE_FILE_INFORMATION about;
  if (!::GetFileInformationByHandle(h, &about)) return std::nullopt;
  FileInfo info;
  info.kind = (about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? FileKind::Directory
                                                                   : FileKind::Regular;
  info.id = {about.dwVolumeSerialNumber,
             (uint64_t{about.nFileIndexHigh} << 32) | about.nFileIndexLow};
  info.size = (uint64_t{about.nFileSizeHigh} << 32) | about.nFileSizeLow;
  return info;
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens a name for the given access; folders too, for what they are.
HANDLE openHandle(const std::string& path, DWORD access, DWORD disposition = OPEN_EXISTING) {
  return ::CreateFileW(widen(path).c_str(), access, kShareAll, nullptr, disposition,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

int descriptorOf(HANDLE h, int flags) {
  if (h == INVALID_HANDLE_VALUE) return -1;
  int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(h), flags | _O_BINARY);
  if (fd < 0) ::CloseHandle(h);
  return fd;
}

// Windows compares names without regard to case: both sides upper-cased
// as the system does it, a UTF-16 unit at a time.
std::wstring upper(std::wstring text) {
  if (!text.empty()) ::CharUpperBuffW(text.data(), static_cast<DWORD>(text.size()));
  return text;
}

// "*" any run of characters, "?" one; every other character itself.
bool matches(const std::wstring& pattern, const std::wstring& name) {
  size_t p = 0, n = 0, star = std::wstring::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == L'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = n;
    } else if (star != std::wstring::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

}  // namespace

int lastError() {
  switch (::GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
      return ENOENT;
    case ERROR_FILENAME_EXCED_RANGE:
      return ENAMETOOLONG;
    case ERROR_WRITE_PROTECT:
      return EROFS;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    default:
      return EIO;
  }
}

bool isFolderSeparator(char c) { return c == '/' || c == '\\'; }

size_t fileNameStart(const std::string& path) {
  size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos) return slash + 1;
  bool drive = path.size() >= 2 && path[1] == ':' &&
               ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  return drive ? 2 : 0;
}

// Windows keeps a name's last part within 255 UTF-16 units.
bool nameFits(const std::string& path) {
  if (widen(path.substr(fileNameStart(path))).size() <= 255) return true;
  ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
  return false;
}

std::vector<std::string> findFiles(const std::string& pattern) {
  size_t start = fileNameStart(pattern);
  std::string folder = pattern.substr(0, start);
  std::wstring wanted = upper(widen(pattern.substr(start)));
  bool dotted = !wanted.empty() && wanted[0] == L'.';
  std::vector<std::string> found;
  for (std::string& name : folderNames(folder.empty() ? "." : folder)) {
    if ((name[0] == '.' && !dotted) || !matches(wanted, upper(widen(name)))) continue;
    std::string path = folder + name;
    std::optional<FileInfo> info = fileInfo(path);
    if (info && info->kind == FileKind::Regular) found.push_back(std::move(path));
  }
  std::sort(found.begin(), found.end());
  return found;
}

std::vector<std::string> commandLine(int, char**) {
  std::vector<std::string> args;
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (!wide) return args;
  for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i], std::wcslen(wide[i])));
  ::LocalFree(wide);
  return args;
}

void prepareProcess() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (!isOpen(fd)) {
      if (fd == 1) g_standardOutputWasClosed = true;
      int opened = ::_wopen(L"NUL", fd == 0 ? _O_RDONLY : _O_WRONLY);
      if (opened >= 0 && opened != fd) {
        ::_dup2(opened, fd);
        ::_close(opened);
      }
    }
    ::_setmode(fd, _O_BINARY);
  }
  ::SetConsoleOutputCP(CP_UTF8);
  ::SetConsoleCtrlHandler(removePendingOnConsoleEvent, TRUE);
}

bool standardOutputWasClosed() { return g_standardOutputWasClosed; }

// A console, not the null device, which the C runtime counts as one.
bool isTerminal(int fd) {
  DWORD mode;
  return ::GetConsoleMode(handleOf(fd), &mode) != 0;
}

long processId() { return static_cast<long>(::GetCurrentProcessId()); }

bool processIsGone(long pid) {
  if (pid <= 0) return false;
  HANDLE process =
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid));
  if (!process) return ::GetLastError() == ERROR_INVALID_PARAMETER;
  DWORD code = 0;
  bool gone = ::GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
  ::CloseHandle(process);
  return gone;
}

std::optional<FileInfo> fileInfo(const std::string& path) {
  HANDLE h = openHandle(path, FILE_READ_ATTRIBUTES);
  // A console opens only for reading or writing.
  if (h == INVALID_HANDLE_VALUE) h = openHandle(path, GENERIC_WRITE);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<FileInfo> info = infoOfHandle(h);
  ::CloseHandle(h);
  return info;
}

std::optional<FileInfo> openFileInfo(int fd) { return infoOfHandle(handleOf(fd)); }

std::optional<bool> nameExists(const std::string& path) {
  if (::GetFileAttributesW(widen(path).c_str()) != INVALID_FILE_ATTRIBUTES) return true;
  DWORD error = ::GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return false;
  return std::nullopt;
}

// Links are not followed here: a name is the file or the link itself.
std::optional<LinkStep> linkStep(const std::string&) { return std::nullopt; }

int openForReading(const std::string& path, bool) {
  return descriptorOf(openHandle(path, GENERIC_READ), _O_RDONLY);
}

long readSome(int fd, std::span<uint8_t> into) {
  unsigned want = static_cast<unsigned>(std::min<size_t>(into.size(), INT_MAX));
  return ::_read(fd, into.data(), want);
}

bool readAt(int fd, uint64_t offset, std::span<uint8_t> into) {
  int64_t here = ::_lseeki64(fd, 0, SEEK_CUR);
  if (here < 0 || ::_lseeki64(fd, static_cast<int64_t>(offset), SEEK_SET) < 0) return false;
  size_t got = 0;
  while (got < into.size()) {
    long n = readSome(fd, into.subspan(got));
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  return ::_lseeki64(fd, here, SEEK_SET) >= 0 && got == into.size();
}

bool seekTo(int fd, uint64_t offset) {
  return ::_lseeki64(fd, static_cast<int64_t>(offset), SEEK_SET) >= 0;
}

std::optional<uint64_t> positionOf(int fd) {
  int64_t here = ::_lseeki64(fd, 0, SEEK_CUR);
  if (here < 0) return std::nullopt;
  return static_cast<uint64_t>(here);
}

int closeFile(int fd) { return ::_close(fd) == 0 ? 0 : errno; }

bool isOpen(int fd) { return handleOf(fd) != INVALID_HANDLE_VALUE; }

int duplicate(int fd) { return ::_dup(fd); }

// Through the handle, not the C runtime: a console or pipe that fails says
// why in the system's own error, and no byte is ever translated.
int writeAll(int fd, std::span<const uint8_t> bytes) {
  HANDLE h = handleOf(fd);
  if (h == INVALID_HANDLE_VALUE) return EBADF;
  while (!bytes.empty()) {
    DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30)), done = 0;
    if (!::WriteFile(h, bytes.data(), want, &done, nullptr)) return lastError();
    if (done == 0) return EIO;
    bytes = bytes.subspan(done);
  }
  return 0;
}

int writeAllAt(int fd, uint64_t offset, std::span<const uint8_t> bytes) {
  int64_t here = ::_lseeki64(fd, 0, SEEK_CUR);
  if (here < 0 || ::_lseeki64(fd, static_cast<int64_t>(offset), SEEK_SET) < 0) return EIO;
  int error = writeAll(fd, bytes);
  if (::_lseeki64(fd, here, SEEK_SET) < 0 && error == 0) error = EIO;
  return error;
}

std::string errorText(int error) { return std::strerror(error); }

bool isBrokenPipe(int error) { return error == EPIPE; }

// A device (NUL, CON) or a pipe; the system follows no link here, and a
// device has no identity to compare.
int openInPlace(const std::string& path, const FileId&) {
  int fd = descriptorOf(openHandle(path, GENERIC_WRITE), _O_WRONLY);
  std::optional<FileInfo> opened = fd >= 0 ? openFileInfo(fd) : std::nullopt;
  if (fd >= 0 && (!opened || opened->kind == FileKind::Regular ||
                  opened->kind == FileKind::Directory)) {
    ::_close(fd);
    return -1;
  }
  return fd;
}

// Replacing takes the right to delete the old file, which a read-only
// file, a file another program holds open without sharing that right, or
// a folder this user may not change refuse.
bool mayReplace(const std::string& path) {
  DWORD attributes = ::GetFileAttributesW(widen(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (attributes & FILE_ATTRIBUTE_READONLY) {
    ::SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  HANDLE h = openHandle(path, DELETE);
  if (h == INVALID_HANDLE_VALUE) return false;
  ::CloseHandle(h);
  return true;
}

// Windows has no folder that all users write and each keeps to his own.
bool plantedInSharedFolder(const std::string&) { return false; }

bool plantedLinkOnTheWay(const std::string&) { return false; }

// Named, and open for the whole of its life without sharing the right to
// write it: a later run tells a live one from one left behind by that.
// Deleting is shared, so that Ctrl-C removes it at once.
std::optional<Temporary> createTemporary(const std::string& prefix, const std::string&) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Temporary temp;
    temp.prefix = prefix;
    temp.path = temporaryName(prefix);
    HANDLE h = ::CreateFileW(widen(temp.path).c_str(), GENERIC_READ | GENERIC_WRITE,
                             FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
      if (::GetLastError() == ERROR_FILE_EXISTS) continue;
      return std::nullopt;
    }
    temp.fd = descriptorOf(h, _O_RDWR);
    if (temp.fd < 0) {
      ::DeleteFileW(widen(temp.path).c_str());
      return std::nullopt;
    }
    removeWhenEnded(temp.path);
    return temp;
  }
  return std::nullopt;
}

// Written through: the move is on the disk when it returns, so the folder
// needs no sync of its own.  Windows moves only a closed file.
int putInPlace(Temporary& temp, const std::string& to) {
  int error = closeFile(temp.fd);
  temp.fd = -1;
  if (error == 0 && !::MoveFileExW(widen(temp.path).c_str(), widen(to).c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    error = lastError();
  if (error != 0) ::DeleteFileW(widen(temp.path).c_str());
  removeWhenEnded("");
  temp.path.clear();
  return error;
}

void discardTemporary(Temporary& temp) {
  if (temp.fd >= 0) ::_close(temp.fd);
  temp.fd = -1;
  if (!temp.path.empty()) ::DeleteFileW(widen(temp.path).c_str());
  removeWhenEnded("");
  temp.path.clear();
}

// Only a file nobody holds open opens without sharing.
void removeIfStale(const std::string& path) {
  std::wstring wide = widen(path);
  HANDLE h = ::CreateFileW(wide.c_str(), DELETE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  BY_HANDLE_FILE_INFORMATION about;
  bool ordinary = ::GetFileInformationByHandle(h, &about) &&
                  !(about.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
  FILE_DISPOSITION_INFO gone{TRUE};
  if (ordinary) ::SetFileInformationByHandle(h, FileDispositionInfo, &gone, sizeof gone);
  ::CloseHandle(h);
}

// The system writes behind on its own; the sync before the move waits.
void startWriteback(int, uint64_t, uint64_t) {}

bool syncData(int fd) { return ::FlushFileBuffers(handleOf(fd)) != 0; }

bool syncFolder(const std::string&) { return true; }

bool cutTo(int fd, uint64_t length) { return ::_chsize_s(fd, static_cast<int64_t>(length)) == 0; }

// cmd.exe's ">>" opens the file and moves to its end, which the position
// shows.
bool appends(int) { return false; }

std::vector<std::string> folderNames(const std::string& folder) {
  std::vector<std::string> names;
  std::string pattern = folder;
  if (!pattern.empty() && !isFolderSeparator(pattern.back()) && pattern.back() != ':')
    pattern += '\\';
  WIN32_FIND_DATAW entry;
  HANDLE search = ::FindFirstFileW(widen(pattern + "*").c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = narrow(entry.cFileName, std::wcslen(entry.cFileName));
    if (name != "." && name != "..") names.push_back(std::move(name));
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return names;
}

// The Windows programs are built without the optional libraries.
void* openLibrary(const char*, std::string& failure) {
  failure.clear();
  return nullptr;
}

void* libraryFunction(void*, const char*) { return nullptr; }

std::optional<std::string> buildWithoutLibraries() { return "Windows"; }

}  // namespace sys
