#include "app/Application.h"

#include <QMessageBox>
#include <exception>

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv) {}

bool TApplication::notify(QObject *receiver, QEvent *event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception &error) {
    ShowException(QString::fromUtf8(error.what()));
  } catch (...) {
    ShowException(UnknownErrorText());
  }
  return false;
}

void TApplication::ShowException(const QString &text) {
  QMessageBox box(QMessageBox::Critical, QStringLiteral("Vorlix"), text, QMessageBox::Ok,
                  activeWindow());
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

QString TApplication::UnknownErrorText() { return QStringLiteral("An unexpected error occurred."); }
