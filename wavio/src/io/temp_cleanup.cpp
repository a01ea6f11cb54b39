#include "io/temp_cleanup.hpp"

#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace wavio::detail {
namespace {

constexpr int kSlots = 32;
constexpr std::size_t kPathBytes = 4096;

// A slot's path is complete before the slot is marked in use, so the handler only ever sees
// whole names; it calls nothing but unlink, sigaction and raise, which are safe there.
struct Slot {
  std::atomic<bool> used{false};
  char path[kPathBytes];
};

Slot g_slots[kSlots];
std::atomic<bool> g_claimed[kSlots];

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void remove_temps_and_die(int signal_number) {
  for (Slot& slot : g_slots) {
    if (slot.used.load()) ::unlink(slot.path);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  std::raise(signal_number);
}

void install_handlers() {
  for (int signal_number : kSignals) {
    struct sigaction current {};
    if (sigaction(signal_number, nullptr, &current) != 0) continue;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = remove_temps_and_die;
    sigemptyset(&action.sa_mask);
    for (int other : kSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal_number, &action, nullptr);
  }
}

}  // namespace

int register_temp(const char* path) noexcept {
  static std::once_flag installed;
  try {
    std::call_once(installed, install_handlers);
  } catch (...) {
    return -1;
  }
  if (std::strlen(path) >= kPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    bool expected = false;
    if (g_claimed[i].compare_exchange_strong(expected, true)) {
      std::strcpy(g_slots[i].path, path);
      g_slots[i].used.store(true);
      return i;
    }
  }
  return -1;
}

void unregister_temp(int slot) noexcept {
  if (slot < 0 || slot >= kSlots) return;
  g_slots[slot].used.store(false);
  g_claimed[slot].store(false);
}

}  // namespace wavio::detail
