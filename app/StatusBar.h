#pragma once
// A status bar of fixed-width text panels, placed by its owner rather than docked.
#include <QFrame>
#include <QList>
#include <QStringList>

class QLabel;

class TStatusBar : public QFrame {
public:
  TStatusBar(QWidget *parent, const QList<int> &panelWidths, int height = 19);
  // What a panel needs beside its text: frame and margins.
  static constexpr int PanelPadding = 10;

  QString PanelText(int index) const;
  void SetPanelText(int index, const QString &text);
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  QLabel *Panel(int index) const { return panels_.at(index); }

private:
  QList<QLabel *> panels_;
  QStringList texts_;
};
