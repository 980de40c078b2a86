// The job queue: one entry per output file of the run, in the order the
// entries were added, never two with the same text.  An entry is one image
// name, or several joined with "+" that go into one multi-load file.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

struct qnode {
  std::string fileName;
  std::unique_ptr<qnode> next;

  qnode() = default;
  qnode(const qnode&) = delete;
  qnode& operator=(const qnode&) = delete;
  // Unlinks the tail one node at a time, so a long queue never recurses.
  ~qnode();
};

using Queue = std::unique_ptr<qnode>;

// A new, empty node; null when memory runs out.
Queue qalloc();
// Appends fileName at the tail and counts it, unless an equal entry is
// already queued.  Ends the run with "ERROR: out of memory" when no node can
// be had.
void addq(Queue& p, std::string_view fileName, int& fileCount);
// Frees the head node; the successor becomes the head.
void delq(Queue& p);
// A copy of the queue built through addq, counting each entry added.
Queue qdup(const Queue& s, int& fileCount);
// Removes every node.
void clearq(Queue& p);
// "FileName: %s\n" for each entry, head first.
void qprint(const Queue& p, std::ostream& out);
