// What a Source or Sink does where its maker leaves a function out.
#include "wavio/io.hpp"

WAVIO_BEGIN_NAMESPACE

Source::~Source() = default;

bool Source::seek(std::uint64_t /*offset*/) {
  return false;
}

std::int64_t Source::size() {
  return -1;
}

std::string Source::error_text() const {
  return {};
}

Sink::~Sink() = default;

bool Sink::can_seek() const {
  return false;
}

bool Sink::seek(std::uint64_t /*offset*/) {
  return false;
}

bool Sink::flush() {
  return true;
}

std::string Sink::error_text() const {
  return {};
}

WAVIO_END_NAMESPACE
