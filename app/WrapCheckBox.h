#pragma once
// A check box whose caption wraps onto several rows beside the box.
#include <QCheckBox>

class TWrapCheckBox : public QCheckBox {
public:
  TWrapCheckBox(const QString &text, QWidget *parent);

protected:
  void paintEvent(QPaintEvent *event) override;
  bool hitButton(const QPoint &pos) const override;
};
