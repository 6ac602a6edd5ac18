#pragma once
// The page control of the main window: tabs of a fixed size that the program draws itself,
// the active one black with bold near-white text.
#include <QTabBar>
#include <QTabWidget>

class TTabBar : public QTabBar {
public:
  explicit TTabBar(QWidget *parent);
  int TabWidth = 100;
  int TabHeight = 20;
  // Near-white, not pure white, as the caption colour of the active tab.
  static constexpr QRgb ActiveTextColor = 0x00FEFEFE;

protected:
  QSize tabSizeHint(int index) const override;
  QSize minimumTabSizeHint(int index) const override;
  void paintEvent(QPaintEvent *event) override;
};

class TPageControl : public QTabWidget {
public:
  explicit TPageControl(QWidget *parent);
  void SetTabWidth(int width);
  void SetTabHeight(int height);
  int TabWidth() const { return bar_->TabWidth; }
  TTabBar *Bar() const { return bar_; }

private:
  TTabBar *bar_;
};
