/*
 * Prints one notice, converts nothing and exits with 0.
 */
#include <cstdio>

int main() {
  std::puts("Vorlix: the main window is not built yet; nothing is converted.");
  return 0;
}
