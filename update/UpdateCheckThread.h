#pragma once
// The version-file check (CheckVersionFile) on a thread of its own, so that a slow or silent
// server never holds the window: the outcome comes back on the owner's thread, through its
// event loop. Destroying the check ends its transfer at once and drops an outcome not yet
// delivered.
#include "update/Http.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <thread>

class UpdateCheckThread {
public:
  struct TOutcome {
    int Result = -1; // as CheckVersionFile returns it
    QString Message;
    // The EConvertError of a version part that is not a number, for the owner to raise.
    std::exception_ptr Error;
  };
  using TDone = std::function<void(const TOutcome &)>;

  // Starts the check at once; done runs later on the calling thread, which needs an event loop.
  UpdateCheckThread(QString url, QString fileVersion, QString productVersion, TDone done);
  ~UpdateCheckThread();
  UpdateCheckThread(const UpdateCheckThread &) = delete;
  UpdateCheckThread &operator=(const UpdateCheckThread &) = delete;

private:
  THttp http_;
  // Lives on the owner's thread; outcomes are queued to it, and die with it.
  std::unique_ptr<QObject> receiver_;
  std::thread thread_;
};
