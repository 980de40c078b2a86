/*
 * Plans an entry in two passes, so that a bad last member is found before the first is planned.
 * The first pass checks readability and size and can only skip the entry; the second hands each
 * member's bytes to planLoad() and carries the blank page flag from one member to the next.
 */
#include "plan/entry.h"

#include <utility>

#include "base/text.h"

namespace {

// The first member that cannot be sent, and why.
std::optional<std::string> memberProblem(const std::vector<EntryMember>& members, Target target) {
  for (const EntryMember& m : members) {
    if (!m.readable) {
      std::string why = m.unreadable.empty() ? "" : "  " + m.unreadable + "\n";
      return sformat("ERROR: unable to open .bin file %s\n", shownName(m.name).c_str()) + why;
    }
    if (!targetTakesSize(target, m.size)) return sizeRefusal(target, m.name, m.size);
  }
  return std::nullopt;
}

}  // namespace

EntryPlan planEntry(std::vector<EntryMember> members, const Settings& settings,
                    bool blankPagesForced) {
  EntryPlan entry;
  entry.blankPagesForced = blankPagesForced;
  if (std::optional<std::string> problem = memberProblem(members, settings.target)) {
    entry.refusal = EntryRefusal{EntryRefusal::Kind::Skip, std::move(*problem)};
    return entry;
  }
  for (EntryMember& m : members) {
    // The size survives the cast, since targetTakesSize() refuses one that size_t cannot hold.
    PlanResult result = planLoad(m.name, std::move(m.bytes), static_cast<size_t>(m.size), settings,
                                 entry.blankPagesForced);
    if (result.refusal) {
      // Sizes were checked above: what is left is a scheme that does not fit.
      entry.loads.clear();
      entry.refusal = EntryRefusal{EntryRefusal::Kind::EndRun, std::move(result.refusal->message)};
      // An earlier member may have raised the flag; a refused entry gives back the value it was
      // called with.
      entry.blankPagesForced = blankPagesForced;
      return entry;
    }
    if (result.plan->identification && result.plan->identification->needsBlankPages)
      entry.blankPagesForced = true;
    entry.loads.push_back(std::move(*result.plan));
  }
  return entry;
}
