#pragma once
// A pseudo-terminal whose output feeds a screen of fixed size, so that a tool's rows read
// back exactly as a console shows them: carriage returns overwrite, old rows scroll away.
#include <memory>
#include <string>
#include <string_view>

struct VTerm;
struct VTermScreen;

class Terminal {
public:
  // Opens the pseudo-terminal and a blank screen; IsOpen() tells whether that worked.
  Terminal(int columns, int rows);
  ~Terminal();
  Terminal(const Terminal &) = delete;
  Terminal &operator=(const Terminal &) = delete;

  bool IsOpen() const { return master_ >= 0 && vt_ != nullptr; }
  // The slave side's device name, for a child to open as its controlling terminal.
  const std::string &SlaveName() const { return slaveName_; }
  int MasterFd() const { return master_; }

  int Columns() const { return columns_; }
  int Rows() const { return rows_; }
  // Sizes below 1 are refused (false); the screen's text is kept where it fits.
  bool Resize(int columns, int rows);

  // Drops output not read yet, blanks the screen and puts the cursor at the top left.
  void Clear();

  // Feeds what the master side holds, up to 64 KiB, into the screen. Waits up to timeoutMs
  // for the first bytes (0: only what is there). Returns the number of bytes fed.
  std::size_t Drain(int timeoutMs);
  // Feeds everything a tool that has ended wrote, however late the system hands it over: a
  // mark written behind it comes out after all of it. Waits at most timeoutMs, for a child the
  // tool left behind may write on.
  void DrainWritten(int timeoutMs);
  // Feeds bytes into the screen as if a tool had written them.
  void Feed(std::string_view bytes);

  // One row as UTF-8, blank cells as spaces up to the last written cell; empty outside.
  std::string Row(int row) const;

  void SetTitle(const std::string &title) { title_ = title; }
  const std::string &Title() const { return title_; }

private:
  int master_ = -1;
  int slave_ = -1; // held open so the master never sees a hang-up between tools
  std::string slaveName_;
  VTerm *vt_ = nullptr;
  VTermScreen *screen_ = nullptr;
  int columns_ = 0;
  int rows_ = 0;
  std::string title_;
};
