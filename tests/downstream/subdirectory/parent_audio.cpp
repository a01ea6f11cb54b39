/*
 * Returns the version text that the linked wavio library itself reports.
 */
#include <wavio/wavio.hpp>

const char* parent_wavio_version() {
  return wavio::version();
}
