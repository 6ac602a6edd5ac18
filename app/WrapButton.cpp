#include "app/WrapButton.h"

#include <QStyleOptionButton>
#include <QStylePainter>

TWrapButton::TWrapButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

void TWrapButton::paintEvent(QPaintEvent *) {
  QStylePainter p(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  p.drawControl(QStyle::CE_PushButton, option);
  const QRect area = rect().adjusted(4, 4, -4, -4);
  p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text());
}
