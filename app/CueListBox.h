#pragma once
// The cue list's list box: hands its mouse presses and releases to its owner, with the
// button and the position in the list's own coordinates.
#include <QListWidget>
#include <functional>

class TCueListBox : public QListWidget {
public:
  using TMouseEvent = std::function<void(Qt::MouseButton Button, int X, int Y)>;
  explicit TCueListBox(QWidget *parent);

  // Index of the entry at a point of the list, -1 when there is none.
  int ItemAtPos(int X, int Y) const;

  TMouseEvent OnMouseDown;
  TMouseEvent OnMouseUp;

protected:
  void mousePressEvent(QMouseEvent *event) override;
  void mouseReleaseEvent(QMouseEvent *event) override;
};
