#include "write/value_coding.hpp"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>

#include "data/element_reader.hpp"

namespace mervane {
namespace {

constexpr double kTwo52 = 4503599627370496.0;

// Ties, the edges of 2^52 where doubles turn whole, and values past every width.
const double kNumbers[] = {0.0,
                           -0.0,
                           0.5,
                           1.5,
                           2.5,
                           -0.5,
                           -2.5,
                           0.49999999999999994,
                           kTwo52 / 2 - 0.5,
                           -(kTwo52 / 2 - 1.5),
                           kTwo52 - 0.5,
                           kTwo52 - 1.5,
                           -(kTwo52 - 0.5),
                           kTwo52,
                           kTwo52 + 1,
                           2 * kTwo52 + 2,
                           9223372036854775808.0,
                           -9223372036854775808.0,
                           18446744073709549568.0,
                           18446744073709551616.0,
                           1e300,
                           std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(),
                           std::numeric_limits<double>::denorm_min(),
                           273.15,
                           -40.05};

TEST(ValueCoding, RoundWholeRoundsAsNearbyintInEveryMode) {
  for (const int mode : {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
    ASSERT_EQ(std::fesetround(mode), 0);
    for (const double x : kNumbers) {
      // Volatile, so that the compiler rounds at run time, in the mode set.
      volatile double v = x;
      EXPECT_EQ(round_whole(v), std::nearbyint(v)) << x << " mode " << mode;
    }
  }
  std::fesetround(FE_TONEAREST);
  EXPECT_TRUE(std::isnan(round_whole(std::numeric_limits<double>::quiet_NaN())));
}

// The narrow coding gives what the full one gives wherever it answers, and answers for every
// number of a narrow width that lies well within 2^63.
TEST(ValueCoding, NarrowCodingAgreesWithTheFullOne) {
  const std::int64_t references[] = {0, -40, 1000, -2047, INT64_MIN, INT64_MAX, 1LL << 62};
  const std::int64_t scales[] = {0, 2, -1, 5};
  for (const double x : kNumbers) {
    for (const std::int64_t reference : references) {
      for (const std::int64_t scale : scales) {
        for (const std::uint32_t width : {1u, 7u, 16u, 32u, 62u, 63u}) {
          for (const bool top_is_value : {false, true}) {
            const double divisor = scale_divisor(scale);
            const std::uint64_t top = all_ones(width);
            std::uint64_t full = 0;
            const bool fits = code_number(x, divisor, reference, top, top_is_value, full);
            std::uint64_t narrow = 0;
            const bool quick =
                narrow_reference(reference) &&
                code_narrow_number(x, divisor, reference, top_is_value ? top : top - 1, narrow);
            if (quick) {
              EXPECT_TRUE(fits) << x << " " << reference << " " << scale << " " << width;
              EXPECT_EQ(narrow, full) << x << " " << reference << " " << scale << " " << width;
            }
            const double scaled = std::fabs(std::nearbyint(x * divisor));
            if (fits && scaled < 2e15 && narrow_reference(reference)) {
              EXPECT_TRUE(quick) << x << " " << reference << " " << scale << " " << width;
            }
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace mervane
