// The job queue: order, no repeats, the entry counter, and freeing.
#include "cli/queue.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> texts(const Queue& q) {
  std::vector<std::string> v;
  for (const qnode* n = q.get(); n; n = n->next.get()) v.push_back(n->fileName);
  return v;
}

// Names are compared exactly: "B.bin" differs from "b.bin", and a group differs from its members.
// Six additions therefore leave four entries.
TEST(JobQueue, entries_keep_their_order_and_repeats_are_dropped) {
  Queue q;
  int count = 0;
  for (const char* name : {"b.bin", "a.bin", "b.bin", "B.bin", "a.bin+b.bin", "a.bin"})
    addq(q, name, count);
  EXPECT_EQ(texts(q), (std::vector<std::string>{"b.bin", "a.bin", "B.bin", "a.bin+b.bin"}));
  EXPECT_EQ(count, 4);

  delq(q);
  EXPECT_EQ(texts(q), (std::vector<std::string>{"a.bin", "B.bin", "a.bin+b.bin"}));
  EXPECT_EQ(count, 4) << "removing never lowers the count";
  addq(q, "b.bin", count);  // no longer queued, so it counts again
  EXPECT_EQ(count, 5);

  // Clearing leaves a null head, and removing from an empty queue does nothing.
  clearq(q);
  EXPECT_FALSE(q);
  delq(q);
  EXPECT_FALSE(q);
}

TEST(JobQueue, long_names_are_kept_whole) {
  Queue q;
  int count = 0;
  // The two names differ only in their 1001st character, so a shortened copy or comparison would
  // merge them.
  std::string a(1000, 'x'), b = a + "y";
  addq(q, a, count);
  addq(q, b, count);
  addq(q, a, count);
  EXPECT_EQ(texts(q), (std::vector<std::string>{a, b}));
}

TEST(JobQueue, copy_counts_and_print_lists_head_first) {
  Queue q;
  int count = 0;
  addq(q, "one.bin", count);
  addq(q, "two.bin", count);
  // Starts at 10 to show that qdup adds to the caller's counter instead of resetting it: two
  // entries make 12.
  int copies = 10;
  Queue c = qdup(q, copies);
  EXPECT_EQ(copies, 12);
  EXPECT_EQ(texts(c), texts(q));
  std::ostringstream out;
  qprint(c, out);
  EXPECT_EQ(out.str(), "FileName: one.bin\nFileName: two.bin\n");
  std::ostringstream empty;
  qprint(Queue(), empty);
  EXPECT_EQ(empty.str(), "");
}

TEST(JobQueue, a_very_long_queue_is_freed_without_deep_recursion) {
  Queue q = qalloc();
  qnode* tail = q.get();
  // The nodes are linked directly because addq walks the list on every call, which would take
  // quadratic time here.
  for (int i = 0; i < 1'000'000; ++i) {
    tail->next = qalloc();
    tail = tail->next.get();
  }
  // Reaching the next line is the test; freeing by recursion could exhaust the stack.
  q.reset();
  SUCCEED();
}

}  // namespace
