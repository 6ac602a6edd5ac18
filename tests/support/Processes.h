#pragma once
// What is left running, read from /proc. A zombie counts as gone: it runs no more and
// waits only for whoever adopted it to reap it.
#include <sys/types.h>

bool ProcessGone(pid_t pid);
int LiveProcessesInGroup(pid_t group);
// Polls up to ms until the process and every member of the group are gone.
bool WaitGone(pid_t pid, pid_t group, int ms);
