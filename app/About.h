#pragma once
// The About box: the version and the address of the product page.
#include <QDialog>

class QLabel;
class QPushButton;

class TAboutForm : public QDialog {
public:
  // The remarks link points at MakerHost.
  TAboutForm(QWidget *Owner, const QString &MakerHost);

  QLabel *Label1 = nullptr;
  QLabel *Label2 = nullptr;
  QLabel *Label3 = nullptr;
  QPushButton *Button1 = nullptr;

  void Label3Click();
  void Button1Click();

protected:
  bool eventFilter(QObject *Watched, QEvent *Event) override;
};
