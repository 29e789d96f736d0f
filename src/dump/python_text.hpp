#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Text written byte for byte as the package's Python code writes it, so that a dump made here
// is the dump the command has always printed.
namespace mervane {

// `text` as UTF-8, each invalid sequence replaced by U+FFFD as Python's "replace" decoding
// does (what every text of a decode becomes on its way to Python).
void append_utf8(std::string& out, std::string_view text);

// `text` (as append_utf8 makes it) as json.dumps(text, ensure_ascii=False) writes it.
void append_json_string(std::string& out, std::string_view text);

// The characters (code points) of valid UTF-8, as len() counts them.
std::size_t code_points(std::string_view utf8);

// Drops the white space str.rstrip() drops from the end of `out`, from `from` on.
void rstrip_from(std::string& out, std::size_t from);

// repr(float): shortest round-trip digits, "inf", "-inf", "nan".
void append_float(std::string& out, double value);

// The Python integer a number read with scale <= 0 becomes: the nearest whole k of
// value / 10^-scale, times 10^-scale (so 23799999999.999996 read at scale -8 is 23800000000).
void append_whole(std::string& out, double value, std::int16_t scale);

void append_unsigned(std::string& out, std::uint64_t value);

}  // namespace mervane
