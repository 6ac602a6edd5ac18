/*
 * Lets the style draw an empty button, then draws the caption over it, wrapped and in a size found
 * anew at each paint.
 */
#include "app/WrapButton.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "app/Mnemonic.h"

namespace {
constexpr int Flags = Qt::AlignCenter | Qt::TextWordWrap;
}

TWrapButton::TWrapButton(const QString &text, QWidget *parent) : QPushButton(text, parent) {}

int TWrapButton::FittingPixelSize() const {
  const QRect area = rect().adjusted(4, 4, -4, -4);
  // A caption that would not fit is made smaller rather than cut.
  QFont font = this->font();
  // Goes down one pixel at a time and ends at 7 even if the caption is still too high.
  while (font.pixelSize() > 7 &&
         QFontMetrics(font).boundingRect(area, Flags | Qt::TextShowMnemonic, text()).height() >
             area.height())
    font.setPixelSize(font.pixelSize() - 1);
  return font.pixelSize();
}

void TWrapButton::paintEvent(QPaintEvent *) {
  QStylePainter p(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // With its text left in, the style would draw a caption of its own under the wrapped one.
  option.text.clear();
  p.drawControl(QStyle::CE_PushButton, option);
  QFont font = this->font();
  font.setPixelSize(FittingPixelSize());
  p.setFont(font);
  p.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
  p.drawText(rect().adjusted(4, 4, -4, -4), Flags | MnemonicFlag(this, option), text());
}
