// sleep.exe MS: waits MS milliseconds and prints nothing. The program starts it to give
// its terminal a first occupant.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sleep.exe MILLISECONDS\n");
    return 2;
  }
  char *end = nullptr;
  errno = 0;
  const long long ms = std::strtoll(argv[1], &end, 10);
  if (argv[1][0] == '\0' || *end != '\0' || errno != 0 || ms < 0) {
    std::fprintf(stderr, "sleep.exe: not a number of milliseconds: %s\n", argv[1]);
    return 2;
  }
  timespec left = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return 0;
}
