/*
 * Writes numbers and texts in the exact form that Python's repr, str, json.dumps, len and rstrip
 * would produce, so that the dump matches the Python output byte for byte. Invalid UTF-8 is
 * replaced through utf8_lossy before any text is copied or escaped. Floats are built from
 * std::to_chars' shortest scientific digits and rearranged into repr's fixed or exponential form.
 * Whole numbers are printed with all their digits, as Python ints would be.
 */
#include "dump/python_text.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "text/utf8.hpp"

namespace mervane {
namespace {

// Lets pure-ASCII text skip full UTF-8 validation, which is the common case.
bool ascii_only(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// str.isspace() of the character that ends at `end` in valid UTF-8, by its length or 0.
std::size_t trailing_space(std::string_view text) {
  // Returns the byte length of the last character when Python counts it as white space, or 0
  // otherwise. It checks the ASCII spaces (0x09–0x0D, 0x1C–0x20), then U+0085 and U+00A0 in two
  // bytes, then the three-byte spaces. No four-byte character is treated as white space.
  if (text.empty()) return 0;
  const auto last = static_cast<unsigned char>(text.back());
  if (last < 0x80) {
    return (last >= 0x09 && last <= 0x0D) || (last >= 0x1C && last <= 0x20) ? 1 : 0;
  }
  if (text.size() >= 2 && static_cast<unsigned char>(text[text.size() - 2]) == 0xC2) {
    return last == 0x85 || last == 0xA0 ? 2 : 0;
  }
  if (text.size() < 3) return 0;
  char32_t c = 0;
  if (decode_utf8(text, text.size() - 3, c) != 3) return 0;
  const bool space = c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                     c == 0x202F || c == 0x205F || c == 0x3000;
  return space ? 3 : 0;
}

void append_chars(std::string& out, const char* first, const char* last) {
  out.append(first, static_cast<std::size_t>(last - first));
}

// A whole double, every digit of it (Python's int of it); 0 for either zero.
void append_whole_double(std::string& out, double k) {
  // Both +0 and -0 print as "0", like int(-0.0).
  if (k == 0) {
    out += '0';
    return;
  }
  char buf[400];
  // Values below about 9.2e18 fit in int64, so the cast is exact. Larger whole doubles are printed
  // in fixed form with no decimals, which gives every digit. The 400-byte buffer holds the roughly
  // 309 digits of the largest double.
  if (std::fabs(k) < 9.2e18) {
    append_chars(out, buf, std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(k)).ptr);
  } else {
    append_chars(out, buf,
                 std::to_chars(buf, buf + sizeof buf, k, std::chars_format::fixed, 0).ptr);
  }
}

}  // namespace

void append_utf8(std::string& out, std::string_view text) {
  if (ascii_only(text) || is_valid_utf8(text)) {
    out.append(text);
  } else {
    out += utf8_lossy(text);
  }
}

void append_json_string(std::string& out, std::string_view text) {
  std::string lossy;
  if (!ascii_only(text) && !is_valid_utf8(text)) {
    lossy = utf8_lossy(text);
    text = lossy;
  }
  static constexpr char hex[] = "0123456789abcdef";
  out += '"';
  std::size_t run = 0;  // the start of the characters copied as they are
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Bytes of 0x20 and above, non-ASCII bytes included, are copied unescaped in runs, as
    // ensure_ascii=False does. Only controls, quotes and backslashes break a run.
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text.substr(run, i - run));
    run = i + 1;
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += "\\u00";
        out += hex[c >> 4];
        out += hex[c & 0xF];
    }
  }
  out.append(text.substr(run));
  out += '"';
}

std::size_t code_points(std::string_view utf8) {
  std::size_t n = 0;
  for (char c : utf8)
    n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

void rstrip_from(std::string& out, std::size_t from) {
  if (out.size() > from) {
    // Most lines end in a printable ASCII character.
    const auto last = static_cast<unsigned char>(out.back());
    // A last byte that is printable ASCII means there is nothing to strip.
    if (last > 0x20 && last < 0x80) return;
  }
  while (out.size() > from) {
    const std::size_t n = trailing_space(std::string_view(out).substr(from));
    // Never more than what follows `from`; said so that the compiler sees the string shrink.
    if (n == 0 || n > out.size() - from) return;
    out.erase(out.size() - n);
  }
}

void append_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  if (value == 0) {
    out += std::signbit(value) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  const char* end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e_pos = sci.find('e');
  int exponent = 0;
  const char* exp_first = buf + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0);
  std::from_chars(exp_first, end, exponent);
  // These are the limits of repr's fixed form: 0.0001 stays fixed, while 1e-05 and 1e+16 stay
  // exponential.
  if (exponent < -4 || exponent >= 16) {
    // repr's exponential form is the scientific one, at least two exponent digits.
    out.append(sci);
    return;
  }
  std::string_view mantissa = sci.substr(0, e_pos);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  char digits[32];
  std::size_t count = 0;
  for (char c : mantissa) {
    if (c != '.') digits[count++] = c;
  }
  // Example: 0.001 is "1e-03", so this writes "0.", then 2 zeros, then "1".
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out.append(digits, count);
    return;
  }
  const auto whole = static_cast<std::size_t>(exponent) + 1;
  // Example: 100.0 is "1e+02", with one digit against three whole places, giving "100.0". 1234.5
  // is "1.2345e+03", split after four digits, giving "1234.5".
  if (count <= whole) {
    out.append(digits, count);
    out.append(whole - count, '0');
    out += ".0";
  } else {
    out.append(digits, whole);
    out += '.';
    out.append(digits + whole, count - whole);
  }
}

void append_whole(std::string& out, double value, std::int16_t scale) {
  if (scale == 0) {
    append_whole_double(out, std::nearbyint(value));
    return;
  }
  // Example from the header: 23799999999.999996 / 1e8 rounds to 238, and then 8 zeros are
  // appended, giving 23800000000.
  const double power = std::pow(10.0, -static_cast<double>(scale));
  const double k = std::nearbyint(value / power);
  append_whole_double(out, k);
  // For zero, no zeros are appended, so zero prints as "0" and not "000…".
  if (k != 0) out.append(static_cast<std::size_t>(-static_cast<int>(scale)), '0');
}

void append_unsigned(std::string& out, std::uint64_t value) {
  char buf[24];
  append_chars(out, buf, std::to_chars(buf, buf + sizeof buf, value).ptr);
}

}  // namespace mervane
