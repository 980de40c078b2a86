// One entry of a run: the images of one output file, planned together
// before anything of it is said or written.
//
// Every member is checked first: one that cannot be read, or whose size
// the target cannot take, skips the whole entry.  The members are then
// planned in order; a scheme named with -b that does not fit a member
// refuses the entry and ends the run.  Once an MB image is planned, every
// image planned after it, in this entry and in the run's later ones, sends
// its blank pages too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "plan/plan.h"
#include "plan/settings.h"

struct EntryMember {
  std::string name;
  bool readable = true;        // false: it could not be opened or read
  std::vector<uint8_t> bytes;  // at most kMaxImageBytes of it
  uint64_t size = 0;           // the file's size, which may exceed memory
  std::string unreadable;      // why it could not be read, when the system said
};

struct EntryRefusal {
  enum class Kind {
    Skip,   // the run goes on with the next entry
    EndRun  // the run ends with the message
  } kind;
  std::string message;
};

struct EntryPlan {
  std::vector<LoadPlan> loads;  // empty when refused
  std::optional<EntryRefusal> refusal;
  bool blankPagesForced = false;  // what the run's later entries get
};

EntryPlan planEntry(std::vector<EntryMember> members, const Settings& settings,
                    bool blankPagesForced);
