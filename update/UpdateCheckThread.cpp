/*
 * Runs the version-file check on a worker thread and posts its outcome to an object living on the
 * owner's thread, whose event loop then calls done. An exception travels inside the outcome,
 * because one leaving the thread function would terminate the program.
 */
#include "update/UpdateCheckThread.h"

#include "update/VersionFileCheck.h"

UpdateCheckThread::UpdateCheckThread(QString url, QString fileVersion, QString productVersion,
                                     TDone done)
    : receiver_(std::make_unique<QObject>()) {
  thread_ = std::thread([this, url = std::move(url), fileVersion = std::move(fileVersion),
                         productVersion = std::move(productVersion), done = std::move(done)] {
    TOutcome outcome;
    try {
      outcome.Result = CheckVersionFile(http_, url, fileVersion, productVersion, outcome.Message);
    } catch (...) {
      outcome.Error = std::current_exception();
    }
    QMetaObject::invokeMethod(
        receiver_.get(), [done, outcome] { done(outcome); }, Qt::QueuedConnection);
  });
}

UpdateCheckThread::~UpdateCheckThread() {
  // Cancel must precede join, which would otherwise wait until the transfer finished or timed out.
  http_.Cancel();
  thread_.join();
  // receiver_ goes after the thread, so nothing is queued to it while it is destroyed.
}
