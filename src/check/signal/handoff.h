// Work handed from one thread to the next, in order: the stages of
// tonecheck's edge finding each run on a thread of their own, and pass
// their blocks on through these.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

// Lines of memory that one thread writes and another does not: state that
// two threads write side by side has the processor pass its line between
// them at every write, which costs more than the work.
inline constexpr size_t kApart = 128;

template <typename Item>
class alignas(kApart) Handoff {
 public:
  void put(Item item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.push_back(std::move(item));
    }
    arrived_.notify_one();
  }
  // The next item, once there is one; none once the handoff is closed.
  std::optional<Item> take() {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [this] { return closed_ || !items_.empty(); });
    return front(lock);
  }
  // The next item if one is there now.
  std::optional<Item> poll() {
    std::unique_lock<std::mutex> lock(mutex_);
    return front(lock);
  }
  // Wakes every taker, and has them take nothing from now on.
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    arrived_.notify_all();
  }

 private:
  std::optional<Item> front(std::unique_lock<std::mutex>&) {
    if (closed_ || items_.empty()) return std::nullopt;
    std::optional<Item> item(std::move(items_.front()));
    items_.pop_front();
    return item;
  }

  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Item> items_;
  bool closed_ = false;
};

// Work handed from several threads to one, which takes it in the order of
// its turns, whatever order it comes in.
template <typename Item>
class alignas(kApart) InTurns {
 public:
  void put(size_t turn, Item item) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_.emplace(turn, std::move(item));
    }
    arrived_.notify_one();
  }
  // The item of the turn, once it is there; none once closed.
  std::optional<Item> take(size_t turn) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait(lock, [&] { return closed_ || items_.count(turn) > 0; });
    if (closed_) return std::nullopt;
    auto at = items_.find(turn);
    std::optional<Item> item(std::move(at->second));
    items_.erase(at);
    return item;
  }
  void close() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    arrived_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::map<size_t, Item> items_;
  bool closed_ = false;
};
