#include "dump/python_text.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace mervane {
namespace {

std::string float_text(double value) {
  std::string out;
  append_float(out, value);
  return out;
}

TEST(PythonText, FloatsAsReprWritesThem) {
  const struct {
    double value;
    const char* repr;
  } cases[] = {
      {0.1, "0.1"},
      {1e-4, "0.0001"},
      {9.999e-5, "9.999e-05"},
      {1.5e-5, "1.5e-05"},
      {-1.25e-7, "-1.25e-07"},
      {100.0, "100.0"},
      {1e15, "1000000000000000.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1234567890123456.8, "1234567890123456.8"},
      {1e16, "1e+16"},
      {1.2345678901234567e16, "1.2345678901234568e+16"},
      {0.30000000000000004, "0.30000000000000004"},
      {-0.0, "-0.0"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {std::numeric_limits<double>::quiet_NaN(), "nan"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(float_text(c.value), c.repr) << c.repr;
}

TEST(PythonText, WholeNumbersHaveEveryDigitOfTheirScale) {
  std::string out;
  append_whole(out, 23799999999.999996, -8);  // 238 read at scale -8
  EXPECT_EQ(out, "23800000000");
  out.clear();
  append_whole(out, -0.0, 0);
  EXPECT_EQ(out, "0");
  out.clear();
  append_whole(out, 18446744073709551614.0, 0);  // past int64: the double's own digits
  EXPECT_EQ(out, "18446744073709551616");
  out.clear();
  append_whole(out, 3e100, -100);
  EXPECT_EQ(out, "3" + std::string(100, '0'));
}

TEST(PythonText, RstripDropsWhatStrIsspaceCallsWhiteSpace) {
  // Information separator, no-break and ideographic spaces go; a zero-width space and DEL stay.
  std::string line = "  code  x \x1c\xc2\xa0\xe3\x80\x80 \t";
  rstrip_from(line, 0);
  EXPECT_EQ(line, "  code  x");
  line = "x\xe2\x80\x8b";
  rstrip_from(line, 0);
  EXPECT_EQ(line, "x\xe2\x80\x8b");
  line = "x\x7f";
  rstrip_from(line, 0);
  EXPECT_EQ(line, "x\x7f");
  line = "keep   ";
  rstrip_from(line, 4);
  EXPECT_EQ(line, "keep");
}

TEST(PythonText, JsonStringsAsJsonDumpsWritesThemAfterReplacingWhatIsNotUtf8) {
  std::string out;
  append_json_string(out, "a\"\\\b\f\n\r\t\x01\x7f\xc3\xa9");
  EXPECT_EQ(out, "\"a\\\"\\\\\\b\\f\\n\\r\\t\\u0001\x7f\xc3\xa9\"");
  out.clear();
  // A surrogate's three bytes, a truncated four-byte sequence, an overlong lead.
  append_json_string(out,
                     "\xed\xa0\x80\xf0\x90\x80"
                     "A\xc0");
  EXPECT_EQ(out,
            "\"\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"
            "A\xef\xbf\xbd\"");
  EXPECT_EQ(code_points("\xef\xbf\xbd"
                        "A\xc3\xa9"),
            3u);
}

}  // namespace
}  // namespace mervane
