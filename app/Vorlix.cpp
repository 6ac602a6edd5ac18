// The program entry: the application, the main window and the About box. Files and folders
// named on the command line are queued as a drop once the window is up, or handed to the
// window of an earlier start, which takes them instead; the exit code is 0.
#include <exception>

#include "app/About.h"
#include "app/AppEnvironment.h"
#include "app/Application.h"
#include "app/Main.h"
#include "app/SingleWindow.h"

int main(int argc, char **argv) {
  TApplication app(argc, argv);
  TApplication::setApplicationName(QStringLiteral("Vorlix"));
  try {
    const QStringList names = TMainForm::NamesFromArguments(TApplication::arguments().mid(1));
    TSingleWindow single;
    if (single.HandOver(names))
      return 0;
    const TAppEnvironment env;
    TMainForm form(env);
    form.AboutForm = new TAboutForm(&form, env.MakerHost);
    form.OpenOnStart(names);
    single.OnNames = [&form](const QStringList &later) { form.OpenFromOtherStart(later); };
    // Without the socket this window simply runs on its own.
    single.Listen();
    form.show();
    TApplication::exec();
  } catch (const std::exception &error) {
    TApplication::ShowException(QString::fromUtf8(error.what()));
  } catch (...) {
    TApplication::ShowException(TApplication::UnknownErrorText());
  }
  return 0;
}
