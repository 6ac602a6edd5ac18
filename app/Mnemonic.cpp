/*
 * Asks the widget's style, at each call, whether shortcut underlines are to show.
 */
#include "app/Mnemonic.h"

#include <QStyle>
#include <QStyleOption>
#include <QWidget>

int MnemonicFlag(const QWidget *widget, const QStyleOption &option) {
  return widget->style()->styleHint(QStyle::SH_UnderlineShortcut, &option, widget)
             ? Qt::TextShowMnemonic
             : Qt::TextHideMnemonic;
}
