// The wreport row of bench_decode.py: decodes whole BUFR messages stored back to back in one
// file and visits every value of every subset, attributes included.
//
//   wreport_decode [--probe] FILE
//
// --probe decodes each message once and prints, per message, its value count or null, and the
// failures by kind. Otherwise one untimed pass counts the values (any failure ends the program),
// then each line read from standard input runs one timed pass, and the end of the input prints
// the peak memory. Only the decode loop is timed: the file is read and split first. Speaks in
// JSON lines, as the Python workers do.
#include <sys/resource.h>

#include <wreport/bulletin.h>
#include <wreport/var.h>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Visit {
  long long values = 0;
  double checksum = 0;  // printed, so the visits cannot be optimised away
};

void visit_var(const wreport::Var& var, Visit& visit) {
  ++visit.values;
  if (!var.isset()) return;
  switch (var.info()->type) {
    case wreport::Vartype::Integer:
      visit.checksum += var.enqi();
      break;
    case wreport::Vartype::Decimal:
      visit.checksum += var.enqd();
      break;
    case wreport::Vartype::String:
    case wreport::Vartype::Binary:
      visit.checksum += static_cast<unsigned char>(var.enqc()[0]);
      break;
  }
}

long long decode(const std::string& message, Visit& visit) {
  const long long before = visit.values;
  auto bulletin = wreport::BufrBulletin::decode(message);
  for (const wreport::Subset& subset : bulletin->subsets) {
    for (const wreport::Var& var : subset) {
      visit_var(var, visit);
      for (const wreport::Var* attr = var.next_attr(); attr != nullptr; attr = attr->next_attr())
        visit_var(*attr, visit);
    }
  }
  return visit.values - before;
}

// Messages as the benchmark writes them: whole, back to back, each sized by its section 0.
std::optional<std::vector<std::string>> split(const std::string& data) {
  std::vector<std::string> messages;
  std::size_t at = 0;
  while (at < data.size()) {
    if (data.size() - at < 8 || data.compare(at, 4, "BUFR") != 0) return std::nullopt;
    const auto* p = reinterpret_cast<const unsigned char*>(data.data() + at + 4);
    const std::size_t length = (std::size_t{p[0]} << 16) | (std::size_t{p[1]} << 8) | p[2];
    if (length < 8 || length > data.size() - at) return std::nullopt;
    messages.push_back(data.substr(at, length));
    at += length;
  }
  return messages;
}

std::string json_text(const std::string& s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

long peak_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int probe(const std::vector<std::string>& messages) {
  std::map<std::string, int> failures;
  std::string counts;
  Visit visit;
  for (const std::string& message : messages) {
    if (!counts.empty()) counts += ',';
    try {
      counts += std::to_string(decode(message, visit));
    } catch (const std::exception& e) {
      counts += "null";
      ++failures[std::string("wreport::error: ") + std::string(e.what()).substr(0, 80)];
    }
  }
  std::string kinds;
  for (const auto& [kind, count] : failures) {
    if (!kinds.empty()) kinds += ',';
    kinds += json_text(kind) + ':' + std::to_string(count);
  }
  std::printf("{\"values\": [%s], \"failures\": {%s}}\n", counts.c_str(), kinds.c_str());
  return 0;
}

int serve(const std::vector<std::string>& messages) {
  Visit visit;
  try {
    for (const std::string& message : messages)
      decode(message, visit);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "wreport_decode: %s\n", e.what());
    return 1;
  }
  std::printf("{\"messages\": %zu, \"values\": %lld}\n", messages.size(), visit.values);
  std::fflush(stdout);
  std::string line;
  while (std::getline(std::cin, line)) {
    const auto start = std::chrono::steady_clock::now();
    for (const std::string& message : messages)
      decode(message, visit);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    std::printf("{\"seconds\": %.9g}\n", spent.count());
    std::fflush(stdout);
  }
  std::printf("{\"peak_kib\": %ld, \"checksum\": %.17g}\n", peak_kib(), visit.checksum);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bool probing = false;
  const char* path = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--probe") == 0) {
      probing = true;
    } else {
      path = argv[i];
    }
  }
  if (path == nullptr) {
    std::fprintf(stderr, "usage: wreport_decode [--probe] FILE\n");
    return 2;
  }
  std::ifstream in(path, std::ios::binary);
  const std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (!in.is_open() || in.bad()) {
    std::fprintf(stderr, "wreport_decode: cannot read %s\n", path);
    return 2;
  }
  const auto messages = split(data);
  if (!messages) {
    std::fprintf(stderr, "wreport_decode: %s does not hold whole BUFR messages back to back\n",
                 path);
    return 2;
  }
  return probing ? probe(*messages) : serve(*messages);
}
