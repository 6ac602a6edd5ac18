#include "app/PageControl.h"

#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

TTabBar::TTabBar(QWidget *parent) : QTabBar(parent) {
  setExpanding(false);
  setUsesScrollButtons(false);
  setElideMode(Qt::ElideNone);
}

QSize TTabBar::tabSizeHint(int) const { return QSize(TabWidth, TabHeight); }

QSize TTabBar::minimumTabSizeHint(int index) const { return tabSizeHint(index); }

void TTabBar::paintEvent(QPaintEvent *) {
  QStylePainter p(this);
  for (int i = 0; i < count(); ++i) {
    if (!isTabVisible(i))
      continue;
    const QRect r = tabRect(i);
    const bool active = i == currentIndex();
    QFont font = this->font();
    if (active) {
      p.fillRect(r, Qt::black);
      font.setBold(true);
      p.setPen(QColor::fromRgb(ActiveTextColor));
    } else {
      QStyleOptionTab option;
      initStyleOption(&option, i);
      option.text.clear();
      p.drawControl(QStyle::CE_TabBarTabShape, option);
      p.setPen(palette().color(QPalette::WindowText));
    }
    p.setFont(font);
    p.drawText(r, Qt::AlignCenter | Qt::TextSingleLine, tabText(i));
    // The tabs are drawn by hand, so the sign of the keyboard's focus is too.
    if (active && hasFocus()) {
      p.setPen(QPen(QColor::fromRgb(ActiveTextColor), 1, Qt::DotLine));
      p.drawRect(r.adjusted(3, 3, -4, -4));
    }
  }
}

TPageControl::TPageControl(QWidget *parent) : QTabWidget(parent), bar_(new TTabBar(this)) {
  setTabBar(bar_);
}

void TPageControl::SetTabWidth(int width) {
  bar_->TabWidth = width;
  // The bar caches its tab sizes; setting the icon size is what makes it lay them out anew.
  bar_->setIconSize(bar_->iconSize());
  bar_->updateGeometry();
}

void TPageControl::SetTabHeight(int height) {
  bar_->TabHeight = height;
  bar_->setIconSize(bar_->iconSize());
  bar_->updateGeometry();
}
