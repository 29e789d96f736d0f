#include "data/level_tree.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace mervane {
namespace {

using Path = std::vector<std::uint32_t>;

// Twice: a value, then a replication of 2 then 0 repetitions; a value outside.
TEST(LevelTree, NumbersRepetitionsAndFollowsThemOut) {
  LevelTree tree;
  std::vector<std::uint32_t> seen;
  seen.push_back(tree.current());
  tree.enter_replication(2);
  for (std::uint64_t k = 0; k < 2; ++k) {
    tree.repetition(k);
    seen.push_back(tree.current());
    tree.enter_replication(k == 0 ? 2 : 0);
    for (std::uint64_t j = 0; j < (k == 0 ? 2u : 0u); ++j) {
      tree.repetition(j);
      seen.push_back(tree.current());
    }
    tree.leave_replication();
    seen.push_back(tree.current());
  }
  tree.leave_replication();
  seen.push_back(tree.current());
  // Two records: one replication with no repetitions has none.
  EXPECT_EQ(tree.excess(0), 2u);
  EXPECT_EQ(tree.excess(2), 0u);
  const LevelNodes nodes = tree.take();
  std::vector<Path> paths;
  for (std::uint32_t node : seen)
    paths.push_back(nodes.path(node));
  // Innermost first.
  const std::vector<Path> expected = {{}, {0}, {0, 0}, {1, 0}, {0}, {1}, {1}, {}};
  EXPECT_EQ(paths, expected);
}

}  // namespace
}  // namespace mervane
