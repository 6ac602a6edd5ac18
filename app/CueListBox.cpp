/*
 * Passes the mouse and key input of a QListWidget on to callbacks that may each be left empty. The
 * mouse callbacks run after the base class has handled the event, so they see its effect on the
 * selection; the key callback runs first and can keep the key from the list.
 */
#include "app/CueListBox.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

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

void TCueListBox::keyPressEvent(QKeyEvent *event) {
  if (OnKeyDown && OnKeyDown(event->key(), event->modifiers())) {
    event->accept();
    return;
  }
  QListWidget::keyPressEvent(event);
}

void TCueListBox::paintEvent(QPaintEvent *event) {
  QListWidget::paintEvent(event);
  if (count() > 0)
    return;
  // An item view shows its content on the viewport, so the painter is opened there and not on the
  // list itself.
  QPainter p(viewport());
  p.setPen(palette().color(QPalette::PlaceholderText));
  p.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
             EmptyHint);
}
