#pragma once
// The cue list's list box: hands its mouse presses and releases to its owner, with the
// button and the position in the list's own coordinates, and its keys; shows a hint when empty.
#include <QListWidget>
#include <functional>

class TCueListBox : public QListWidget {
public:
  using TMouseEvent = std::function<void(Qt::MouseButton Button, int X, int Y)>;
  // True when the owner handled the key.
  using TKeyEvent = std::function<bool(int Key, Qt::KeyboardModifiers Shift)>;
  explicit TCueListBox(QWidget *parent);

  // Index of the entry at a point of the list, -1 when there is none.
  int ItemAtPos(int X, int Y) const;

  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;
  TKeyEvent OnKeyDown;
  // Drawn in grey while the list is empty.
  const QString EmptyHint =
      QStringLiteral("Drop audio files or folders here, or use File > Add Files");

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
  void keyPressEvent(QKeyEvent *event) override;
  void paintEvent(QPaintEvent *event) override;
};
