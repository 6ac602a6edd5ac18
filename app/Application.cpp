#include "app/Application.h"

#include <QMessageBox>

#include "app/WindowFit.h"
#include <exception>

namespace {

// Must run before Qt's application object exists.
int &PrepareScaling(int &argc, char **argv) {
  // The window scales itself with the desktop's font. Qt is left whole factors only, so that a
  // font dpi of 168 reaches the window as a larger font, not as 1.75 of every pixel: indicators,
  // frames and text then all grow together.
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::Floor);
  FitDeviceScaleToScreen(argc, argv);
  return argc;
}

} // namespace

TApplication::TApplication(int &argc, char **argv)
    : QApplication(PrepareScaling(argc, argv), argv) {}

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
