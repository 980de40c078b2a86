/*
 * Checks planEntry() on made-up members, without touching any file. The first test runs a table of
 * entries and compares the kind and wording of each refusal, including which one wins when two
 * apply. The second follows the blank page flag through a group of images and into the next entry.
 */
#include "plan/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Neighbouring bytes differ by 7 modulo 256, so no page is filled with one value and each page
// counts as sent unless a test blanks it.
EntryMember member(const std::string& name, size_t size, uint8_t fill = 1) {
  // No page blank.
  EntryMember m{name, true, std::vector<uint8_t>(size), size, ""};
  for (size_t i = 0; i < size; ++i) m.bytes[i] = static_cast<uint8_t>(i * 7 + fill);
  return m;
}

// With no reason from the system, the refusal is the single ERROR line.
EntryMember unreadable(const std::string& name) { return {name, false, {}, 0, ""}; }

TEST(PlanEntry, refusals_in_the_order_the_run_meets_them) {
  const Settings plain;
  Settings f8;
  f8.scheme = SchemeId::F8;
  struct Case {
    const char* what;
    std::vector<EntryMember> members;
    Settings settings;
    // No value means that the entry is planned and every member has a load.
    std::optional<EntryRefusal::Kind> kind;
    std::string message;
  };
  const std::string kNotLegal = "Bankswitch scheme F8 is not legal for a 2K ROM\n";
  std::vector<Case> cases;
  cases.push_back({"one that fits", {member("a.bin", 8192)}, f8, {}, ""});
  cases.push_back({"unreadable",
                   {member("a.bin", 8192), unreadable("b.bin")},
                   plain,
                   EntryRefusal::Kind::Skip,
                   "ERROR: unable to open .bin file b.bin\n"});
  cases.push_back({"a size no target takes",
                   {member("a.bin", 100)},
                   plain,
                   EntryRefusal::Kind::Skip,
                   "Skipping a.bin: 100 bytes is not a cartridge size (2048, 4096, 8192, 12288, "
                   "16384, 32768 or 65536 bytes, or a Supercharger image of 6144, 8448 or 32767 "
                   "bytes)\n"});
  // The first member fits F8 and is already planned when the second fails, so this also checks
  // that its load is dropped.
  cases.push_back({"-b of another size, second member",
                   {member("a.bin", 8192), member("b.bin", 2048)},
                   f8,
                   EntryRefusal::Kind::EndRun,
                   kNotLegal});
  // b.bin does not fit F8 either, but the size of c.bin is found in the first pass, before any
  // scheme is tried.
  cases.push_back({"a skip comes before the fit of -b",
                   {member("b.bin", 2048), member("c.bin", 100)},
                   f8,
                   EntryRefusal::Kind::Skip,
                   "Skipping c.bin: 100 bytes is not a cartridge size (2048, 4096, 8192, 12288, "
                   "16384, 32768 or 65536 bytes, or a Supercharger image of 6144, 8448 or 32767 "
                   "bytes)\n"});
  // A size of 6144 takes the Supercharger branch of planLoad(), which does not look at the named
  // scheme.
  cases.push_back(
      {"Supercharger images are not asked to fit", {member("s.bin", 6144)}, f8, {}, ""});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Counted first, because the members are moved into the call.
    size_t count = c.members.size();
    EntryPlan e = planEntry(std::move(c.members), c.settings, false);
    if (!c.kind) {
      EXPECT_FALSE(e.refusal);
      EXPECT_EQ(e.loads.size(), count);
      continue;
    }
    ASSERT_TRUE(e.refusal);
    EXPECT_EQ(e.refusal->kind, *c.kind);
    EXPECT_EQ(e.refusal->message, c.message);
    EXPECT_TRUE(e.loads.empty());
  }
}

TEST(PlanEntry, an_mb_image_forces_the_blank_pages_of_what_follows) {
  // The pages of the image that are left out of the load.
  auto blankPages = [](const LoadPlan& p) { return p.filePages - p.pagesSent(); };
  EntryMember small = member("g.bin", 4096);
  std::fill(small.bytes.begin(), small.bytes.begin() + 256, 0);  // one blank page
  EntryPlan before = planEntry({small}, {}, false);
  ASSERT_FALSE(before.refusal);
  EXPECT_EQ(blankPages(before.loads[0]), 1);
  EXPECT_FALSE(before.blankPagesForced);

  // The flag works forwards only: the first copy of the small image still leaves its blank page
  // out, the one after the 64K image sends it.
  EntryPlan group = planEntry({small, member("m.bin", 65536), small}, {}, false);
  ASSERT_FALSE(group.refusal);
  EXPECT_EQ(blankPages(group.loads[0]), 1);
  EXPECT_EQ(blankPages(group.loads[2]), 0);
  EXPECT_TRUE(group.blankPagesForced);

  // Passing the flag on is the caller's part; planEntry() keeps nothing between calls.
  EntryPlan later = planEntry({small}, {}, group.blankPagesForced);
  EXPECT_EQ(blankPages(later.loads[0]), 0);
  EXPECT_TRUE(later.blankPagesForced);
}

}  // namespace
