#include "api/api.hpp"
#include "io/file.hpp"
#include "message/framing.hpp"

namespace mervane::api {

Scan scan(Bytes data, bool at_end, std::size_t max_frames) {
  return scan_messages(data, at_end, max_frames);
}

ParsedFrames frames(Bytes data, bool at_end, std::size_t max_frames) {
  return parse_frames(data, at_end, max_frames);
}

std::optional<SmallFile> read_small_file(std::string_view path, std::size_t limit,
                                         std::vector<std::uint8_t>& buffer) {
  auto file = path_from_text(path);
  if (!file) return std::nullopt;
  return mervane::read_small_file(file.value(), limit, buffer);
}

bool small_file_has_grown(std::string_view path, const SmallFile& was) {
  auto file = path_from_text(path);
  return file && has_grown(file.value(), was);
}

Result<BufrMessage> parse_one(Bytes data) {
  return parse_message(data);
}

Result<BufrMessage> parse_one_any_edition(Bytes data) {
  return parse_message_any_edition(data);
}

Result<BufrMessage> parse_one_file(std::string_view path) {
  MERVANE_ASSIGN(const auto file, path_from_text(path));
  MERVANE_ASSIGN(const auto contents, read_file(file));
  return parse_message(contents);
}

Result<std::vector<BufrMessage>> parse_all(Bytes data) {
  MERVANE_ASSIGN(const std::vector<Bytes> views, split_messages(data));
  std::vector<BufrMessage> messages;
  messages.reserve(views.size());
  for (Bytes view : views) {
    MERVANE_ASSIGN(BufrMessage message, parse_message(view));
    messages.push_back(std::move(message));
  }
  return messages;
}

Result<std::vector<BufrMessage>> parse_all_file(std::string_view path) {
  MERVANE_ASSIGN(const auto file, path_from_text(path));
  MERVANE_ASSIGN(const auto contents, read_file(file));
  return parse_all(contents);
}

}  // namespace mervane::api
