#include "descriptor/operators.hpp"

#include <string>

#include "descriptor/descriptor.hpp"

namespace mervane {
namespace {

std::string signed_text(int n) {
  return (n > 0 ? "+" : "") + std::to_string(n);
}

// `cancelled` when YYY is 0, else `meaning`.
std::string unless_zero(unsigned y, std::string meaning, std::string_view cancelled) {
  return y == 0 ? std::string(cancelled) : std::move(meaning);
}

std::string bitmap_operand(unsigned y, std::string_view follow) {
  if (y == 255) return "the value that follows is read through the bitmap";
  if (y == 0) return std::string(follow);
  return "YYY is 0 or 255";
}

}  // namespace

std::string operator_meaning(std::uint32_t code) {
  const unsigned x = descriptor_x(code);
  const unsigned y = descriptor_y(code);
  const OperatorInfo* op = find_operator(x);
  if (op == nullptr) return "no operator of the walk";
  const int delta = static_cast<int>(y) - 128;
  switch (x) {
    case 1:
      return unless_zero(y, signed_text(delta) + " bits on each element's width",
                         "cancels a change of data width");
    case 2:
      return unless_zero(y, signed_text(delta) + " on each element's scale",
                         "cancels a change of scale");
    case 3:
      if (y == 255) return "ends the list of new reference values";
      return unless_zero(y, "new reference values of " + std::to_string(y) + " bits follow",
                         "cancels the new reference values");
    case 4:
      return unless_zero(
          y, "an associated field of " + std::to_string(y) + " bits before each element",
          "cancels the associated field");
    case 5:
      return std::to_string(y) + " characters follow";
    case 6:
      return "the next local descriptor has " + std::to_string(y) + " bits";
    case 7:
      return unless_zero(y,
                         "scale +" + std::to_string(y) + ", reference value x 10^" +
                             std::to_string(y) + ", width +" + std::to_string((10 * y + 2) / 3) +
                             " bits",
                         "cancels the increase");
    case 8:
      return unless_zero(y, "texts of " + std::to_string(y) + " octets",
                         "cancels the change of text width");
    case 9:
      return unless_zero(y, std::to_string(y) + "-bit IEEE floating point values",
                         "cancels IEEE floating point");
    case 21:
      return "the next " + std::to_string(y) + " descriptors carry no data";
    case 22:
      return y == 0 ? "quality information follows" : "YYY is 0";
    case 23:
      return bitmap_operand(y, "substituted values follow");
    case 24:
      return bitmap_operand(y, "first-order statistical values follow");
    case 25:
      return bitmap_operand(y, "difference statistical values follow");
    case 32:
      return bitmap_operand(y, "replaced or retained values follow");
    case 35:
      return "cancels backward references to data";
    case 36:
      return y == 0 ? "a data present bitmap is defined" : "YYY is 0";
    case 37:
      if (y == 255) return "cancels the use of the defined bitmap";
      return y == 0 ? "uses the bitmap defined before" : "YYY is 0 or 255";
    case 41:
    case 42:
    case 43:
      return y == 255 ? "cancels it" : std::string(op->name);
    default:
      return std::string(op->name);
  }
}

}  // namespace mervane
