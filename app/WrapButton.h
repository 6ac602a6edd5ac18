#pragma once
// A push button whose caption wraps onto several rows inside the button.
#include <QPushButton>

class TWrapButton : public QPushButton {
public:
  TWrapButton(const QString &text, QWidget *parent);
  // The font size the caption is drawn in: the button's own unless it would not fit.
  int FittingPixelSize() const;

protected:
  void paintEvent(QPaintEvent *event) override;
};
