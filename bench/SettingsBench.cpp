// Times the real main window reading its settings at start-up and writing them at close, on
// settings files that once took the reader tens of seconds, beside an ordinary settings file
// as the reference run. The window is built offscreen and never shown, so no update check or
// tool check runs; a close saves twice (on close and on destruction), as the program does.
//   vorlix-settings-bench [RUNS]    RUNS per file, 3 unless given; the median is reported
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/AppEnvironment.h"
#include "app/Main.h"

namespace {

const char *const Header = "Windows Registry Editor Version 5.00\n\n";
const char *const Key = "[HKEY_CURRENT_USER\\software\\Quendal\\VorlixC]\n";

QByteArray Ordinary() {
  return QByteArray(Header) + Key +
         "\"exitod\"=dword:00000000\n\"hints\"=dword:00000001\n\"nametitle\"=dword:00000001\n"
         "\"ontop\"=dword:00000000\n\"update\"=dword:00000000\n\"verify\"=dword:00000000\n"
         "\"juliancount\"=\"45292\"\n\"filterindex\"=dword:00000001\n\"rate\"=dword:00000005\n"
         "\"left\"=dword:00000032\n\"top\"=dword:00000032\n\"ratebtn\"=dword:00000000\n"
         "\"quality\"=\"33\"\n\"free\"=\"126\"\n\"csindex\"=dword:00000000\n";
}

// One key 3000 levels deep: about 6 KB.
QByteArray DeepKey() {
  QByteArray text = QByteArray(Header) + "[HKEY_CURRENT_USER";
  for (int i = 0; i < 3000; ++i)
    text += "\\a";
  return text + "]\n\"x\"=dword:00000001\n";
}

// One binary value continued over short lines of two bytes each: about 840 KB.
QByteArray LongHexList() {
  QByteArray text = QByteArray(Header) + Key + "\"blob\"=hex:";
  const QByteArray row = "00,00,\\\n  ";
  while (text.size() < 840 * 1024)
    text += row;
  return text + "00\n";
}

// 40,000 values in the program's own key: about 960 KB.
QByteArray ManyValues() {
  QByteArray text = QByteArray(Header) + Key;
  for (int i = 0; i < 40000; ++i)
    text +=
        QByteArray("\"v") + QByteArray::number(i).rightJustified(5, '0') + "\"=dword:00000000\n";
  return text;
}

struct TCase {
  const char *Name;
  QByteArray Text;
};

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

} // namespace

int main(int argc, char **argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QTemporaryDir home;
  qputenv("USERPROFILE", home.path().toUtf8());
  // A plain application: a failed save is printed here, not shown in a box that would wait.
  QApplication app(argc, argv);
  TAppEnvironment env;
  env.SettingsFile = home.filePath(QStringLiteral("settings.reg"));
  env.MakerHost = QStringLiteral("127.0.0.1:1");
  env.ToolFolder = home.path();

  const TCase cases[] = {{"ordinary (reference)", Ordinary()},
                         {"one key 3000 levels deep", DeepKey()},
                         {"840 KB continued hex list", LongHexList()},
                         {"40,000 values in one key", ManyValues()}};
  std::printf("%-28s %9s %12s %12s %12s\n", "settings file", "size", "start ms", "close ms",
              "saved size");
  for (const TCase &c : cases) {
    std::vector<double> start, close;
    qint64 saved = 0;
    for (int run = 0; run < runs; ++run) {
      QFile::remove(env.SettingsFile);
      QFile file(env.SettingsFile);
      if (!file.open(QIODevice::WriteOnly) || file.write(c.Text) != c.Text.size()) {
        std::fprintf(stderr, "can't write %s\n", qPrintable(env.SettingsFile));
        return 1;
      }
      file.close();
      QElapsedTimer clock;
      clock.start();
      auto *form = new TMainForm(env);
      start.push_back(clock.nsecsElapsed() / 1e6);
      clock.restart();
      try {
        form->close();
      } catch (const std::exception &error) {
        if (run == 0)
          std::printf("  (%s: %s)\n", c.Name, error.what());
      }
      delete form;
      close.push_back(clock.nsecsElapsed() / 1e6);
      saved = QFileInfo(env.SettingsFile).size();
    }
    std::printf("%-28s %9lld %12.1f %12.1f %12lld\n", c.Name, static_cast<long long>(c.Text.size()),
                Median(start), Median(close), static_cast<long long>(saved));
    std::fflush(stdout);
  }
  return 0;
}
