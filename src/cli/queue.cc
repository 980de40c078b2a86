/*
 * Keeps a singly linked list in which each node owns the next. addq walks the whole list, which
 * both finds repeats and reaches the tail, and qdup copies through it. Removal moves the successor
 * into the head.
 */
#include "cli/queue.h"

#include <new>
#include <ostream>

#include "report/console.h"

qnode::~qnode() {
  Queue rest = std::move(next);
  while (rest) rest = std::move(rest->next);
}

Queue qalloc() { return Queue(new (std::nothrow) qnode); }

void addq(Queue& p, std::string_view fileName, int& fileCount) {
  Queue* link = &p;
  // Stops at the empty link after the last node, or at p itself when the queue is empty.
  for (; *link; link = &(*link)->next) {
    if ((*link)->fileName == fileName) return;
  }
  Queue node = qalloc();
  if (!node) fatal("ERROR: out of memory\n");
  try {
    node->fileName = std::string(fileName);
  } catch (const std::bad_alloc&) {
    fatal("ERROR: out of memory\n");
  }
  *link = std::move(node);
  ++fileCount;
}

void delq(Queue& p) {
  if (p) p = std::move(p->next);
}

Queue qdup(const Queue& s, int& fileCount) {
  Queue copy;
  for (const qnode* n = s.get(); n; n = n->next.get()) addq(copy, n->fileName, fileCount);
  return copy;
}

void clearq(Queue& p) {
  while (p) delq(p);
}

void qprint(const Queue& p, std::ostream& out) {
  for (const qnode* n = p.get(); n; n = n->next.get()) out << "FileName: " << n->fileName << '\n';
}
