// G.711 arrays, both laws: decoding through a table of the 256 codes, encoding sample by sample.
// A-law between codes and 16-bit values, the path of the round-trip program, also runs on
// vectors where the processor has them.
#include <algorithm>
#include <array>

#include "codec/alaw_vector.hpp"
#include "codec/g711.hpp"
#include "codec/quantize.hpp"
#include "codec/sample_codec.hpp"

namespace wavio::detail {
namespace {

using Decode = std::int16_t (*)(std::uint8_t);
using Encode = std::uint8_t (*)(std::int16_t);
// A vector form codes a prefix of the array and returns its length.
using DecodeVector = std::size_t (*)(const std::uint8_t*, std::size_t, std::int16_t*);
using EncodeVector = std::size_t (*)(const std::int16_t*, std::size_t, std::uint8_t*);

// Reports an empty prefix, so the caller's table loop starts at index 0 and codes the whole array.
std::size_t no_decode_vector(const std::uint8_t*, std::size_t, std::int16_t*) {
  return 0;
}
std::size_t no_encode_vector(const std::int16_t*, std::size_t, std::uint8_t*) {
  return 0;
}

// Both tables are indexed by the raw code byte; with 256 entries, no byte can index out of range.
struct CodeTables {
  std::array<std::int16_t, 256> linear;
  std::array<double, 256> sample;
};

template <Decode decode>
const CodeTables& code_tables() {
  // Each decode function gets its own tables, built on the first call; the language makes that
  // initialisation happen once even when threads race to it.
  static const CodeTables tables = [] {
    CodeTables t{};
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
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

template <Decode decode, DecodeVector decode_vector>
void codes_to_s16(const std::uint8_t* in, std::size_t count, std::int16_t* out) {
  const std::int16_t* linear = code_tables<decode>().linear.data();
  // The loop below resumes where the vectors stopped: with AVX2, 37 codes give i = 32 and leave 5
  // to the table; a return of 0 leaves them all.
  std::size_t i = decode_vector(in, count, out);
  for (; i < count; ++i) out[i] = linear[in[i]];
}

// The code of every 16-bit value, indexed by the value's bits: one load per sample instead of
// the segment search.
template <Encode encode>
const std::array<std::uint8_t, 65536>& code_of_value() {
  static const std::array<std::uint8_t, 65536> table = [] {
    std::array<std::uint8_t, 65536> t{};
    for (int bits = 0; bits < 65536; ++bits) {
      // Going through 16 bits turns the index into the signed value with that pattern: 65535
      // becomes -1, whose A-law code is 0x55.
      t[bits] = encode(static_cast<std::int16_t>(static_cast<std::uint16_t>(bits)));
    }
    return t;
  }();
  return table;
}

template <Encode encode>
void double_to_codes(const double* in, std::size_t count, std::uint8_t* out) {
  const std::uint8_t* code = code_of_value<encode>().data();
  // A fixed buffer on the stack lets an array of any length pass through in pieces, without
  // allocation; 600 samples go as 256, 256 and 88.
  std::array<std::int32_t, 256> q;
  for (std::size_t done = 0; done < count;) {
    const std::size_t n = std::min(q.size(), count - done);
    // The lookup below needs each q within 0 to 65535, with 32768 standing for zero. Flipping bit
    // 15 turns 32768 into index 0, and 0 into index 0x8000, the entry of -32768.
    quantize_array<16>(in + done, n, q.data());
    // The value's bits are q - 32768 taken modulo 2^16.
    for (std::size_t i = 0; i < n; ++i) out[done + i] = code[q[i] ^ 0x8000];
    done += n;
  }
}

template <Encode encode, EncodeVector encode_vector>
void s16_to_codes(const std::int16_t* in, std::size_t count, std::uint8_t* out) {
  std::size_t i = encode_vector(in, count, out);
  // Leaving here keeps the 65536-entry table from being built when the vectors coded everything.
  if (i == count) return;
  const std::uint8_t* code = code_of_value<encode>().data();
  // Without the cast a negative sample would index before the table; -1 must read entry 65535.
  for (; i < count; ++i) out[i] = code[static_cast<std::uint16_t>(in[i])];
}

template <Decode decode>
void codes_to_s32(const std::uint8_t* in, std::size_t count, std::int32_t* out) {
  const std::int16_t* linear = code_tables<decode>().linear.data();
  // A product instead of a left shift keeps the sign plainly defined, and even -32768 * 65536 fits
  // in 32 bits.
  for (std::size_t i = 0; i < count; ++i) out[i] = linear[in[i]] * 65536;
}

template <Decode decode>
void codes_to_float(const std::uint8_t* in, std::size_t count, float* out) {
  const std::int16_t* linear = code_tables<decode>().linear.data();
  // The factor is a power of two and a float holds any 16-bit integer, so the result is exact:
  // 32256 gives 0.984375.
  for (std::size_t i = 0; i < count; ++i) out[i] = linear[in[i]] * (1.0f / 32768.0f);
}

// A 32-bit value is coded as its top 16 bits.
template <Encode encode>
void s32_to_codes(const std::int32_t* in, std::size_t count, std::uint8_t* out) {
  const std::uint8_t* code = code_of_value<encode>().data();
  // The unsigned shift brings in zeros, so the index stays below 65536 for negative input too. The
  // low 16 bits are dropped, not rounded: 0x00018000 is coded as 1.
  for (std::size_t i = 0; i < count; ++i) out[i] = code[static_cast<std::uint32_t>(in[i]) >> 16];
}

}  // namespace

// The initialisers are positional, so their order must follow the fields of SampleCodec.
const SampleCodec alaw_codec = {1,
                                codes_to_double<alaw_value>,
                                codes_to_s16<alaw_value, alaw_decode_vector>,
                                double_to_codes<alaw_code>,
                                s16_to_codes<alaw_code, alaw_encode_vector>,
                                SameBytes::none,
                                codes_to_s32<alaw_value>,
                                codes_to_float<alaw_value>,
                                s32_to_codes<alaw_code>,
                                encode_float_as_double<double_to_codes<alaw_code>, 1>};
// The same templates serve mu-law, but with the empty vector forms its 16-bit paths run wholly
// through the tables.
const SampleCodec mulaw_codec = {1,
                                 codes_to_double<mulaw_value>,
                                 codes_to_s16<mulaw_value, no_decode_vector>,
                                 double_to_codes<mulaw_code>,
                                 s16_to_codes<mulaw_code, no_encode_vector>,
                                 SameBytes::none,
                                 codes_to_s32<mulaw_value>,
                                 codes_to_float<mulaw_value>,
                                 s32_to_codes<mulaw_code>,
                                 encode_float_as_double<double_to_codes<mulaw_code>, 1>};

}  // namespace wavio::detail
