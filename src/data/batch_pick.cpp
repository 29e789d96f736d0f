/*
 * Fills BatchPick message by message. The constructor gives each wanted column an empty column,
 * number or text by its flag, in wanted's order, and reserves the per-message arrays. append
 * copies each number column's subsets and stores the texts anew in the batch's store. Both append
 * and fail end in add_header, which adds one entry to every per-message array. So those arrays
 * stay one entry per message, decoded or not.
 */
#include "data/batch_pick.hpp"

#include <algorithm>
#include <limits>

namespace mervane {

BatchPick::BatchPick(std::span<const WantedColumn> wanted, std::size_t messages) {
  for (const WantedColumn& w : wanted) {
    if (w.text) {
      text_places.emplace_back();
    } else {
      numbers.emplace_back();
    }
  }
  for (PodArray<std::uint32_t>* field : {&subsets, &unread_bits, &failed, &centre, &category, &year,
                                         &month, &day, &hour, &minute, &second}) {
    field->reserve(messages);
  }
}

void BatchPick::add_header(const BufrMessage& header, std::uint32_t subset_count,
                           std::uint64_t unread, bool failure) {
  subsets.push_back(subset_count);
  // Past what a caller tells from padding either way, and a section 4 is shorter than that.
  unread_bits.push_back(static_cast<std::uint32_t>(
      std::min<std::uint64_t>(unread, std::numeric_limits<std::uint32_t>::max())));
  failed.push_back(failure ? 1U : 0U);
  centre.push_back(header.originating_centre);
  category.push_back(header.data_category);
  year.push_back(header.typical_year);
  month.push_back(header.typical_month);
  day.push_back(header.typical_day);
  hour.push_back(header.typical_hour);
  minute.push_back(header.typical_minute);
  second.push_back(header.typical_second);
}

void BatchPick::append(const BufrMessage& header, const DecodedArrays& arrays,
                       const PickedColumns& picked) {
  const std::size_t n = picked.subsets;
  for (std::size_t c = 0; c < numbers.size(); ++c) {
    // Picked numbers lie one column after another, n each, in the same order as the wanted number
    // columns, so column c starts at c * n.
    std::copy_n(picked.numbers.data() + c * n, n, numbers[c].extend(n));
  }
  for (std::size_t c = 0; c < text_places.size(); ++c) {
    std::uint32_t* places = text_places[c].extend(n);
    for (std::size_t k = 0; k < n; ++k) {
      // An index into this message's arrays.texts, or kNoText.
      const std::uint32_t at = picked.texts[c * n + k];
      if (at == PickedColumns::kNoText) {
        places[k] = PickedColumns::kNoText;
        continue;
      }
      // The place indexes the batch's texts, which grow across messages, not the message's own.
      places[k] = static_cast<std::uint32_t>(texts.size());
      texts.push_back(text_store.add(arrays.text_store.get(arrays.texts[at].ref)));
    }
  }
  // unread_bits is kept only in the header arrays; the columns carry values alone.
  add_header(header, static_cast<std::uint32_t>(n), arrays.unread_bits, false);
}

void BatchPick::fail(const BufrMessage& header) {
  // A failed message adds nothing to any column: 0 subsets, 0 unread bits, failed set to 1.
  add_header(header, 0, 0, true);
}

}  // namespace mervane
