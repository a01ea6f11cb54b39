// G.711 arrays, both laws: decoding through a table of the 256 codes, encoding sample by sample.
#include <array>

#include "codec/g711.hpp"
#include "codec/quantize.hpp"
#include "codec/sample_codec.hpp"

namespace wavio::detail {
namespace {

using Decode = std::int16_t (*)(std::uint8_t);
using Encode = std::uint8_t (*)(std::int16_t);

struct CodeTables {
  std::array<std::int16_t, 256> linear;
  std::array<double, 256> sample;
};

template <Decode decode>
const CodeTables& code_tables() {
  static const CodeTables tables = [] {
    CodeTables t{};
    for (int code = 0; code < 256; ++code) {
      t.linear[code] = decode(static_cast<std::uint8_t>(code));
      t.sample[code] = t.linear[code] * kS16Scale;
    }
    return t;
  }();
  return tables;
}

template <Decode decode>
void codes_to_double(const std::uint8_t* in, std::size_t count, double* out) {
  const double* sample = code_tables<decode>().sample.data();
  for (std::size_t i = 0; i < count; ++i) out[i] = sample[in[i]];
}

template <Decode decode>
void codes_to_s16(const std::uint8_t* in, std::size_t count, std::int16_t* out) {
  const std::int16_t* linear = code_tables<decode>().linear.data();
  for (std::size_t i = 0; i < count; ++i) out[i] = linear[in[i]];
}

template <Encode encode>
void double_to_codes(const double* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = encode(quantize_s16(in[i]));
}

template <Encode encode>
void s16_to_codes(const std::int16_t* in, std::size_t count, std::uint8_t* out) {
  for (std::size_t i = 0; i < count; ++i) out[i] = encode(in[i]);
}

}  // namespace

const SampleCodec alaw_codec = {1, codes_to_double<alaw_value>, codes_to_s16<alaw_value>,
                                double_to_codes<alaw_code>, s16_to_codes<alaw_code>};
const SampleCodec mulaw_codec = {1, codes_to_double<mulaw_value>, codes_to_s16<mulaw_value>,
                                 double_to_codes<mulaw_code>, s16_to_codes<mulaw_code>};

}  // namespace wavio::detail
