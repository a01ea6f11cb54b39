#include "io/temp_cleanup.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

#include "status.hpp"
#include "wavio/wavio.hpp"

namespace wavio::detail {

// An entry is never freed: once linked into the list it is reused by later files, so the
// handler can walk the list at any moment without a lock. The list grows to the largest number
// of files ever open at once. An entry's fields are written while it is `filling` and read by
// the handler only once it is `in_use`; every access is atomic, so a signal may come anywhere.
struct TempEntry {
  enum State : int { free, filling, in_use };
  static constexpr std::size_t kNameBytes = 32;

  std::atomic<int> state{filling};
  std::atomic<int> folder{-1};
  std::atomic<char> name[kNameBytes] = {};
  TempEntry* next = nullptr;  // set before the entry is published, never changed after
};

namespace {

static_assert(std::atomic<int>::is_always_lock_free && std::atomic<char>::is_always_lock_free &&
                  std::atomic<TempEntry*>::is_always_lock_free,
              "the signal handler needs lock-free atomics");

std::atomic<TempEntry*> g_entries{nullptr};

// Signals whose default action ends the process. SIGKILL and SIGSTOP cannot be caught; the
// real-time signals are added at run time.
constexpr int kFatalSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
};

// Calls only unlinkat, sigaction, sigprocmask and raise, which are safe in a handler.
extern "C" void remove_temps_and_die(int signal_number) {
  for (TempEntry* e = g_entries.load(); e != nullptr; e = e->next) {
    if (e->state.load() != TempEntry::in_use) continue;
    char name[TempEntry::kNameBytes];
    for (std::size_t i = 0; i < TempEntry::kNameBytes; ++i) name[i] = e->name[i].load();
    name[TempEntry::kNameBytes - 1] = '\0';
    ::unlinkat(e->folder.load(), name, 0);
  }
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigemptyset(&default_action.sa_mask);
  sigaction(signal_number, &default_action, nullptr);
  // Unblocked, the signal ends the process here, whether raised or caused by a fault.
  sigset_t this_one;
  sigemptyset(&this_one);
  sigaddset(&this_one, signal_number);
  std::raise(signal_number);
  sigprocmask(SIG_UNBLOCK, &this_one, nullptr);
}

bool install_handler(int signal_number) {
  struct sigaction current {};
  if (sigaction(signal_number, nullptr, &current) != 0) return false;
  if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return true;
  struct sigaction action {};
  action.sa_handler = remove_temps_and_die;
  // No other signal interrupts the handler: a second one waits, and finds the files gone.
  sigfillset(&action.sa_mask);
  return sigaction(signal_number, &action, nullptr) == 0;
}

bool install_handlers() {
  bool all = true;
  for (int signal_number : kFatalSignals) all = install_handler(signal_number) && all;
#if defined(SIGRTMIN) && defined(SIGRTMAX)
  for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number) {
    all = install_handler(signal_number) && all;
  }
#endif
  return all;
}

// An entry that no file uses, taken for the caller; null when every entry is in use.
TempEntry* claim_free_entry() {
  for (TempEntry* e = g_entries.load(); e != nullptr; e = e->next) {
    int expected = TempEntry::free;
    if (e->state.compare_exchange_strong(expected, TempEntry::filling)) return e;
  }
  return nullptr;
}

}  // namespace

bool install_temp_cleanup() noexcept {
  static std::mutex installing;
  static bool installed = false;
  try {
    std::lock_guard lock(installing);
    if (!installed) installed = install_handlers();
    return installed;
  } catch (...) {
    return false;
  }
}

TempEntry* register_temp(int folder, const char* name) noexcept {
  const std::size_t length = std::strlen(name);
  if (length >= TempEntry::kNameBytes) return nullptr;
  TempEntry* entry = claim_free_entry();
  if (entry == nullptr) {
    entry = new (std::nothrow) TempEntry;
    if (entry == nullptr) return nullptr;
    entry->next = g_entries.load();
    while (!g_entries.compare_exchange_weak(entry->next, entry)) {
    }
  }
  entry->folder.store(folder);
  for (std::size_t i = 0; i <= length; ++i) entry->name[i].store(name[i]);
  entry->state.store(TempEntry::in_use);
  return entry;
}

void unregister_temp(TempEntry* entry) noexcept {
  if (entry != nullptr) entry->state.store(TempEntry::free);
}

}  // namespace wavio::detail

WAVIO_BEGIN_NAMESPACE

Status cleanup_on_signals() {
  if (detail::install_temp_cleanup()) return {};
  const int error = errno;
  return detail::unnamed_failure(detail::Problem::no_signal_handlers,
                                 {.text = std::strerror(error), .system_error = error});
}

WAVIO_END_NAMESPACE
