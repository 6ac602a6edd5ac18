#include "app/WrapButton.h"

#include <QStyleOptionButton>
#include <QFontMetrics>
#include <QStylePainter>

TWrapButton::TWrapButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

void TWrapButton::paintEvent(QPaintEvent *) {
  QStylePainter p(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  p.drawControl(QStyle::CE_PushButton, option);
  const QRect area = rect().adjusted(4, 4, -4, -4);
  // A caption that would not fit is made smaller rather than cut.
  QFont font = this->font();
  const int flags = Qt::AlignCenter | Qt::TextWordWrap;
  while (font.pixelSize() > 7 &&
         QFontMetrics(font).boundingRect(area, flags, text()).height() > area.height())
    font.setPixelSize(font.pixelSize() - 1);
  p.setFont(font);
  p.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  p.drawText(area, flags, text());
}
