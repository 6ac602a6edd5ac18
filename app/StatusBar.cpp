#include "app/StatusBar.h"

#include <QLabel>

TStatusBar::TStatusBar(QWidget *parent, const QList<int> &panelWidths, int height)
    : QFrame(parent) {
  int x = 0;
  for (int width : panelWidths) {
    auto *panel = new QLabel(this);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setTextFormat(Qt::PlainText);
    panel->setContentsMargins(2, 0, 2, 0);
    panel->setGeometry(x, 0, width, height);
    x += width + 2;
    panels_.append(panel);
    texts_.append(QString());
  }
}

QString TStatusBar::PanelText(int index) const { return texts_.at(index); }

void TStatusBar::SetPanelText(int index, const QString &text) {
  texts_[index] = text;
  // A panel has room for one row; a line break in the text is shown as a blank.
  panels_.at(index)->setText(QString(text).replace('\n', ' '));
}
