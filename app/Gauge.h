#pragma once
// A horizontal progress gauge: a bar in its foreground colour over the window face,
// optionally with the percentage written in the middle.
#include <QWidget>

class TCGauge : public QWidget {
public:
  explicit TCGauge(QWidget *parent = nullptr);

  int Progress() const { return progress_; }
  void SetProgress(int value);
  int MaxValue() const { return maxValue_; }
  void SetMaxValue(int value);
  // Colour as the window system's number 0x00BBGGRR.
  int ForeColor() const { return foreColor_; }
  void SetForeColor(int bgr);
  bool ShowText() const { return showText_; }
  void SetShowText(bool value);
  // Percentage of the maximum, 0 to 100, as the text shows it.
  int PercentDone() const;

  static QColor FromBgr(int bgr);
  // The colour of the percentage over a bar of the colour fill.
  static QColor TextColorOn(const QColor &fill);

protected:
  void paintEvent(QPaintEvent *event) override;

private:
  int progress_ = 0;
  int maxValue_ = 100;
  int foreColor_ = 0;
  bool showText_ = true;
};
