#pragma once
// A check box whose caption wraps onto several rows beside the box.
#include <QCheckBox>

class TWrapCheckBox : public QCheckBox {
public:
  TWrapCheckBox(const QString &text, QWidget *parent);
  // The height the caption's rows need in the box's font when the box is Width wide.
  int RowsHeight(int Width) const;
  // The font size the caption is drawn in: the box's own unless it would not fit.
  int FittingPixelSize() const;

protected:
  QRect TextArea(int Width, int Height) const;
  void paintEvent(QPaintEvent *event) override;
  bool hitButton(const QPoint &pos) const override;
};
