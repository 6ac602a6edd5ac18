// A stand-in for the outside tools in tests: it follows a small script so a test has exact
// control over what appears on the terminal, when, and which files get written.
//
// The script is the file named by VORLIX_FAKE_SCRIPT, else "<argv[0]>.script" beside the
// tool (so a test can link this program as "flac.exe" and put "flac.exe.script" beside it).
// One command a line; empty lines and lines starting with '#' are skipped:
//   print TEXT              TEXT and a newline (TEXT kept exactly, trailing blanks too)
//   eprint TEXT             the same on standard error
//   cr TEXT                 a carriage return, then TEXT without newline (rewrites the row)
//   write TEXT              TEXT with escapes \n \r \t \\ \xHH, nothing added
//   sleep MS                sleep MS milliseconds
//   await FILE TEXT         wait until the last line of FILE is TEXT (where a test writes what
//                           it has seen), at most a minute
//   rows N [PREFIX]         rows "PREFIX1" .. "PREFIXN" (PREFIX defaults to "row ")
//   bytes N                 N bytes of output as fast as possible, in rows of 100 bytes
//   pwd                     the working folder as a row
//   env NAME                the value of the environment variable NAME as a row
//   tty                     a row "tty NAME controlling" (or "no-controlling"), NAME of stdin
//   session                 a row "session SID group PGID pid PID"
//   pid FILE                the tool's own pid and a newline into FILE
//   args FILE               append argv[1..] to FILE, one a line
//   args0 FILE              append argv[1..] to FILE, each ended by a NUL byte (exact)
//   print-arg-after OPT TEXT  TEXT, the argument that follows OPT in double quotes, a newline
//   copy-arg-after OPT SRC  copy file SRC to the path that follows argument OPT
//   copy-arg N SRC          copy file SRC to argv[N]
//   touch-arg-after OPT     create an empty file at the path that follows argument OPT
//   child MS [PIDFILE]      start a child that sleeps MS (same process group); its pid
//                           goes into PIDFILE when given
//   exit CODE               end now with CODE (the default at the script's end is 0)
// A failing command ends the tool with code 97 and a message on standard error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

int gArgc;
char **gArgv;

[[noreturn]] void Fail(const std::string &message) {
  std::cerr << "faketool: " << message << std::endl;
  std::_Exit(97);
}

void WriteAll(int fd, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      std::_Exit(98);
    }
    done += static_cast<std::size_t>(n);
  }
}

void SleepMs(long ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

long Number(const std::string &text) {
  char *end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0')
    Fail("not a number: " + text);
  return value;
}

std::string Unescape(const std::string &text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const char c = text[++i];
    if (c == 'n')
      out += '\n';
    else if (c == 'r')
      out += '\r';
    else if (c == 't')
      out += '\t';
    else if (c == 'x' && i + 2 < text.size()) {
      out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
      i += 2;
    } else
      out += c;
  }
  return out;
}

int ArgAfter(const std::string &option) {
  for (int i = 1; i + 1 < gArgc; ++i)
    if (option == gArgv[i])
      return i + 1;
  Fail("no argument after " + option);
}

void CopyFile(const std::string &from, const std::string &to) {
  std::ifstream in(from, std::ios::binary);
  if (!in)
    Fail("cannot read " + from);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << in.rdbuf();
  if (!out.flush())
    Fail("cannot write " + to);
}

void AppendArgs(const std::string &file, char end) {
  std::ofstream out(file, std::ios::binary | std::ios::app);
  for (int i = 1; i < gArgc; ++i)
    out << gArgv[i] << end;
  if (!out.flush())
    Fail("cannot write " + file);
}

void Child(long ms, const std::string &pidFile) {
  const pid_t pid = ::fork();
  if (pid < 0)
    Fail("fork failed");
  if (pid == 0) {
    SleepMs(ms);
    std::_Exit(0);
  }
  if (!pidFile.empty()) {
    std::ofstream out(pidFile, std::ios::trunc);
    out << pid << '\n';
  }
}

// The last line of file, empty when it has none.
std::string LastLine(const std::string &file) {
  std::ifstream in(file, std::ios::binary);
  std::string line, last;
  while (std::getline(in, line))
    last = line;
  return last;
}

void Await(const std::string &file, const std::string &text) {
  for (int waited = 0; LastLine(file) != text; ++waited) {
    if (waited >= 60000)
      Fail("never saw \"" + text + "\" in " + file);
    SleepMs(1);
  }
}

void Execute(const std::string &command, const std::string &rest) {
  // a: the first word; b: everything after it (file names may hold spaces)
  const std::size_t space = rest.find(' ');
  const std::string a = rest.substr(0, space);
  const std::string b = space == std::string::npos ? std::string() : rest.substr(space + 1);
  if (command == "print")
    WriteAll(1, rest + "\n");
  else if (command == "eprint")
    WriteAll(2, rest + "\n");
  else if (command == "cr")
    WriteAll(1, "\r" + rest);
  else if (command == "write")
    WriteAll(1, Unescape(rest));
  else if (command == "sleep")
    SleepMs(Number(a));
  else if (command == "await")
    Await(a, b);
  else if (command == "rows") {
    const std::string prefix = b.empty() ? "row " : b;
    std::string text;
    for (long i = 1; i <= Number(a); ++i)
      text += prefix + std::to_string(i) + "\n";
    WriteAll(1, text);
  } else if (command == "bytes" || command == "crbytes") {
    long left = Number(a);
    const std::string row =
        command == "bytes" ? std::string(99, 'x') + "\n" : "\r" + std::string(99, 'x');
    while (left > 0) {
      const long n = left < 100 ? left : 100;
      WriteAll(1, row.substr(100 - static_cast<std::size_t>(n)));
      left -= n;
    }
  } else if (command == "pwd") {
    char buffer[4096];
    if (!::getcwd(buffer, sizeof buffer))
      Fail("getcwd failed");
    WriteAll(1, std::string(buffer) + "\n");
  } else if (command == "env") {
    const char *value = std::getenv(a.c_str());
    WriteAll(1, std::string(value ? value : "") + "\n");
  } else if (command == "tty") {
    const char *name = ::ttyname(0);
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY);
    if (fd >= 0)
      ::close(fd);
    WriteAll(1, std::string("tty ") + (name ? name : "none") +
                    (fd >= 0 ? " controlling" : " no-controlling") + "\n");
  } else if (command == "session") {
    WriteAll(1, "session " + std::to_string(::getsid(0)) + " group " + std::to_string(::getpgrp()) +
                    " pid " + std::to_string(::getpid()) + "\n");
  } else if (command == "pid") {
    std::ofstream out(rest, std::ios::trunc);
    out << ::getpid() << '\n';
  } else if (command == "args")
    AppendArgs(rest, '\n');
  else if (command == "args0")
    AppendArgs(rest, '\0');
  else if (command == "print-arg-after")
    WriteAll(1, b + "\"" + gArgv[ArgAfter(a)] + "\"\n");
  else if (command == "copy-arg-after")
    CopyFile(b, gArgv[ArgAfter(a)]);
  else if (command == "copy-arg") {
    const long n = Number(a);
    if (n < 0 || n >= gArgc)
      Fail("no argument " + a);
    CopyFile(b, gArgv[n]);
  } else if (command == "touch-arg-after") {
    const int fd = ::open(gArgv[ArgAfter(a)], O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
      Fail("cannot create file");
    ::close(fd);
  } else if (command == "child")
    Child(Number(a), b);
  else if (command == "exit")
    std::exit(static_cast<int>(Number(a)));
  else
    Fail("unknown command: " + command);
}

} // namespace

int main(int argc, char **argv) {
  gArgc = argc;
  gArgv = argv;
  const char *named = std::getenv("VORLIX_FAKE_SCRIPT");
  const std::string scriptPath = named && *named ? named : std::string(argv[0]) + ".script";
  std::ifstream script(scriptPath, std::ios::binary);
  if (!script)
    Fail("no script " + scriptPath);
  std::string line;
  while (std::getline(script, line)) {
    if (line.empty() || line[0] == '#')
      continue;
    const std::size_t space = line.find(' ');
    const std::string command = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    Execute(command, rest);
  }
  return 0;
}
