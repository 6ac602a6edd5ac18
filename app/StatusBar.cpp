/*
 * Lays sunken labels side by side and keeps each panel's text and link target in lists that share
 * the labels' index. The lists hold the text as given, while the label gets a one-row or HTML form
 * of it. Setting plain text drops the panel's link.
 */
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
    // Two pixels part the panels: widths 100 and 50 put the second at x = 102.
    x += width + 2;
    panels_.append(panel);
    texts_.append(QString());
    links_.append(QString());
  }
}

QString TStatusBar::PanelText(int index) const { return texts_.at(index); }

void TStatusBar::SetPanelText(int index, const QString &text) {
  texts_[index] = text;
  links_[index].clear();
  QLabel *panel = panels_.at(index);
  panel->setTextFormat(Qt::PlainText);
  panel->setTextInteractionFlags(Qt::NoTextInteraction);
  // A panel has room for one row; a line break in the text is shown as a blank.
  panel->setText(QString(text).replace('\n', ' '));
}

void TStatusBar::SetPanelLink(int index, const QString &text, const QString &target) {
  texts_[index] = text;
  links_[index] = target;
  QLabel *panel = panels_.at(index);
  panel->setTextFormat(Qt::RichText);
  panel->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  // The label reads this as HTML, so both parts are escaped; a caption like "a<b" would otherwise
  // start a tag.
  panel->setText(QStringLiteral("<a href=\"") + target.toHtmlEscaped() + QStringLiteral("\">") +
                 QString(text).replace('\n', ' ').toHtmlEscaped() + QStringLiteral("</a>"));
}
