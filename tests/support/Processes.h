#pragma once
// Processes as /proc shows them: what is left running, a program's children and the files
// they hold open. A zombie counts as gone: it runs no more and waits only for whoever adopted
// it to reap it.
#include <string>
#include <sys/types.h>
#include <vector>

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

// A running child of parent started as a program whose file name is name (the tool's own
// name, "flac.exe", even where that is a link); -1 when there is none.
pid_t FindChild(pid_t parent, const std::string &name);
// The arguments the process was started with; empty when it is gone.
std::vector<std::string> CommandLineOf(pid_t pid);
// The size of the largest file the process holds open for writing in folder, also one made
// there without a name (O_TMPFILE), as our tools make their output until it is whole; -1 when
// it writes none there.
long long BytesWrittenIn(pid_t pid, const std::string &folder);
// How far the process has come in the file at path: the offset of the descriptor it holds
// it by (the furthest of several); -1 when it holds it not at all.
long long OffsetIn(pid_t pid, const std::string &path);
// Whether the process holds the file at path open.
bool HoldsFile(pid_t pid, const std::string &path);
// Whether the process is stopped by a signal (SIGSTOP), so that it reads and writes nothing.
bool Stopped(pid_t pid);
