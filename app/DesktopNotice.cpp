#include "app/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {
const char *const Service = "org.freedesktop.Notifications";
} // namespace

bool NotifyDesktop(const QString &Summary, const QString &Body) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface())
    return false;
  // Only a service that runs: starting one for a notice is not ours to do.
  if (!bus.interface()->isServiceRegistered(QLatin1String(Service)).value())
    return false;
  QDBusMessage call = QDBusMessage::createMethodCall(
      QLatin1String(Service), QStringLiteral("/org/freedesktop/Notifications"),
      QLatin1String(Service), QStringLiteral("Notify"));
  QVariantMap hints;
  // Lets the desktop find the program's name and icon.
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("vorlix"));
  // Body markup is optional for servers; the texts are plain, so their angle brackets are kept.
  QString body = Body.toHtmlEscaped();
  call << QStringLiteral("Vorlix") << 0u << QStringLiteral("vorlix") << Summary << body
       << QStringList() << hints << -1;
  return bus.send(call);
}
