#pragma once
#include <functional>
#include <memory>
#include <string>

// An input that another process is still making: it comes under its name only once whole
// (renamed into place), or a file named as it with ".skip" added says that it will not come.
enum class Arrival { Came, Skipped };

// The name that tells the encoder an awaited input will not come.
std::string SkipSignName(const std::string &path);

// Returns once `path` or its skip sign is there, watching its folder (inotify) meanwhile, and
// calling `waiting` first when it must wait; throws ToolError when the folder can't be
// watched or goes away.
Arrival AwaitInput(const std::string &path, const std::function<void()> &waiting = {});

// Held by every reader of an input; when `remove` the last to let go removes the file (a
// temporary input, of which the folder keeps only what is still to be encoded).
std::shared_ptr<void> InputHold(const std::string &path, bool remove);
