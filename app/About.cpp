/*
 * Builds a small fixed-size dialog in which a plain label plays the part of a link. The
 * constructor places the controls by pixel and installs the dialog as event filter on Label3, so a
 * left-button release there ends in Label3Click, which opens the very text the label displays. The
 * OK button closes the dialog through accept().
 */
#include "app/About.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

#include "app/Dialogs.h"
#include "app/Maker.h"

TAboutForm::TAboutForm(QWidget *Owner, const QString &MakerHost) : QDialog(Owner, Qt::Tool) {
  setWindowTitle(QStringLiteral("About Vorlix"));
  QFont font;
  font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("DejaVu Sans Condensed"),
                    QStringLiteral("Sans Serif")});
  font.setPixelSize(11);
  setFont(font);
  setFixedSize(293, 172);

  Label1 = new QLabel(QStringLiteral("Vorlix version "), this);
  Label1->move(56, 24);
  Label1->resize(230, 16);
  Label2 = new QLabel(QStringLiteral("see remarks at:"), this);
  Label2->move(56, 48);
  Label2->adjustSize();
  Label3 = new QLabel(MakerUrl(MakerHost, QStringLiteral("/net/vorlix.html")), this);
  Label3->move(56, 72);
  QFont link = Label3->font();
  link.setUnderline(true);
  Label3->setFont(link);
  Label3->setStyleSheet(QStringLiteral("color: blue"));
  Label3->setCursor(Qt::PointingHandCursor);
  Label3->adjustSize();
  Label3->installEventFilter(this);
  Button1 = new QPushButton(QStringLiteral("OK"), this);
  Button1->setGeometry(56, 104, 75, 25);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
}

// The label has no clicked signal, so its mouse release is caught here. Returning true keeps the
// handled release from the label; every other event goes on to QDialog.
bool TAboutForm::eventFilter(QObject *Watched, QEvent *Event) {
  if (Watched == Label3 && Event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent *>(Event)->button() == Qt::LeftButton) {
    Label3Click();
    return true;
  }
  return QDialog::eventFilter(Watched, Event);
}

void TAboutForm::Label3Click() { OpenOrSay(this, Label3->text()); }

void TAboutForm::Button1Click() { accept(); }
