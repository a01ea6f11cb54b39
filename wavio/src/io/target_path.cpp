#include "io/target_path.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__linux__)
#include <linux/magic.h>
#include <sys/statfs.h>
#endif

#include <cerrno>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "status.hpp"

namespace wavio::detail {
namespace {

// As many links as the system follows in one path.
constexpr int kMaxLinks = 40;

// Splits a path into its folder and its last part: "a/b" into "a" and "b", "b" into "." and
// "b", "/b" into "/" and "b". A path that ends in "/" has an empty last part.
void split(std::string_view path, std::string* folder, std::string* name) {
  // Assigned by length and character: GCC's optimiser warns falsely about overlapping copies
  // when a literal is assigned here.
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) {
    folder->assign(1, '.');
    name->assign(path.data(), path.size());
    return;
  }
  if (slash == 0) {
    folder->assign(1, '/');
  } else {
    folder->assign(path.data(), slash);
  }
  name->assign(path.data() + slash + 1, path.size() - slash - 1);
}

// A last part that can only name a folder.
bool names_a_folder(const std::string& name) {
  return name.empty() || name == "." || name == "..";
}

int open_folder(int base, const std::string& folder) {
  return ::openat(base, folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The process whose descriptor folder `folder` is ("<proc>/<pid>/fd" or
// "<proc>/<pid>/task/<tid>/fd"), or 0 when it is none.
pid_t descriptor_folder_owner(int folder) {
#if defined(__linux__)
  struct statfs fs {};
  if (::fstatfs(folder, &fs) != 0 || fs.f_type != PROC_SUPER_MAGIC) return 0;
  char self[40];
  std::snprintf(self, sizeof self, "/proc/self/fd/%d", folder);
  char where[PATH_MAX];
  const ssize_t n = ::readlink(self, where, sizeof where);
  if (n <= 0 || n == static_cast<ssize_t>(sizeof where)) return 0;
  std::vector<std::string_view> parts;
  for (std::string_view rest(where, static_cast<std::size_t>(n)); !rest.empty();) {
    const std::size_t slash = rest.find('/');
    if (slash != 0) parts.push_back(rest.substr(0, slash));
    if (slash == std::string_view::npos) break;
    rest.remove_prefix(slash + 1);
  }
  const std::size_t count = parts.size();
  if (count < 2 || parts[count - 1] != "fd") return 0;
  const std::string_view pid =
      count >= 4 && parts[count - 3] == "task" ? parts[count - 4] : parts[count - 2];
  pid_t owner = 0;
  const auto [end, error] = std::from_chars(pid.data(), pid.data() + pid.size(), owner);
  return error == std::errc() && end == pid.data() + pid.size() ? owner : 0;
#else
  (void)folder;
  return 0;
#endif
}

// The system's rule for links in shared folders such as /tmp: in a sticky folder that anyone
// may write, a link is followed only when it belongs to the follower or to the folder's owner,
// so that no other user can plant a link there that leads elsewhere.
bool may_follow(int folder, const struct stat& link) {
  struct stat dir {};
  if (::fstat(folder, &dir) != 0) return false;
  if ((dir.st_mode & S_ISVTX) == 0 || (dir.st_mode & S_IWOTH) == 0) return true;
  return link.st_uid == ::geteuid() || link.st_uid == dir.st_uid;
}

bool read_link(int folder, const std::string& name, std::string* text) {
  std::string buffer(PATH_MAX, '\0');
  const ssize_t n = ::readlinkat(folder, name.c_str(), buffer.data(), buffer.size());
  if (n < 0) return false;
  if (static_cast<std::size_t>(n) == buffer.size()) {
    errno = ENAMETOOLONG;
    return false;
  }
  buffer.resize(static_cast<std::size_t>(n));
  *text = std::move(buffer);
  return true;
}

}  // namespace

Status resolve_target(const char* path, TargetPath* target) {
  const auto fail = [path](int error) {
    return failure(path, Problem::cannot_create,
                   {.text = std::strerror(error), .system_error = error});
  };
  if (*path == '\0') return fail(ENOENT);
  std::string folder_name;
  std::string name;
  split(path, &folder_name, &name);
  UniqueFd folder(open_folder(AT_FDCWD, folder_name));
  std::string link_shown = path;
  for (int links = 0;; ++links) {
    if (!folder) return fail(errno);
    if (names_a_folder(name)) {
      const UniqueFd named(open_folder(folder.get(), name.empty() ? "." : name));
      if (!named) return fail(errno);
      return failure(path, Problem::cannot_create,
                     {.text = "is a directory", .system_error = EISDIR});
    }
    const pid_t owner = descriptor_folder_owner(folder.get());
    if (owner != 0 && owner == ::getpid()) {
      int descriptor = -1;
      const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), descriptor);
      if (error != std::errc() || end != name.data() + name.size() || descriptor < 0 ||
          ::fcntl(descriptor, F_GETFD) < 0) {
        return fail(EBADF);
      }
      target->descriptor = descriptor;
      return {};
    }
    struct stat st {};
    if (::fstatat(folder.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) return fail(errno);
      target->folder = std::move(folder);
      target->name = name;
      target->existing.reset();
      return {};
    }
    if (owner != 0 && S_ISLNK(st.st_mode)) {
      // Another process's descriptor: only the system can reach what it leads to.
      if (::fstatat(folder.get(), name.c_str(), &st, 0) != 0) return fail(errno);
    }
    if (!S_ISLNK(st.st_mode)) {
      target->folder = std::move(folder);
      target->name = name;
      target->existing = st;
      return {};
    }
    if (links == kMaxLinks) return fail(ELOOP);
    if (!may_follow(folder.get(), st)) {
      return failure(path, Problem::cannot_create,
                     {.text = "the symbolic link " + printable_name(link_shown) +
                              " is in a sticky folder that anyone may write and belongs to "
                              "neither this user nor the folder's owner, so it is not followed",
                      .system_error = EACCES});
    }
    std::string text;
    if (!read_link(folder.get(), name, &text)) return fail(errno);
    if (text.empty()) return fail(ENOENT);
    split(text, &folder_name, &name);
    UniqueFd next(open_folder(text[0] == '/' ? AT_FDCWD : folder.get(), folder_name));
    folder = std::move(next);
    link_shown = std::move(text);
  }
}

}  // namespace wavio::detail
