#pragma once
// A notice on the desktop (org.freedesktop.Notifications on the session bus), for when the
// user looks elsewhere. Where no bus or no notification service runs, nothing is shown.
#include <QString>

// Asks the service to show Summary and Body; false when there is no service to ask. Does not
// wait for its answer.
bool NotifyDesktop(const QString &Summary, const QString &Body);
