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
  // The text as a link to target: the panel's label raises linkActivated(target) on a click
  // (or Enter, once Tab has reached it).
  void SetPanelLink(int index, const QString &text, const QString &target);
  // The link of a panel; empty when it shows plain text.
  QString PanelLink(int index) const { return links_.at(index); }
  int PanelCount() const { return static_cast<int>(panels_.size()); }
  QLabel *Panel(int index) const { return panels_.at(index); }

private:
  QList<QLabel *> panels_;
  QStringList texts_;
  QStringList links_;
};
