// The window's layout on the desktop it runs on: every text whole, one font, the window inside
// the screen. Run also at a font dpi of 168 on a 1280 x 900 screen and at a device scale of 2
// on 1920 x 1080 and 3840 x 2160 screens (tests/app/CMakeLists.txt).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>

#include "AppTesting.h"
#include "app/Gauge.h"
#include "app/Main.h"
#include "app/PageControl.h"
#include "app/StatusBar.h"
#include "engine/Mp4.h"
#include "app/WrapButton.h"
#include "app/WrapCheckBox.h"

class LayoutTest : public TAppTest {};

TEST_F(LayoutTest, NoTextIsCutAndTheWindowFitsTheScreen) {
  UseAllFakeTools();
  auto form = MakeForm();
  const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
  // At its first-start position.
  ASSERT_EQ(form->pos(), QPoint(50, 50));
  ShowForm(*form);
  const int fontSize = form->font().pixelSize();
  // The layout gives way only when the screen is too small at a device scale of 1: a larger
  // device scale gives way first.
  const bool squeezed = fontSize < 11;
  EXPECT_TRUE(!squeezed || form->devicePixelRatio() <= 1)
      << "a font of " << fontSize << " pixels at a device scale of " << form->devicePixelRatio();
  for (QWidget *w : form->centralWidget()->findChildren<QWidget *>()) {
    if (!w->isVisibleTo(form.get()))
      continue;
    const std::string name = w->metaObject()->className() + (" " + w->objectName().toStdString());
    SCOPED_TRACE(name);
    const QFontMetrics metrics(w->font());
    if (auto *box = dynamic_cast<TWrapCheckBox *>(w)) {
      EXPECT_EQ(box->font().pixelSize(), fontSize) << "the window's font";
      EXPECT_EQ(box->FittingPixelSize(), fontSize) << box->text().toStdString();
    } else if (auto *button = dynamic_cast<TWrapButton *>(w)) {
      EXPECT_EQ(button->FittingPixelSize(), button->font().pixelSize());
    } else if (auto *check = qobject_cast<QAbstractButton *>(w);
               check && (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w))) {
      EXPECT_EQ(check->font().pixelSize(), fontSize);
      EXPECT_LE(check->sizeHint().width(), check->width()) << check->text().toStdString();
      // Taller than its row, its indicator would reach into the next and over the frame.
      if (!squeezed) {
        EXPECT_LE(check->sizeHint().height(), check->height() + 2) << check->text().toStdString();
      }
    } else if (auto *push = qobject_cast<QPushButton *>(w)) {
      EXPECT_LE(metrics.horizontalAdvance(push->text()) + 6, push->width());
    } else if (auto *label = qobject_cast<QLabel *>(w); label && !label->text().isEmpty()) {
      EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
      EXPECT_LE(label->sizeHint().height(), label->height() + 2) << label->text().toStdString();
    } else if (auto *group = qobject_cast<QGroupBox *>(w); group && !group->title().isEmpty()) {
      EXPECT_LE(metrics.horizontalAdvance(group->title()) + 8, group->width())
          << group->title().toStdString();
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
      EXPECT_EQ(combo->font().pixelSize(), fontSize);
      EXPECT_LE(combo->sizeHint().width(), combo->width());
    }
    if (w->parentWidget() && !w->isWindow()) {
      EXPECT_TRUE(w->parentWidget()->rect().contains(w->geometry())) << "inside its parent";
      // Controls of the options area do not cover each other (the three value boxes share
      // one place, but only one is shown; the pages and the status bars meet edge to edge).
      if (w->parentWidget() == form->pnlMain || w->parentWidget() == form->centralWidget())
        for (QWidget *other :
             w->parentWidget()->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
          if (other != w && other->isVisibleTo(form.get()) && other != form->pnlMain &&
              w != form->pnlMain && other != form->PageControl1 && w != form->PageControl1) {
            EXPECT_FALSE(w->geometry().intersects(other->geometry()))
                << "covers " << other->metaObject()->className();
          }
    }
    if (w == form->lbxRate) {
      for (int i = 0; i < form->lbxRate->count(); ++i) {
        const QString rate = form->lbxRate->item(i)->text();
        EXPECT_LE(metrics.horizontalAdvance(rate) + 6,
                  form->lbxRate->visualItemRect(form->lbxRate->item(i)).width())
            << rate.toStdString();
      }
    }
  }
  // Every text the first status panel shows fits it.
  for (TStatusBar *bar : {form->stbarProcessing, form->stbarSavedTo}) {
    const QLabel *panel = bar->Panel(0);
    for (const char *text : {"decoding", "encoding", "Ready", "tagging...", "MP4 file(s)"})
      EXPECT_LE(QFontMetrics(panel->font()).horizontalAdvance(QString::fromLatin1(text)),
                panel->contentsRect().width())
          << text;
  }
  // The menus keep the desktop's font, which the window names none for.
  EXPECT_EQ(QFontInfo(form->mnuMain->font()).pixelSize(),
            QFontInfo(QApplication::font()).pixelSize());
  EXPECT_TRUE(room.contains(form->frameGeometry()))
      << "window " << form->frameGeometry().width() << "x" << form->frameGeometry().height()
      << " on " << room.width() << "x" << room.height();
  const QRect start(form->btnConvert->mapToGlobal(QPoint(0, 0)), form->btnConvert->size());
  EXPECT_TRUE(room.contains(start)) << "Start is reachable";
  // The gauge fills at 100 percent whatever its width.
  form->Job->Percent = 100;
  form->Job->Phase = TMP4::DecodingFlac;
  form->JobProgress(form->Job.get());
  EXPECT_EQ(form->prGauge->PercentDone(), 100);
  EXPECT_TRUE(form->windowTitle().endsWith(" 100%")) << form->windowTitle().toStdString();
  form->JobTagStart(form->Job.get());
  form->JobTagged(form->Job.get());
  EXPECT_EQ(form->prGauge->MaxValue(), form->prGauge->width());
  const QRect gauge(form->prGauge->mapTo(form.get(), QPoint(0, 0)), form->prGauge->size());
  EXPECT_TRUE(form->rect().contains(gauge))
      << "the gauge ends at " << gauge.bottom() << " in a window " << form->height() << " high";
}
