/*
 * Passes text straight to and from Qt's application-wide clipboard, so the application object must
 * exist first.
 */
#include "app/SystemClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

QString TSystemClipboard::GetText() { return QGuiApplication::clipboard()->text(); }

void TSystemClipboard::SetText(const QString &Text) { QGuiApplication::clipboard()->setText(Text); }

void TSystemClipboard::Clear() { QGuiApplication::clipboard()->clear(); }
