// The cue list: drops of files and folders, moving and deleting entries.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>

#include "app/CueListBox.h"
#include "app/Dialogs.h"
#include "app/Gauge.h"
#include "app/Main.h"
#include "app/PageControl.h"
#include "app/StatusBar.h"
#include "app/WrapButton.h"
#include "engine/Mp4.h"
#include "engine/SourceFactory.h"
#include "sources/Base.h"

namespace {

// The local files of a drop, in the order the desktop gives them; empty for anything else.
QStringList LocalFiles(const QMimeData *data) {
  QStringList names;
  if (!data || !data->hasUrls())
    return names;
  for (const QUrl &url : data->urls())
    if (url.isLocalFile())
      names.append(url.toLocalFile());
  return names;
}

} // namespace

void TMainForm::InstallMessageHook() {
  // Installing anew puts the hook in front of any filter installed since.
  qApp->removeEventFilter(this);
  qApp->installEventFilter(this);
}

bool TMainForm::eventFilter(QObject *Watched, QEvent *Event) {
  // Installed on the application: it sees every event of the program before its target.
  return ProcessMessage(Watched, Event);
}

bool TMainForm::ProcessMessage(QObject *Watched, QEvent *Event) {
  const QEvent::Type type = Event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
    return false;
  auto *widget = qobject_cast<QWidget *>(Watched);
  if (!widget || widget->window() != this)
    return false;
  auto *drop = static_cast<QDropEvent *>(Event);
  const QStringList names = LocalFiles(drop->mimeData());
  if (names.isEmpty())
    return false;
  drop->acceptProposedAction();
  if (type == QEvent::Drop)
    DropFiles(names);
  return true;
}

void TMainForm::DropFiles(const QStringList &Names) {
  if (Running)
    return;
  AbortFlag = false;
  AbortRequested = false;
  EnableSettings(true);
  memLog->clear();
  memTagList->clear();
  stbarProcessing->SetPanelText(0, QStringLiteral("decoding"));
  stbarProcessing->SetPanelText(1, QString());
  stbarSavedTo->SetPanelText(0, QStringLiteral("encoding"));
  stbarSavedTo->SetPanelText(1, QString());
  PageControl1->setCurrentIndex(0);
  prGauge->SetProgress(0);
  int invalid = 0;
  for (const QString &name : Names) {
    if (QFileInfo(name).isDir())
      SearchDir2(name);
    else
      AddIfAccepted(name, invalid);
  }
  if (invalid > 0)
    ShowInvalidCount(invalid);
  if (lbxCueList->count() > 0)
    btnConvert->setEnabled(true);
  lbxCueList->update();
}

bool TMainForm::AddIfAccepted(const QString &Name, int &Invalid) {
  if (!IsSourceExt(TBase::LowerExt(Name))) {
    ++Invalid;
    return false;
  }
  // A file the job refuses (missing, too short, no valid header) is left out silently.
  if (!Job->AddSrcFile(Name))
    return false;
  lbxCueList->addItem(Name);
  return true;
}

void TMainForm::ShowInvalidCount(int Invalid) {
  MessageAt(this, QMessageBox::NoIcon,
            QString::number(Invalid) + QStringLiteral(" invalid extension(s) found."),
            QMessageBox::Ok, 200, 300);
}

void TMainForm::SearchDir2(const QString &Folder) {
  const QString folder = Folder.endsWith(u'/') ? Folder : Folder + u'/';
  // One level deep, in the order the file system gives; special files are not listed.
  const QFileInfoList entries = QDir(folder).entryInfoList(
      QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
  int invalid = 0;
  for (const QFileInfo &entry : entries) {
    if (entry.isDir())
      continue;
    AddIfAccepted(folder + entry.fileName(), invalid);
  }
  if (invalid > 0)
    ShowInvalidCount(invalid);
}

void TMainForm::btnClearCueClick() { lbxCueList->clear(); }

void TMainForm::lbxCueListMouseDown(Qt::MouseButton Button, int X, int Y) {
  if (Running || Button != Qt::LeftButton)
    return;
  DragFromIndex = lbxCueList->ItemAtPos(X, Y);
  if (DragFromIndex >= 0)
    DragItemText = lbxCueList->item(DragFromIndex)->text();
}

void TMainForm::lbxCueListMouseUp(Qt::MouseButton Button, int X, int Y) {
  if (Running)
    return;
  if (Button == Qt::LeftButton) {
    DragToIndex = lbxCueList->ItemAtPos(X, Y);
    if (DragToIndex < 0 || DragFromIndex < 0)
      return;
    if (DragToIndex < DragFromIndex) {
      lbxCueList->insertItem(DragToIndex, DragItemText);
      delete lbxCueList->takeItem(DragFromIndex + 1);
    } else if (DragToIndex > DragFromIndex) {
      lbxCueList->insertItem(DragToIndex + 1, DragItemText);
      delete lbxCueList->takeItem(DragFromIndex);
    }
    lbxCueList->setCurrentRow(DragToIndex);
  } else if (Button == Qt::RightButton) {
    const int index = lbxCueList->ItemAtPos(X, Y);
    if (index >= 0) {
      lbxCueList->setCurrentRow(index);
      const QString text =
          QStringLiteral("Delete:  \"") + lbxCueList->item(index)->text() + QStringLiteral("\"  ?");
      if (MessageAt(this, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, 76,
                    148) == QMessageBox::Yes)
        delete lbxCueList->takeItem(index);
    } else {
      lbxCueList->clearSelection();
    }
    if (lbxCueList->count() == 0) {
      btnClearCue->setEnabled(true);
      btnConvert->setEnabled(false);
    }
  }
}
