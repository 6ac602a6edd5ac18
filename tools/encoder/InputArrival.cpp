/*
 * Waits for a file to appear under its name, and removes inputs that are done with. AwaitInput
 * alternates between looking for the two names and sleeping on the folder's inotify watch; events
 * only wake it, and the names on disk decide.
 */
#include "tools/encoder/InputArrival.h"

#include "tools/common/ToolError.h"

#include <cerrno>
#include <cstring>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// lstat looks at the name itself, so even a link without a target counts as there.
bool Exists(const std::string &path) {
  struct stat info;
  return ::lstat(path.c_str(), &info) == 0;
}

// "in/a.wav" gives "in", "a.wav" gives "." and "/a.wav" gives "/".
std::string FolderOf(const std::string &path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

struct Watch {
  int Fd = ::inotify_init1(IN_CLOEXEC);
  ~Watch() {
    if (Fd >= 0)
      ::close(Fd);
  }
};

} // namespace

std::shared_ptr<void> InputHold(const std::string &path, bool remove) {
  if (!remove)
    return nullptr;
  // The pointer is null but still counted: the deleter runs once, when the last copy goes. A test
  // of the pointer therefore doesn't tell whether it holds the file.
  return std::shared_ptr<void>(nullptr, [path](void *) { ::unlink(path.c_str()); });
}

std::string SkipSignName(const std::string &path) { return path + ".skip"; }

Arrival AwaitInput(const std::string &path, const std::function<void()> &waiting) {
  if (Exists(path))
    return Arrival::Came;
  const std::string folder = FolderOf(path);
  const auto failed = [&](const std::string &why) {
    return ToolError("cannot wait for input \"" + path + "\" in \"" + folder + "\": " + why +
                     "; nothing was written");
  };
  Watch watch;
  if (watch.Fd < 0 ||
      ::inotify_add_watch(watch.Fd, folder.c_str(),
                          IN_MOVED_TO | IN_CREATE | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0)
    throw failed(std::strerror(errno));
  // Looked at again once watched: a rename just before the watch would otherwise be missed.
  alignas(inotify_event) char events[4096];
  for (bool told = false;; told = true) {
    // The input is looked for first, so it wins when both names are there.
    if (Exists(path))
      return Arrival::Came;
    if (Exists(SkipSignName(path)))
      return Arrival::Skipped;
    if (!told && waiting)
      waiting();
    const ssize_t got = ::read(watch.Fd, events, sizeof events);
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0)
      throw failed(got < 0 ? std::strerror(errno) : "the watch ended");
    // Events vary in length: `len` bytes of name follow each header.
    for (ssize_t at = 0; at < got;) {
      const auto *event = reinterpret_cast<const inotify_event *>(events + at);
      if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
        throw failed("the folder went away");
      at += ssize_t(sizeof(inotify_event) + event->len);
    }
  }
}
