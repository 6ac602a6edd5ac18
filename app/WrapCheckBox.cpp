/*
 * Draws the indicator through the style and the wrapped caption beside it by hand. Measuring and
 * painting share one text area and the same wrapping flags, so the rows that are measured are the
 * rows that get drawn.
 */
#include "app/WrapCheckBox.h"

#include <QFontMetrics>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "app/Mnemonic.h"

namespace {
constexpr int Flags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap;
}

TWrapCheckBox::TWrapCheckBox(const QString &text, QWidget *parent) : QCheckBox(text, parent) {}

QRect TWrapCheckBox::TextArea(int Width, int Height) const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const int box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this).width();
  // With an indicator 16 wide and a Width of 120, the text starts at 20 and has 100 to wrap in.
  return QRect(box + 4, 0, Width - box - 4, Height);
}

int TWrapCheckBox::RowsHeight(int Width) const {
  // The width alone decides where rows break; the 1000 is just a height to measure in.
  const QRect area = TextArea(Width, 1000);
  return QFontMetrics(font()).boundingRect(area, Flags | Qt::TextShowMnemonic, text()).height();
}

int TWrapCheckBox::FittingPixelSize() const {
  const QRect area = TextArea(width(), height());
  // Fonts differ from system to system; a caption that would not fit its rows is made smaller
  // rather than cut.
  QFont font = this->font();
  while (font.pixelSize() > 7 &&
         QFontMetrics(font).boundingRect(area, Flags | Qt::TextShowMnemonic, text()).height() >
             area.height())
    font.setPixelSize(font.pixelSize() - 1);
  return font.pixelSize();
}

void TWrapCheckBox::paintEvent(QPaintEvent *) {
  QStylePainter p(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  const QRect box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  // Centres the indicator on the full height: 16 high in a box of 40, it sits at y = 12.
  option.rect = QRect(0, (height() - box.height()) / 2, box.width(), box.height());
  p.drawPrimitive(QStyle::PE_IndicatorCheckBox, option);
  QFont font = this->font();
  font.setPixelSize(FittingPixelSize());
  p.setFont(font);
  p.setPen(
      palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  p.drawText(TextArea(width(), height()), Flags | MnemonicFlag(this, option), text());
}

// A click anywhere in the widget toggles it, on every row of the caption too.
bool TWrapCheckBox::hitButton(const QPoint &pos) const { return rect().contains(pos); }
