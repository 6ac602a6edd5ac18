#pragma once
// The application object: an error that escapes an event handler is shown in a message box,
// and the program goes on.
#include <QApplication>

class TApplication : public QApplication {
public:
  TApplication(int &argc, char **argv);
  bool notify(QObject *receiver, QEvent *event) override;
  // Shows the text of an error the way the program shows every uncaught error.
  static void ShowException(const QString &text);
  // Shown for an error that carries no text of its own.
  static QString UnknownErrorText();
};
