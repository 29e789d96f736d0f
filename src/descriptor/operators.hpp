#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace mervane {

// For which YYY of 2XXYYY an operator's property holds.
enum class ForY : std::uint8_t { Never, Always, Zero, NotZero, Y255, NotY255 };

constexpr bool holds(ForY when, std::uint8_t y) {
  switch (when) {
    case ForY::Never:
      return false;
    case ForY::Always:
      return true;
    case ForY::Zero:
      return y == 0;
    case ForY::NotZero:
      return y != 0;
    case ForY::Y255:
      return y == 255;
    case ForY::NotY255:
      return y != 255;
  }
  return false;
}

// What the walk and expansion know of operator X of 2XXYYY; the state each one changes is the
// coding state's business.
struct OperatorInfo {
  std::uint8_t x = 0;
  std::string_view name;
  std::string_view operand;        // what YYY means
  ForY marker = ForY::Never;       // stands among the values as a marker
  ForY reads = ForY::Never;        // reads bits at its own place: characters or a bitmapped value
  ForY unsupported = ForY::Never;  // carries bits this decoder does not read
  bool expanded = true;            // stays in an expansion (no coding change alone)
};

namespace operators_detail {
using enum ForY;
inline constexpr std::string_view kReserved = "reserved";
inline constexpr std::string_view kNoOperand = "0";
inline constexpr std::string_view kBitmapOperand = "0, or 255 for a value through the bitmap";
}  // namespace operators_detail

// Every operator the walk acts on, by X; one that is not here changes nothing, emits nothing
// and stays in an expansion. The X that no operator is assigned to ("reserved") are listed
// where the walk still makes a marker of them.
inline constexpr auto kOperators = [] {
  using namespace operators_detail;
  return std::array{
      OperatorInfo{1, "change data width", "YYY - 128 bits added (0 cancels)", Never, Never, Never,
                   false},
      OperatorInfo{2, "change scale", "YYY - 128 added to the scale (0 cancels)", Never, Never,
                   Never, false},
      OperatorInfo{3, "change reference values",
                   "bits of each new reference value (255 ends the list, 0 cancels)"},
      OperatorInfo{4, "add associated field", "bits of the field (0 cancels)", Never, Never, Never,
                   false},
      OperatorInfo{5, "signify character", "octets of characters", Never, NotZero},
      OperatorInfo{6, "signify data width of the next local descriptor", "bits of its value", Never,
                   Never, Never, false},
      OperatorInfo{7, "increase scale, reference value and data width",
                   "added to the scale (0 cancels)", Never, Never, Never, false},
      OperatorInfo{8, "change width of CCITT IA5 field", "octets of each text (0 cancels)", Never,
                   Never, Never, false},
      OperatorInfo{9, "IEEE floating point representation", "bits of each value (0 cancels)", Never,
                   Never, NotZero},
      OperatorInfo{21, "data not present", "descriptors without data", Never, Never, NotZero},
      OperatorInfo{22, "quality information follows", kNoOperand, Zero},
      OperatorInfo{23, "substituted values operator", kBitmapOperand, NotY255, Y255},
      OperatorInfo{24, "first-order statistical values follow", kBitmapOperand, NotY255, Y255},
      OperatorInfo{25, "difference statistical values follow", kBitmapOperand, NotY255, Y255},
      OperatorInfo{26, kReserved, kNoOperand, Always},
      OperatorInfo{27, kReserved, kNoOperand, Always},
      OperatorInfo{29, kReserved, kNoOperand, Always},
      OperatorInfo{30, kReserved, kNoOperand, Always},
      OperatorInfo{31, kReserved, kNoOperand, Always},
      OperatorInfo{32, "replaced/retained values follow", kBitmapOperand, NotY255, Y255},
      OperatorInfo{33, kReserved, kNoOperand, Always},
      OperatorInfo{34, kReserved, kNoOperand, Always},
      OperatorInfo{35, "cancel backward data reference", kNoOperand, Always},
      OperatorInfo{36, "define data present bit-map", kNoOperand, Zero},
      OperatorInfo{37, "use defined data present bit-map", "0, or 255 to cancel its use", Always},
      OperatorInfo{38, kReserved, kNoOperand, Always},
      OperatorInfo{39, kReserved, kNoOperand, Always},
      OperatorInfo{40, kReserved, kNoOperand, Always},
      OperatorInfo{41, "define event", "0, or 255 to cancel", Always},
      OperatorInfo{42, "define conditioning event", "0, or 255 to cancel", Always},
      OperatorInfo{43, "categorical forecast values follow", "0, or 255 to cancel"},
      OperatorInfo{62, kReserved, kNoOperand, Zero},
  };
}();

namespace operators_detail {
inline constexpr std::uint8_t kNone = 0xFF;
// Where each X stands in kOperators (kNone when absent), so that a lookup is one load.
inline constexpr auto kIndex = [] {
  std::array<std::uint8_t, 100> index{};
  index.fill(kNone);
  for (std::size_t i = 0; i < kOperators.size(); ++i)
    index[kOperators[i].x] = static_cast<std::uint8_t>(i);
  return index;
}();
}  // namespace operators_detail

// The operator of X (0 to 99, as descriptor_x gives it), or nullptr when the walk does not
// know it.
constexpr const OperatorInfo* find_operator(std::uint32_t x) {
  if (x >= operators_detail::kIndex.size()) return nullptr;
  const std::uint8_t i = operators_detail::kIndex[x];
  return i == operators_detail::kNone ? nullptr : &kOperators[i];
}

// What operator 2XXYYY does with its YYY, in words ("+2 bits on each element's width", "cancels
// the use of the defined bitmap").
std::string operator_meaning(std::uint32_t code);

}  // namespace mervane
