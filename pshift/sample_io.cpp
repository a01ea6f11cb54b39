#include "sample_io.hpp"

namespace pshift {

wavio::Status SampleSource::read_doubles(double*, std::int64_t, std::int64_t*) {
  return wavio::Status{false, "internal error: the source gives no doubles"};
}

}  // namespace pshift
