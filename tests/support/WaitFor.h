#pragma once
// The one way a test waits for something another process or the event loop brings about.
#include <functional>

// Polls done() about every millisecond until it holds or timeoutMs has passed; answers
// done(). Where a Qt application exists, its events are handled between polls, so timers,
// windows and process watchers go on working while the test waits.
bool WaitFor(const std::function<bool()> &done, int timeoutMs = 5000);
