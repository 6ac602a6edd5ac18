#include "app/CueListBox.h"

#include <QMouseEvent>

TCueListBox::TCueListBox(QWidget *parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setSortingEnabled(false);
  setUniformItemSizes(true);
}

int TCueListBox::ItemAtPos(int X, int Y) const {
  const QModelIndex index = indexAt(QPoint(X, Y));
  return index.isValid() ? index.row() : -1;
}

void TCueListBox::mousePressEvent(QMouseEvent *event) {
  QListWidget::mousePressEvent(event);
  if (OnMouseDown) {
    const QPoint at = event->position().toPoint();
    OnMouseDown(event->button(), at.x(), at.y());
  }
}

void TCueListBox::mouseReleaseEvent(QMouseEvent *event) {
  QListWidget::mouseReleaseEvent(event);
  if (OnMouseUp) {
    const QPoint at = event->position().toPoint();
    OnMouseUp(event->button(), at.x(), at.y());
  }
}
