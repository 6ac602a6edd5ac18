// Shows the real main window on the display given by the platform (an X server under
// xvfb-run) and saves a picture of the whole screen, frame included, for a person to look at.
// Usage: vorlix-window-shot OUT.png [--mode=N] [--about] [--done] [cue entries...]
// --done shows the status texts of a finished run over the empty cue list.
#include <QApplication>
#include <QListWidget>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstdio>

#include "app/About.h"
#include "app/AppEnvironment.h"
#include "app/Application.h"
#include "app/CueListBox.h"
#include "app/Gauge.h"
#include "app/Main.h"
#include "app/StatusBar.h"
#include "app/WrapButton.h"
#include "sources/Base.h"

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s OUT.png [cue entries...]\n", argv[0]);
    return 2;
  }
  QTemporaryDir home;
  qputenv("USERPROFILE", home.path().toUtf8());
  qputenv("XDG_STATE_HOME", home.path().toUtf8());
  TApplication app(argc, argv);
  TAppEnvironment env;
  env.SettingsFile = home.path() + "/settings.reg";
  env.MakerHost = QStringLiteral("127.0.0.1:1");
  env.ToolFolder = QStringLiteral(VORLIX_BIN_DIR "/");
  TMainForm form(env);
  bool about = false;
  for (int i = 2; i < argc; ++i) {
    const QString arg = QString::fromLocal8Bit(argv[i]);
    if (arg.startsWith("--mode="))
      form.SelectRateMode(arg.mid(7).toInt());
    else if (arg == "--about")
      about = true;
    else if (arg == "--done") {
      form.stbarProcessing->SetPanelText(0, "Ready");
      form.stbarSavedTo->SetPanelText(0, "MP4 file(s)");
      form.stbarSavedTo->SetPanelText(1, "2 files saved to directory:\n/music/out/");
    } else
      form.lbxCueList->addItem(arg);
  }
  if (form.lbxCueList->count() > 0) {
    form.btnConvert->setEnabled(true);
    form.stbarProcessing->SetPanelText(1, form.lbxCueList->item(0)->text());
    form.prGauge->SetProgress(366);
    form.prGauge->SetForeColor(255);
  }
  form.show();
  if (!QTest::qWaitForWindowExposed(&form))
    std::fprintf(stderr, "the window was not shown\n");
  QTest::qWait(1000);
  // The screen around the window's frame, so the picture shows it at full size.
  const QRect frame = form.frameGeometry().adjusted(-8, -8, 8, 8);
  QPixmap shot;
  const auto grab = [&] {
    QTest::qWait(800);
    shot = QGuiApplication::primaryScreen()->grabWindow(0, frame.x(), frame.y(), frame.width(),
                                                        frame.height());
  };
  if (about) {
    QTimer::singleShot(0, &form, [&] {
      grab();
      form.AboutForm->accept();
    });
    form.mnuAboutClick();
  } else {
    grab();
  }
  if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "could not save %s\n", argv[1]);
    return 1;
  }
  return 0;
}
