#pragma once
// A push button whose caption wraps onto several rows inside the button.
#include <QPushButton>

class TWrapButton : public QPushButton {
public:
  TWrapButton(const QString &text, QWidget *parent);

protected:
  void paintEvent(QPaintEvent *event) override;
};
