/*
 * Wraps a tool's work in handlers that turn exceptions into an exit code.
 */
#include "tools/common/ToolMain.h"

#include "tools/common/ToolError.h"

#include <exception>
#include <string>

extern "C" {
#include <libavutil/log.h>
}

int RunTool(const std::function<void(ConsoleRows &)> &work) {
  av_log_set_level(AV_LOG_ERROR);
  // Declared outside the try block, so the handlers can still print on it.
  ConsoleRows console;
  try {
    work(console);
    return 0;
  } catch (const ToolError &e) {
    console.Error(e.what());
  } catch (const FileError &e) {
    console.Error(e.what());
  } catch (const std::exception &e) {
    console.Error(std::string("unexpected failure: ") + e.what());
  }
  return 1;
}
