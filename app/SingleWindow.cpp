#include "app/SingleWindow.h"

#include <QDataStream>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {
// What a start sends: a version, then the names. Anything else is not ours and is dropped.
constexpr quint32 Magic = 0x564f5231; // "VOR1"
// Far above any list of names a file manager hands over.
constexpr qint64 MaxMessage = 16 << 20;
} // namespace

TSingleWindow::TSingleWindow(const QString &Name) : name_(Name.isEmpty() ? DefaultName() : Name) {}

TSingleWindow::~TSingleWindow() = default;

QString TSingleWindow::DefaultName() {
  QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (folder.isEmpty())
    folder = QDir::tempPath();
  return folder + QStringLiteral("/vorlix-window");
}

bool TSingleWindow::HandOver(const QStringList &Names) const {
  QLocalSocket socket;
  socket.connectToServer(name_);
  if (!socket.waitForConnected(TimeoutMs))
    return false;
  QByteArray message;
  {
    QDataStream out(&message, QIODevice::WriteOnly);
    out << Magic << Names;
  }
  socket.write(message);
  if (!socket.waitForBytesWritten(TimeoutMs))
    return false;
  // The window answers once it has the names, so that they are not lost with this process.
  return socket.waitForReadyRead(TimeoutMs) && socket.readAll() == "ok";
}

bool TSingleWindow::Listen() {
  server_ = new QLocalServer(this);
  // Only the user may hand over files.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  connect(server_, &QLocalServer::newConnection, this, [this] { TakeConnection(); });
  if (server_->listen(name_))
    return true;
  if (server_->serverError() == QAbstractSocket::AddressInUseError) {
    // Taken only when nobody answers there: a window that was killed left it behind.
    QLocalSocket probe;
    probe.connectToServer(name_);
    if (!probe.waitForConnected(TimeoutMs) && QLocalServer::removeServer(name_) &&
        server_->listen(name_))
      return true;
  }
  error_ = server_->errorString();
  return false;
}

void TSingleWindow::TakeConnection() {
  while (QLocalSocket *socket = server_->nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
      if (socket->bytesAvailable() > MaxMessage) {
        socket->abort();
        return;
      }
      // The version first, so that a stranger is turned away before any length is trusted.
      QDataStream in(socket);
      in.startTransaction();
      quint32 magic = 0;
      in >> magic;
      if (in.status() == QDataStream::Ok && magic != Magic) {
        socket->abort();
        return;
      }
      QStringList names;
      in >> names;
      if (!in.commitTransaction())
        return; // more to come
      socket->write("ok");
      socket->flush();
      if (OnNames)
        OnNames(names);
    });
  }
}
