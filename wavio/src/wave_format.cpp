/*
 * Gives each way a parsed header can differ from the expected encoding its own Problem, and an
 * empty Status when nothing differs.
 */
#include "wave_format.hpp"

#include <limits>

#include "format_tags.hpp"
#include "status.hpp"

namespace wavio::detail {

Status check_encoding(const WaveInfo& info, const Encoding& expected, const char* path) {
  const bool linear = expected.format_tag == format_tag::pcm;
  // For PCM the bit depth counts as part of the format: an 8-bit file given to a 16-bit reader
  // fails here with a = 8, b = 1, so wrong_bits arises only for other tags.
  if (info.format_tag != expected.format_tag ||
      (linear && info.bits_per_sample != expected.bits_per_sample)) {
    return failure(path, Problem::wrong_format,
                   {.text = expected.name, .a = info.bits_per_sample, .b = info.format_tag});
  }
  if (info.bits_per_sample != expected.bits_per_sample) {
    return failure(path, Problem::wrong_bits,
                   {.a = expected.bits_per_sample, .b = info.bits_per_sample});
  }
  if (info.channels != expected.channels) {
    return failure(path, Problem::wrong_channels, {.a = expected.channels, .b = info.channels});
  }
  if (expected.block_align != 0 && info.block_align != expected.block_align) {
    return failure(path, Problem::wrong_block_align,
                   {.a = expected.block_align, .b = info.block_align});
  }
  // Sample rates must fit a positive int32, so 2147483648 is refused.
  if (info.sample_rate == 0 ||
      info.sample_rate > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return failure(path, Problem::bad_sample_rate, {.a = info.sample_rate});
  }
  return {};
}

}  // namespace wavio::detail
