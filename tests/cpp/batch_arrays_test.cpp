#include "data/batch_arrays.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace mervane {
namespace {

template <class T>
std::vector<T> all(const PodArray<T>& a) {
  return std::vector<T>(a.begin(), a.end());
}

// Two subsets of one value, then of two: starts 0 and 1.
DecodedArrays row_major() {
  DecodedArrays a;
  a.subsets = 2;
  for (double v : {1.0, 2.0, 3.0})
    a.values.push_back(v);
  for (std::uint32_t c : {7u, 8u, 9u})
    a.codes.push_back(c);
  for (std::uint32_t d : {1001u, 1001u, 1002u})
    a.descriptors.push_back(d);
  for (std::uint32_t s : {0u, 1u})
    a.subset_starts.push_back(s);
  a.texts.push_back({2, a.text_store.add("row")});
  a.unread_bits = 3;
  return a;
}

// Three columns of two subsets, column after column; the text is column 2 of subset 0.
DecodedArrays column_major() {
  DecodedArrays a;
  a.subsets = 2;
  a.column_major = true;
  a.columns = 3;
  for (double v : {10.0, 11.0, 20.0, 21.0, 30.0, 31.0})
    a.values.push_back(v);
  for (std::uint32_t c : {0u, 1u, 2u, 3u, 4u, 5u})
    a.codes.push_back(c);
  for (std::uint32_t d : {5001u, 5002u, 1015u})
    a.descriptors.push_back(d);
  a.texts.push_back({4, a.text_store.add("column")});
  return a;
}

TEST(BatchArrays, LaysEveryMessageOutSubsetBySubsetAndKeepsFailuresInPlace) {
  BatchArrays batch;
  batch.append(row_major(), 0);
  batch.fail(BufrError::element_not_found(12001));
  batch.append(column_major(), 2);

  EXPECT_EQ(all(batch.values), (std::vector<double>{1, 2, 3, 10, 20, 30, 11, 21, 31}));
  EXPECT_EQ(all(batch.codes), (std::vector<std::uint32_t>{7, 8, 9, 0, 2, 4, 1, 3, 5}));
  EXPECT_EQ(all(batch.descriptors),
            (std::vector<std::uint32_t>{1001, 1001, 1002, 5001, 5002, 1015, 5001, 5002, 1015}));
  EXPECT_EQ(all(batch.subsets), (std::vector<std::uint32_t>{0, 1, 1, 0, 0, 0, 1, 1, 1}));
  EXPECT_EQ(all(batch.messages), (std::vector<std::uint32_t>{0, 0, 0, 2, 2, 2, 2, 2, 2}));

  ASSERT_EQ(batch.texts.size(), 2u);
  EXPECT_EQ(batch.texts[0].index, 2u);
  EXPECT_EQ(batch.text_store.get(batch.texts[0].ref), "row");
  EXPECT_EQ(batch.texts[1].index, 5u);
  EXPECT_EQ(batch.text_store.get(batch.texts[1].ref), "column");

  ASSERT_EQ(batch.outcomes.size(), 3u);
  EXPECT_EQ(batch.outcomes[0].begin, 0u);
  EXPECT_EQ(batch.outcomes[0].end, 3u);
  EXPECT_EQ(batch.outcomes[0].unread_bits, 3u);
  EXPECT_FALSE(batch.outcomes[0].error);
  EXPECT_EQ(batch.outcomes[1].begin, 3u);
  EXPECT_EQ(batch.outcomes[1].end, 3u);
  ASSERT_TRUE(batch.outcomes[1].error);
  EXPECT_EQ(batch.outcomes[1].error->kind(), ErrorKind::ElementNotFound);
  EXPECT_EQ(batch.outcomes[2].begin, 3u);
  EXPECT_EQ(batch.outcomes[2].end, 9u);
}

}  // namespace
}  // namespace mervane
