/*
 * Polls a condition against the steady clock, so a change of the system time can't bend the limit,
 * and looks once even with a timeout of zero.
 */
#include "WaitFor.h"

#include <QCoreApplication>

#include <chrono>
#include <thread>

bool WaitFor(const std::function<bool()> &done, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= end)
      return false;
    if (QCoreApplication::instance())
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}
