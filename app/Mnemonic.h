#pragma once
// Text the program draws by hand shows a mnemonic's underline as the style does for its own
// (some styles only while Alt is held).
class QStyleOption;
class QWidget;

// Qt::TextShowMnemonic or Qt::TextHideMnemonic, for drawing widget's caption.
int MnemonicFlag(const QWidget *widget, const QStyleOption &option);
