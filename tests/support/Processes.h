#pragma once
// What is left running, read from /proc. A zombie counts as gone: it runs no more and
// waits only for whoever adopted it to reap it.
#include <string>
#include <sys/types.h>

bool ProcessGone(pid_t pid);
int LiveProcessesInGroup(pid_t group);
// Polls up to ms until the process and every member of the group are gone.
bool WaitGone(pid_t pid, pid_t group, int ms);
// The pid a tool wrote into file (the fake tool's "pid FILE"), once its newline is there;
// -1 when it has not come within ms.
pid_t WaitForPidFile(const std::string &file, int ms);
// Whether a child of this process has been reaped by whoever started it: neither running
// nor a zombie. One not reaped yet is reaped by the look.
bool Reaped(pid_t child);
