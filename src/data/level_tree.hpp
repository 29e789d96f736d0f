#pragma once

#include <cstdint>
#include <vector>

#include "data/pod_array.hpp"

namespace mervane {

// Where values sit in a message's replications: a node per repetition of a replicated group,
// holding its parent node and its repetition index (from 0). Node 0 stands for no replication
// at all; a value records the node of the innermost repetition around it, so its repetition
// index at each enclosing replication is the chain of nodes up to 0.
class LevelTree {
 public:
  LevelTree() {
    parents_.push_back(0);
    indices_.push_back(0);
  }

  std::uint32_t current() const { return current_; }

  void enter_replication() { open_.push_back(current_); }
  void repetition(std::uint64_t index) {
    current_ = static_cast<std::uint32_t>(parents_.size());
    parents_.push_back(open_.back());
    indices_.push_back(static_cast<std::uint32_t>(index));
  }
  void leave_replication() {
    current_ = open_.back();
    open_.pop_back();
  }

  PodArray<std::uint32_t> take_parents() { return std::move(parents_); }
  PodArray<std::uint32_t> take_indices() { return std::move(indices_); }

 private:
  PodArray<std::uint32_t> parents_;
  PodArray<std::uint32_t> indices_;
  std::vector<std::uint32_t> open_;  // the node each open replication was entered from
  std::uint32_t current_ = 0;
};

}  // namespace mervane
