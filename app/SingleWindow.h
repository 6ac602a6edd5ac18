#pragma once
// One window for the user: a second start hands its files to the window that runs and ends.
// The window listens on a local socket in the user's runtime folder; a start first tries to
// reach it there. A socket left by a window that was killed answers nobody and is taken over.
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QLocalServer;

class TSingleWindow : public QObject {
public:
  // Name: the socket's full path; empty takes the one in the user's runtime folder.
  explicit TSingleWindow(const QString &Name = QString());
  ~TSingleWindow() override;

  // $XDG_RUNTIME_DIR/vorlix-window (the folder Qt names for it where the variable is unset).
  static QString DefaultName();
  const QString &Name() const { return name_; }

  // Hands Names to the window listening at Name; true when it took them, and this start is
  // done. Waits at most TimeoutMs for the window to take them.
  bool HandOver(const QStringList &Names) const;
  // Becomes the window others hand their files to; false (why in Error) when the socket
  // can't be made.
  bool Listen();
  QString Error() const { return error_; }
  // Called with the names of each later start, once they have all arrived.
  std::function<void(const QStringList &Names)> OnNames;

  static constexpr int TimeoutMs = 2000;

private:
  void TakeConnection();

  QString name_;
  QString error_;
  QLocalServer *server_ = nullptr;
};
