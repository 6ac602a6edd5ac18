#pragma once
// The text clipboard the job appends its encoder command lines to. The window hands the
// system clipboard; tests and the command-line driver hand their own.
#include <QString>

class TClipboard {
public:
  virtual ~TClipboard() = default;
  virtual QString GetText() = 0;
  virtual void SetText(const QString &Text) = 0;
};

// A clipboard that only keeps its text, for drivers without a desktop.
class TMemoryClipboard : public TClipboard {
public:
  QString GetText() override { return Text; }
  void SetText(const QString &NewText) override { Text = NewText; }
  QString Text;
};
