#include "io/output_file.h"

#include <cerrno>
#include <map>
#include <optional>

#include "base/error.h"
#include "base/text.h"
#include "io/resolve.h"
#include "platform/system.h"

namespace {

constexpr size_t kBufferBytes = 1 << 20;
constexpr size_t kTempNameBytes = 200;
// The folders whose new names still wait for the disk, each with the last
// output put in place there.
std::map<std::string, UnsyncedOutput> g_unsyncedFolders;

// A temporary that needs a name is named ".NAME.tonebin-XXXXXX" beside the
// file it replaces.
std::string temporaryPrefix(const std::string& final) {
  // Cut, the name keeps a temporary of the longest target name within the
  // filesystem's 255 bytes.
  std::string prefix(1, '.');
  prefix += fileNameOf(final).substr(0, kTempNameBytes);
  prefix += '.';
  return prefix;
}

// The prefix of the file a temporary's name stood for: its name up to the
// mark and letters of its own.
std::optional<std::string> temporaryNamePrefix(const std::string& name) {
  const std::string mark = sys::kTemporaryMark;
  const size_t tail = mark.size() + sys::kTemporaryLetters;
  if (name.size() < tail + 3 || name[0] != '.' || name[name.size() - tail - 1] != '.' ||
      name.compare(name.size() - tail, mark.size(), mark) != 0)
    return std::nullopt;
  return name.substr(0, name.size() - tail);
}

// The temporaries in each folder, by the prefix of the file each stood
// for; a folder is read once a run, however many files are written into
// it.
std::map<std::string, std::multimap<std::string, std::string>> g_temporaries;

std::multimap<std::string, std::string>& temporariesIn(const std::string& folder) {
  auto [at, fresh] = g_temporaries.try_emplace(folder);
  if (!fresh) return at->second;
  for (std::string& name : sys::folderNames(folder))
    if (std::optional<std::string> prefix = temporaryNamePrefix(name))
      at->second.emplace(std::move(*prefix), std::move(name));
  return at->second;
}

// Removes what an earlier run writing the same file left behind when it was
// killed outright or crashed: its temporaries that no live run holds.
void removeStaleTemporaries(const std::string& final) {
  auto& found = temporariesIn(directoryOf(final));
  auto [from, to] = found.equal_range(temporaryPrefix(final));
  for (auto it = from; it != to; ++it) sys::removeIfStale(besideFile(final, it->second));
  found.erase(from, to);
}

}  // namespace

bool standardOutputWasClosed() { return sys::standardOutputWasClosed(); }

bool isStandardOutput(const std::string& target) {
  if (sys::standardOutputWasClosed()) {
    // Descriptor 1 is the null device now: only a name of the descriptor
    // says it.
    std::optional<std::string> name = target;
    for (int i = 0; name && i < kMaxLinks; ++i, name = linkTarget(*name))
      if (descriptorNamed(*name) == 1) return true;
    return false;
  }
  std::optional<sys::FileInfo> out = sys::openFileInfo(1), file = sys::fileInfo(target);
  return out && file && out->id == file->id;
}

bool isStandardError(const std::string& target) {
  std::optional<sys::FileInfo> err = sys::openFileInfo(2);
  if (!err || (err->kind != sys::FileKind::Regular && err->kind != sys::FileKind::Pipe))
    return false;
  std::optional<sys::FileInfo> file;
  if (std::optional<int> fd = descriptorNamed(target))
    file = sys::openFileInfo(*fd);
  else
    file = sys::fileInfo(target);
  return file && file->id == err->id;
}

namespace {

// Whether fd is an ordinary file that an output would not start: one opened
// to append to what it holds, or at an offset past its start.
bool holdsData(int fd) {
  std::optional<sys::FileInfo> out = sys::openFileInfo(fd);
  if (!out || out->kind != sys::FileKind::Regular) return false;
  if (sys::appends(fd)) return out->size > 0;
  return sys::positionOf(fd).value_or(1) != 0;
}

}  // namespace

std::optional<std::string> streamClash(const std::string& target, const std::string& what) {
  if (isStandardError(target))
    return "standard error is the output file; send the " + what + " elsewhere";
  std::optional<int> fd = descriptorNamed(target);
  if (!fd || !holdsData(*fd)) return std::nullopt;
  return (*fd == 1 ? std::string("standard output") : shownName(target)) +
         " appends to a file that holds data";
}

OutputFile::OutputFile() { buffer_.reserve(kBufferBytes); }

OutputFile::~OutputFile() { discard(); }

bool OutputFile::open(const std::string& target) {
  discard();
  target_ = target;
  refusal_.clear();
  error_ = 0;
  buffer_.clear();
  if (std::optional<int> fd = descriptorNamed(target)) return openDescriptor(*fd);
  ResolvedName resolved = followLinks(target);
  if (resolved.plantedLink) refusal_ = kPlantedLinkReason;
  if (!resolved.followed) return resolved.plantedLink ? false : refuse(ELOOP);
  if (std::optional<int> fd = descriptorNamed(resolved.path)) return openDescriptor(*fd);
  const std::string& final = resolved.path;
  std::optional<sys::FileInfo> old = sys::fileInfo(final);
  if (old && old->kind == sys::FileKind::Directory) return refuse(EISDIR);
  if (old && sys::plantedInSharedFolder(final)) {
    refusal_ = kPlantedFileReason;
    return false;
  }
  if (old && (old->kind == sys::FileKind::Pipe || old->kind == sys::FileKind::Device)) {
    fd_ = sys::openInPlace(final, old->id);
    ownsFd_ = fd_ >= 0;
    return fd_ >= 0 || refuse(sys::lastError());
  }
  if (old && !sys::mayReplace(final)) return refuse(sys::lastError());
  if (!old && !sys::nameFits(final)) return refuse(sys::lastError());
  return openTemporary(final, old.has_value());
}

bool OutputFile::refuse(int error) {
  error_ = error;
  return false;
}

std::string OutputFile::reason() const { return error_ ? sys::errorText(error_) : ""; }

bool OutputFile::openDescriptor(int fd) {
  if (!sys::isOpen(fd)) return refuse(EBADF);
  fd_ = fd;
  ownsFd_ = false;
  return true;
}

bool OutputFile::openTemporary(const std::string& final, bool replacing) {
  final_ = final;
  removeStaleTemporaries(final_);
  std::optional<sys::Temporary> made =
      sys::createTemporary(besideFile(final_, temporaryPrefix(final_)), replacing ? final_ : "");
  if (!made) return refuse(sys::lastError());
  temp_ = std::move(*made);
  fd_ = temp_->fd;
  ownsFd_ = true;
  return true;
}

void OutputFile::write(std::span<const uint8_t> bytes) {
  // A large block goes to the system as it is.
  if (bytes.size() >= kBufferBytes / 2) {
    flush();
    send(bytes);
    return;
  }
  if (bytes.size() > kBufferBytes - buffer_.size()) flush();
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

void OutputFile::rewrite(uint64_t offset, std::span<const uint8_t> bytes) {
  if (!canRewrite()) failed(ESPIPE);
  flush();
  if (int error = sys::writeAllAt(fd_, offset, bytes)) failed(error);
}

void OutputFile::flush() {
  if (!buffer_.empty()) send(buffer_);
  buffer_.clear();
}

// Hands bytes to the system at the end of the file.  A temporary's data is
// started on its way to the disk as it comes, block by block, so that the
// sync before the rename has little left to wait for.
void OutputFile::send(std::span<const uint8_t> bytes) {
  if (int error = sys::writeAll(fd_, bytes)) failed(error);
  appended_ += bytes.size();
  if (!temp_ || appended_ - writebackFrom_ < kBufferBytes) return;
  sys::startWriteback(fd_, writebackFrom_, appended_ - writebackFrom_);
  writebackFrom_ = appended_;
}

// A file's data reaches the disk before it takes the old one's name: a
// power cut at any moment leaves the old file or the new one, never an
// empty one, since the rename reaches the disk whole or not at all.  The
// folders are synced once at the end of the run (syncWrittenFolders()),
// so that many files cost one sync each, not two.  Pipes and devices are
// not synced.
void OutputFile::commit() {
  flush();
  if (!temp_) {
    // A load on standard output or in an ordinary file named by a
    // descriptor ends the file: an old tail after it goes.
    std::optional<sys::FileInfo> info = sys::openFileInfo(fd_);
    if (info && info->kind == sys::FileKind::Regular && !sys::appends(fd_) &&
        sys::positionOf(fd_) == appended_ && !sys::cutTo(fd_, appended_))
      failed(sys::lastError());
    int fd = fd_;
    fd_ = -1;
    if (int error = ownsFd_ ? sys::closeFile(fd) : 0) failed(error);
    return;
  }
  if (!sys::syncData(fd_)) failed(sys::lastError());
  fd_ = -1;
  int error = sys::putInPlace(*temp_, final_);
  temp_.reset();
  if (error != 0) failed(error);
  g_unsyncedFolders[directoryOf(final_)] = UnsyncedOutput{target_, kind_, ""};
}

std::optional<UnsyncedOutput> syncWrittenFolders() {
  std::optional<UnsyncedOutput> failure;
  for (const auto& [folder, output] : g_unsyncedFolders)
    if (!sys::syncFolder(folder) && !failure) {
      failure = output;
      failure->reason = sys::errorText(sys::lastError());
    }
  g_unsyncedFolders.clear();
  return failure;
}

void OutputFile::discard() {
  if (temp_) {
    sys::discardTemporary(*temp_);
    temp_.reset();
  } else if (fd_ >= 0 && ownsFd_) {
    sys::closeFile(fd_);
  }
  fd_ = -1;
  buffer_.clear();
  appended_ = writebackFrom_ = 0;
}

void OutputFile::failed(int error) {
  discard();
  fail(sformat("ERROR: unable to write %s %s\n  %s\n", kind_.c_str(), shownName(target_).c_str(),
               sys::errorText(error).c_str()));
}

void prepareProcessForOutput() { sys::prepareProcess(); }
