#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "data/pod_array.hpp"

namespace mervane {

// Where values sit in a message's replications. Each repetition of a replicated group is a
// node; node 0 stands for no replication at all. A replication of `count` repetitions takes the
// next `count` node numbers at once, so it costs one record (the node it sits in, its first
// node, its count) however many repetitions it has. A value records the node of the innermost
// repetition around it; its repetition index at each enclosing replication follows the chain of
// replications out to node 0.
struct LevelNodes {
  PodArray<std::uint32_t> parents;  // per replication: the node it sits in
  PodArray<std::uint32_t> firsts;   // per replication: its first node, increasing
  PodArray<std::uint32_t> counts;   // per replication: its repetitions

  // The repetition index at each replication around `node`, innermost first.
  std::vector<std::uint32_t> path(std::uint32_t node) const {
    std::vector<std::uint32_t> indices;
    while (node != 0) {
      const std::size_t r =
          static_cast<std::size_t>(std::upper_bound(firsts.begin(), firsts.end(), node) -
                                   firsts.begin()) -
          1;
      indices.push_back(node - firsts[r]);
      node = parents[r];
    }
    return indices;
  }
};

class LevelTree {
 public:
  std::uint32_t current() const { return current_; }

  void enter_replication(std::uint64_t count) {
    open_.push_back({current_, next_});
    if (count == 0) return;
    nodes_.parents.push_back(current_);
    nodes_.firsts.push_back(next_);
    nodes_.counts.push_back(static_cast<std::uint32_t>(count));
    next_ += static_cast<std::uint32_t>(count);
  }
  void repetition(std::uint64_t index) {
    current_ = open_.back().first + static_cast<std::uint32_t>(index);
  }
  void leave_replication() {
    current_ = open_.back().around;
    open_.pop_back();
  }

  // What the tree holds beyond one record per value made so far, which a walk's budget charges
  // as values: replications that hold no value (nested, or of empty groups) cost memory too.
  std::size_t excess(std::size_t values) const {
    const std::size_t records = nodes_.parents.size();
    return records > values ? records - values : 0;
  }

  LevelNodes take() { return std::move(nodes_); }

 private:
  struct Open {
    std::uint32_t around;  // the node the replication sits in
    std::uint32_t first;   // its first node
  };
  LevelNodes nodes_;
  std::vector<Open> open_;
  std::uint32_t current_ = 0;
  std::uint32_t next_ = 1;
};

}  // namespace mervane
