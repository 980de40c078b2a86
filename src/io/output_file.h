// The output file: written whole or not at all.
//
// A regular file (or a new one, or one a symbolic link names) is written to
// a new temporary file beside it, synced to the disk and renamed over it
// only when complete, so a file of the target's name stays exactly as it
// was until then, through a power cut too.  The new file keeps the old
// one's mode, and its owner and group where the caller may give them.  A
// FIFO, a device, a socket, or a name of an open descriptor (/dev/stdout,
// /dev/fd/N) is written directly in one pass.  Small writes are gathered
// and reach the kernel in large calls; every write and close is checked.
// An ordinary file written through a descriptor (standard output sent to a
// file) is cut to the output's length at the end.
//
// The temporary has no name until it is complete where the system allows
// (Linux's unnamed files): a run that ends in any way leaves nothing.
// Elsewhere it is named ".NAME.tonebin-XXXXXX" and locked while it lives;
// a run that ends early removes it, and one left by a run killed outright
// is removed by the next run writing the file, which removes only such a
// name of its own user that no live run holds.  In a shared sticky folder
// (/tmp) another user's file, FIFO or link under the output's name, or
// link on the way to it, is refused.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "io/byte_sink.h"
#include "platform/system.h"

class OutputFile : public ByteSink {
 public:
  OutputFile();
  ~OutputFile() override;  // discards what is not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Prepares to write target; false when it cannot be created (a directory,
  // a file this user may not write or, in a sticky folder, may not replace,
  // no room for a temporary beside it, a link planted in a shared folder).
  bool open(const std::string& target);
  // What the file holds, for the message of a write that fails: "ERROR:
  // unable to write <kind> NAME" ("WAV file", "raw file" ...).
  void holds(std::string kind) { kind_ = std::move(kind); }
  // Why open() refused, where there is more to say than that it did.
  const std::string& refusal() const { return refusal_; }
  // The system's reason open() refused ("No such file or directory"), or
  // empty where refusal() says it.
  std::string reason() const;
  bool isOpen() const { return fd_ >= 0; }
  const std::string& name() const { return target_; }

  void write(std::span<const uint8_t> bytes) override;
  // The temporary file can be written over; a pipe or a device cannot.
  bool canRewrite() const override { return fd_ >= 0 && temp_.has_value(); }
  void rewrite(uint64_t offset, std::span<const uint8_t> bytes) override;

  // Flushes, syncs, closes and puts the file in place; a failure ends the
  // run with "ERROR: unable to write <kind> NAME" and the system's reason
  // on a line of its own.
  void commit();
  // Removes the temporary file, if any, and forgets the target.
  void discard();

 private:
  bool openDescriptor(int fd);
  bool openTemporary(const std::string& final, bool replacing);
  void flush();
  void send(std::span<const uint8_t> bytes);
  bool refuse(int error);
  [[noreturn]] void failed(int error);

  int fd_ = -1;
  bool ownsFd_ = false;
  std::string target_;  // as given
  std::string final_;   // the file that is replaced, links followed
  std::optional<sys::Temporary> temp_;  // none when written directly
  std::string refusal_;
  int error_ = 0;  // why open() refused
  std::string kind_ = "file";    // what holds() named
  std::vector<uint8_t> buffer_;  // small writes gathered for one large one
  uint64_t appended_ = 0;        // bytes written at the end so far
  uint64_t writebackFrom_ = 0;   // where the disk's writing has not been started
};

// Makes standard streams and signals safe for writing files: opens any
// closed descriptor among 0, 1 and 2 on /dev/null, ignores SIGPIPE and
// SIGXFSZ (a failed write is then an error of its own), and removes the
// temporary file of an output on every signal that ends the process
// before the signal takes its default course.
void prepareProcessForOutput();
// Syncs the folders that files were put in place in, so that their new
// names reach the disk; for the end of a run.  The output whose folder
// could not be synced, if any: its name and what it holds.
struct UnsyncedOutput {
  std::string name;
  std::string kind;  // as OutputFile::holds() was told, e.g. "WAV file"
  std::string reason;  // the system's
};
std::optional<UnsyncedOutput> syncWrittenFolders();
// Whether descriptor 1 was closed when prepareProcessForOutput() ran.
bool standardOutputWasClosed();
// Whether writing target writes standard output: the same open file as
// descriptor 1, by device and inode; a name of descriptor 1 (or a link to
// one) when descriptor 1 was closed and stands on /dev/null.
bool isStandardOutput(const std::string& target);
// Whether writing target writes the file or pipe standard error goes to,
// where the run's messages would mix into the output (a device such as
// /dev/null or a terminal takes both).
bool isStandardError(const std::string& target);
// Why an output at target (what it holds: "load", "extract") would be
// spoilt, for a refusal before anything is written: it is standard
// error's file, or a descriptor's (standard output's among them) that
// appends to what its file holds or stands past its start.  Each program
// frames the text as its messages are.
std::optional<std::string> streamClash(const std::string& target, const std::string& what);
