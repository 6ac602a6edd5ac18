#include "platform/Terminal.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <vterm.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace {

// Answers to terminal queries would only go back into the tool's input; nobody reads them.
void DiscardOutput(const char *, size_t, void *) {}

} // namespace

Terminal::Terminal(int columns, int rows) {
  if (columns < 1 || rows < 1)
    return;
  master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_ < 0)
    return;
  char name[256];
  if (::grantpt(master_) != 0 || ::unlockpt(master_) != 0 ||
      ::ptsname_r(master_, name, sizeof name) != 0) {
    ::close(master_);
    master_ = -1;
    return;
  }
  slaveName_ = name;
  // Never blocks us: only the end mark is written through it.
  slave_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);

  // Like an ordinary terminal: "\n" comes out as CR LF. Nobody types, so nothing echoes.
  termios mode;
  if (slave_ >= 0 && ::tcgetattr(slave_, &mode) == 0) {
    mode.c_oflag |= OPOST | ONLCR;
    mode.c_lflag &= ~(ECHO | ECHONL);
    ::tcsetattr(slave_, TCSANOW, &mode);
  }

  vt_ = vterm_new(rows, columns);
  if (!vt_)
    return;
  vterm_set_utf8(vt_, 1);
  vterm_output_set_callback(vt_, DiscardOutput, nullptr);
  screen_ = vterm_obtain_screen(vt_);
  vterm_screen_reset(screen_, 1);
  columns_ = 0;
  Resize(columns, rows);
}

Terminal::~Terminal() {
  if (vt_)
    vterm_free(vt_);
  if (slave_ >= 0)
    ::close(slave_);
  if (master_ >= 0)
    ::close(master_);
}

bool Terminal::Resize(int columns, int rows) {
  if (!IsOpen() || columns < 1 || rows < 1)
    return false;
  if (columns != columns_ || rows != rows_)
    vterm_set_size(vt_, rows, columns);
  columns_ = columns;
  rows_ = rows;
  winsize size = {};
  size.ws_col = static_cast<unsigned short>(columns);
  size.ws_row = static_cast<unsigned short>(rows);
  ::ioctl(master_, TIOCSWINSZ, &size);
  return true;
}

void Terminal::Clear() {
  if (!IsOpen())
    return;
  // Whatever a previous tool left unread must not show up on the blank screen. Bounded, in
  // case a leftover process keeps writing.
  char buffer[65536];
  for (int i = 0; i < 256 && ::read(master_, buffer, sizeof buffer) > 0; ++i) {
  }
  vterm_screen_reset(screen_, 1);
}

std::size_t Terminal::Drain(int timeoutMs) {
  if (!IsOpen())
    return 0;
  // A bounded share a call, so a tool that writes without pause cannot keep the caller from
  // its own work. Bytes alone are no bound: every row that scrolls moves the whole screen,
  // which on a large screen costs milliseconds per kilobyte.
  using Clock = std::chrono::steady_clock;
  constexpr std::size_t MostBytes = 65536;
  const Clock::time_point until = Clock::now() + std::chrono::milliseconds(20);
  std::size_t total = 0;
  char buffer[4096];
  while (total < MostBytes) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      vterm_input_write(vt_, buffer, static_cast<std::size_t>(n));
      total += static_cast<std::size_t>(n);
      if (Clock::now() >= until)
        return total;
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 && errno == EAGAIN && total == 0 && timeoutMs > 0) {
      pollfd fd = {master_, POLLIN, 0};
      const int ready = ::poll(&fd, 1, timeoutMs);
      timeoutMs = 0;
      if (ready > 0)
        continue;
    }
    return total;
  }
  return total;
}

void Terminal::DrainWritten(int timeoutMs) {
  if (!IsOpen())
    return;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + std::chrono::milliseconds(timeoutMs);
  // Never shown: it is taken out before the screen sees the bytes.
  static constexpr std::string_view mark = "\x1b]vorlix-end\x07";
  const bool marked =
      slave_ >= 0 && ::write(slave_, mark.data(), mark.size()) == ssize_t(mark.size());
  if (!marked) {
    // Without the mark, the end is when nothing has come for a while.
    while (Drain(10) > 0 && Clock::now() < end) {
    }
    return;
  }
  std::string held; // read but not fed yet: it may end in the start of the mark
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(master_, buffer, sizeof buffer);
    if (n > 0) {
      held.append(buffer, static_cast<std::size_t>(n));
      const std::size_t at = held.find(mark);
      if (at != std::string::npos) {
        held.erase(at, mark.size());
        break;
      }
      const std::size_t feed = held.size() - std::min(held.size(), mark.size() - 1);
      vterm_input_write(vt_, held.data(), feed);
      held.erase(0, feed);
      continue;
    }
    if (n < 0 && errno == EINTR)
      continue;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0)
      break;
    pollfd fd = {master_, POLLIN, 0};
    ::poll(&fd, 1, static_cast<int>(left));
  }
  vterm_input_write(vt_, held.data(), held.size());
}

void Terminal::Feed(std::string_view bytes) {
  if (vt_)
    vterm_input_write(vt_, bytes.data(), bytes.size());
}

std::string Terminal::Row(int row) const {
  if (!IsOpen() || row < 0 || row >= rows_)
    return {};
  const VTermRect rect = {row, row + 1, 0, columns_};
  std::vector<char> text(static_cast<std::size_t>(columns_) * 4 * VTERM_MAX_CHARS_PER_CELL);
  const std::size_t length = vterm_screen_get_text(screen_, text.data(), text.size(), rect);
  return std::string(text.data(), length < text.size() ? length : text.size());
}
