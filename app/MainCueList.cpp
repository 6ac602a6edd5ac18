// The cue list: drops of files and folders, moving and deleting entries.
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <algorithm>

#include "app/CueListBox.h"
#include "app/Dialogs.h"
#include "app/Gauge.h"
#include "app/Main.h"
#include "app/NaturalOrder.h"
#include "app/PageControl.h"
#include "app/StatusBar.h"
#include "app/WrapButton.h"
#include "engine/CueSheets.h"
#include "engine/Mp4.h"
#include "engine/SourceFactory.h"
#include "sources/Base.h"
#include "sources/ImageTrack.h"

namespace {

// The local files of a drop, in the order the desktop gives them; empty for anything else.
QStringList LocalFiles(const QMimeData *data) {
  QStringList names;
  if (!data || !data->hasUrls())
    return names;
  // A mixed drop keeps its local files; web links in it are skipped without a message.
  for (const QUrl &url : data->urls())
    if (url.isLocalFile())
      names.append(url.toLocalFile());
  return names;
}

// A track's entry holds its sheet and number beside the text it shows.
constexpr int SheetRole = Qt::UserRole;
// Plain files have no value here, which reads as 0. AddEntry and EntryFile therefore take any
// number above 0 as a sheet's track.
constexpr int TrackRole = Qt::UserRole + 1;

// The images a folder's sheets name: they come in as the sheets' tracks, not once more whole.
QStringList SheetImages(const QString &Folder, const QStringList &Entries) {
  // Folder must end in a slash, as the names are joined to it directly. SearchDir2 compares the
  // result with absolute paths.
  QStringList images;
  for (const QString &entry : Entries)
    if (IsCueSheetName(entry))
      if (const std::optional<TCueSheet> sheet = LoadCueSheet(Folder + entry, false))
        images.append(sheet->Files);
  return images;
}

// Names shown in a box: the first few, then how many more.
QString NameList(const QStringList &names) {
  constexpr int shown = 10;
  // Up to 10 names are listed in full; 13 give 10 lines and "... and 3 more".
  QStringList lines = names.mid(0, shown);
  if (names.size() > shown)
    lines << QStringLiteral("... and %1 more").arg(names.size() - shown);
  return lines.join(u'\n');
}

} // namespace

void TMainForm::InstallMessageHook() {
  // Installing anew puts the hook in front of any filter installed since.
  qApp->removeEventFilter(this);
  qApp->installEventFilter(this);
}

bool TMainForm::eventFilter(QObject *Watched, QEvent *Event) {
  // Installed on the application: it sees every event of the program before its target.
  return MenuKey(Watched, Event) || ProcessMessage(Watched, Event);
}

// Takes over file drags anywhere in this window. False passes the event on to its target, true
// ends it here.
bool TMainForm::ProcessMessage(QObject *Watched, QEvent *Event) {
  const QEvent::Type type = Event->type();
  if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::Drop)
    return false;
  // A dialog is a window of its own, so drags over it are not taken.
  auto *widget = qobject_cast<QWidget *>(Watched);
  if (!widget || widget->window() != this)
    return false;
  // Qt derives the enter and move events from the drop event, so this cast holds for all three
  // types.
  auto *drop = static_cast<QDropEvent *>(Event);
  const QStringList names = LocalFiles(drop->mimeData());
  if (names.isEmpty())
    return false;
  // The files are only read: a drop taken as a move would tell the sender to delete them.
  if (!(drop->possibleActions() & Qt::CopyAction)) {
    // Returning true after the refusal keeps the widget below from accepting the drag as a move.
    drop->ignore();
    return true;
  }
  drop->setDropAction(Qt::CopyAction);
  drop->accept();
  if (type == QEvent::Drop)
    DropFiles(names);
  return true;
}

// The one entrance for drops, the File menu and names from the command line. During a run the
// names are discarded, so a caller that wants them kept must hold them until Running is false.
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
  QStringList invalid;
  // Filled by AddIfAccepted and AddSheetTracks, also for files inside folders, so one box covers
  // the whole drop. Wrong extensions found in a folder are reported by SearchDir2, folder by
  // folder.
  refused_.clear();
  for (const QString &name : Names) {
    if (QFileInfo(name).isDir())
      SearchDir2(name);
    else
      AddIfAccepted(name, invalid);
  }
  if (!invalid.isEmpty())
    ShowInvalidExtensions(invalid);
  if (!refused_.isEmpty())
    MessageAt(this, QMessageBox::Warning,
              QString::number(refused_.size()) +
                  QStringLiteral(" file(s) left out: missing, too short or not valid audio.\n") +
                  NameList(refused_),
              QMessageBox::Ok, 200, 300);
  if (lbxCueList->count() > 0)
    btnConvert->setEnabled(true);
  lbxCueList->update();
}

// Tries a sheet first, for audio files too, and adds the file whole only if no sheet was found.
// Otherwise the same audio would come in both as tracks and as one piece.
bool TMainForm::AddIfAccepted(const QString &Name, QStringList &Invalid) {
  const bool sheet = IsCueSheetName(Name);
  if (!IsSourceExt(TBase::LowerExt(Name)) && !sheet) {
    Invalid << Name;
    return false;
  }
  // True also for a faulty sheet, which is then already in refused_ and must not be added as a
  // plain file.
  if (AddSheetTracks(Name))
    return true;
  if (sheet)
    return false;
  // A file the job refuses (missing, too short, no valid header) is named once the drop is in.
  if (!Job->AddSrcFile(Name)) {
    refused_ << Name;
    return false;
  }
  // The list gets only the name. Convert empties the job and adds each entry again, so later
  // sorting and deleting need not touch the job.
  lbxCueList->addItem(Name);
  return true;
}

// False means there is no sheet to use. True means the name is dealt with, whether its tracks were
// added or its error was noted.
bool TMainForm::AddSheetTracks(const QString &Name) {
  const std::optional<TCueSheet> sheet = LoadCueSheet(Name, EmbeddedCue);
  if (!sheet)
    return false;
  if (!sheet->IsValid()) {
    refused_ << sheet->Error;
    return true;
  }
  for (const QString &note : sheet->Notes)
    memLog->appendPlainText(note);
  for (const TCueTrack &track : sheet->Tracks) {
    auto *item = new QListWidgetItem(TImageTrack::Text(*sheet, track));
    // The sheet's name and the track number are what AddEntry needs to find the track again, as
    // the text is only for display.
    item->setData(SheetRole, Name);
    item->setData(TrackRole, track.Number);
    item->setToolTip(sheet->Files[track.File]);
    lbxCueList->addItem(item);
  }
  return true;
}

// Hands one row to the job when a run starts. Why is filled in for a plain file even on success,
// so it means something only when false is returned.
bool TMainForm::AddEntry(int Index, QString &Why) {
  const QListWidgetItem *item = lbxCueList->item(Index);
  const int track = item->data(TrackRole).toInt();
  if (track > 0) {
    if (Job->AddCueTrack(item->data(SheetRole).toString(), track))
      return true;
    Why = Job->CueError;
    return false;
  }
  Why = item->text() + QStringLiteral(": missing or not valid audio");
  return Job->AddSrcFile(item->text());
}

// For a track this is the file its sheet was read from, not the image it plays from.
QString TMainForm::EntryFile(int Index) const {
  const QListWidgetItem *item = lbxCueList->item(Index);
  return item->data(TrackRole).toInt() > 0 ? item->data(SheetRole).toString() : item->text();
}

void TMainForm::ShowInvalidExtensions(const QStringList &Names) {
  MessageAt(this, QMessageBox::NoIcon,
            QString::number(Names.size()) + QStringLiteral(" invalid extension(s) found.\n") +
                NameList(Names),
            QMessageBox::Ok, 200, 300);
}

void TMainForm::SearchDir2(const QString &Folder) {
  const QString folder = Folder.endsWith(u'/') ? Folder : Folder + u'/';
  // One level deep; special files are not listed.
  QStringList entries = QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
  SortNaturally(entries);
  // Collected before the loop, since an image may sort ahead of the sheet that names it: "a.wav"
  // comes before "b.cue".
  const QStringList images = SheetImages(folder, entries);
  QStringList invalid;
  for (const QString &entry : entries)
    if (!images.contains(QFileInfo(folder + entry).absoluteFilePath()))
      AddIfAccepted(folder + entry, invalid);
  if (!invalid.isEmpty())
    ShowInvalidExtensions(invalid);
}

void TMainForm::btnClearCueClick() { lbxCueList->clear(); }

void TMainForm::lbxCueListMouseDown(Qt::MouseButton Button, int X, int Y) {
  if (Running || Button != Qt::LeftButton)
    return;
  // A press below the last entry gives a negative index, which makes the release do nothing.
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
    // The entry itself moves: a track's entry holds more than its text.
    if (DragToIndex != DragFromIndex)
      lbxCueList->insertItem(DragToIndex, lbxCueList->takeItem(DragFromIndex));
    // The moved entry ends at exactly this row, because it is taken out before it is put back.
    // Moving row 0 of A B C D to row 2 leaves B C D, then gives B C A D.
    lbxCueList->setCurrentRow(DragToIndex);
  } else if (Button == Qt::RightButton) {
    const int index = lbxCueList->ItemAtPos(X, Y);
    if (index >= 0) {
      DeleteEntry(index);
    } else {
      lbxCueList->clearSelection();
      // Deletes nothing, but still brings the buttons in line with an empty list.
      DeleteEntry(-1);
    }
  }
}

// Asks before it removes the entry. A negative index skips that part and only updates the buttons.
void TMainForm::DeleteEntry(int Index) {
  if (Index >= 0) {
    lbxCueList->setCurrentRow(Index);
    const QString text =
        QStringLiteral("Delete:  \"") + lbxCueList->item(Index)->text() + QStringLiteral("\"  ?");
    if (MessageAt(this, QMessageBox::Question, text, QMessageBox::Yes | QMessageBox::No, 76, 148) ==
        QMessageBox::Yes)
      delete lbxCueList->takeItem(Index);
  }
  if (lbxCueList->count() == 0) {
    btnClearCue->setEnabled(true);
    btnConvert->setEnabled(false);
  }
}

// True means the key is used up, even if nothing was deleted or moved; false leaves it to the
// list's own handling.
bool TMainForm::lbxCueListKeyDown(int Key, Qt::KeyboardModifiers Shift) {
  if (Running)
    return false;
  const int index = lbxCueList->currentRow();
  if (Key == Qt::Key_Delete && Shift == Qt::NoModifier) {
    if (index >= 0 && lbxCueList->item(index)->isSelected())
      DeleteEntry(index);
    return true;
  }
  if ((Key != Qt::Key_Up && Key != Qt::Key_Down) || Shift != Qt::ControlModifier)
    return false;
  const int to = Key == Qt::Key_Up ? index - 1 : index + 1;
  // Ctrl+Up on the first row gives -1 and Ctrl+Down on the last gives count(), and both are
  // stopped here. That also keeps takeItem from removing an entry with nowhere to go.
  if (index >= 0 && to >= 0 && to < lbxCueList->count()) {
    lbxCueList->insertItem(to, lbxCueList->takeItem(index));
    lbxCueList->setCurrentRow(to);
  }
  return true;
}
