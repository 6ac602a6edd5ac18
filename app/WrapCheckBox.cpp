#include "app/WrapCheckBox.h"

#include <QStyleOptionButton>
#include <QFontMetrics>
#include <QStylePainter>

TWrapCheckBox::TWrapCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent) {}

void TWrapCheckBox::paintEvent(QPaintEvent *) {
  QStylePainter p(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  option.rect = QRect(0, (height() - box.height()) / 2, box.width(), box.height());
  p.drawPrimitive(QStyle::PE_IndicatorCheckBox, option);
  const QRect area(box.width() + 4, 0, width() - box.width() - 4, height());
  // Fonts differ from system to system; a caption that would not fit its rows is made smaller
  // rather than cut.
  QFont font = this->font();
  const int flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
  while (font.pixelSize() > 7 &&
         QFontMetrics(font).boundingRect(area, flags, text()).height() > area.height())
    font.setPixelSize(font.pixelSize() - 1);
  p.setFont(font);
  p.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(area, flags, text());
}

bool TWrapCheckBox::hitButton(const QPoint &pos) const { return rect().contains(pos); }
