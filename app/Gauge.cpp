#include "app/Gauge.h"

#include <QPainter>
#include <qdrawutil.h>
#include <algorithm>
#include <cmath>

TCGauge::TCGauge(QWidget *parent) : QWidget(parent) { setAutoFillBackground(false); }

void TCGauge::SetProgress(int value) {
  value = std::clamp(value, 0, maxValue_);
  if (value != progress_) {
    progress_ = value;
    // Painted now, with the caption the same handler sets, not at the next turn of the loop.
    repaint();
  }
}

void TCGauge::SetMaxValue(int value) {
  maxValue_ = std::max(1, value);
  progress_ = std::min(progress_, maxValue_);
  update();
}

void TCGauge::SetForeColor(int bgr) {
  if (bgr != foreColor_) {
    foreColor_ = bgr;
    update();
  }
}

void TCGauge::SetShowText(bool value) {
  if (value != showText_) {
    showText_ = value;
    update();
  }
}

int TCGauge::PercentDone() const {
  return static_cast<int>(static_cast<long long>(progress_) * 100 / maxValue_);
}

QColor TCGauge::FromBgr(int bgr) {
  return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

QColor TCGauge::TextColorOn(const QColor &fill) {
  // Black or white, whichever stands further from the fill in luminance as the eye weighs it
  // (pure blue is dark, pure green light, though their lightness is the same).
  const auto channel = [](double v) {
    return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  const double luminance = 0.2126 * channel(fill.redF()) + 0.7152 * channel(fill.greenF()) +
                           0.0722 * channel(fill.blueF());
  // Contrast ratios (L1 + 0.05) / (L2 + 0.05) against white and against black.
  return 1.05 / (luminance + 0.05) > (luminance + 0.05) / 0.05 ? QColor(Qt::white)
                                                               : QColor(Qt::black);
}

void TCGauge::paintEvent(QPaintEvent *) {
  QPainter p(this);
  p.fillRect(rect(), palette().color(QPalette::Window));
  // Framed, so that the idle gauge reads as a gauge and not as a stray "0%".
  qDrawShadePanel(&p, rect(), palette(), true, 1);
  const QRect all = rect().adjusted(1, 1, -1, -1);
  const int filled = static_cast<int>(static_cast<long long>(all.width()) * progress_ / maxValue_);
  const QColor fore = isEnabled() ? FromBgr(foreColor_) : FromBgr(foreColor_).lighter(160);
  p.fillRect(QRect(all.left(), all.top(), filled, all.height()), fore);
  if (showText_) {
    // The text is drawn twice, clipped to each side of the bar, so it stays readable on both.
    const QString text = QString::number(PercentDone()) + "%";
    const QColor textOnBar = TextColorOn(fore);
    p.save();
    p.setClipRect(QRect(all.left() + filled, all.top(), all.width() - filled, all.height()));
    p.setPen(palette().color(QPalette::WindowText));
    p.drawText(all, Qt::AlignCenter, text);
    p.restore();
    p.setClipRect(QRect(all.left(), all.top(), filled, all.height()));
    p.setPen(textOnBar);
    p.drawText(all, Qt::AlignCenter, text);
  }
}
