/*
 * Gives sample sources a default read_doubles() that fails, for those without wide samples.
 */
#include "sample_io.hpp"
#include "shift_failure.hpp"

namespace pshift {

wavio::Status SampleSource::read_doubles(double*, std::int64_t, std::int64_t*) {
  return shift_failure(wavio::Error::internal, "internal error: the source gives no doubles");
}

}  // namespace pshift
