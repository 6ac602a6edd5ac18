// The program entry: the application, the main window and the About box. Files and folders
// named on the command line are queued as a drop once the window is up; the exit code is 0.
#include <exception>

#include "app/About.h"
#include "app/AppEnvironment.h"
#include "app/Application.h"
#include "app/Main.h"

int main(int argc, char **argv) {
  TApplication app(argc, argv);
  TApplication::setApplicationName(QStringLiteral("Vorlix"));
  try {
    const TAppEnvironment env;
    TMainForm form(env);
    form.AboutForm = new TAboutForm(&form, env.MakerHost);
    form.OpenOnStart(TMainForm::NamesFromArguments(TApplication::arguments().mid(1)));
    form.show();
    TApplication::exec();
  } catch (const std::exception &error) {
    TApplication::ShowException(QString::fromUtf8(error.what()));
  } catch (...) {
    TApplication::ShowException(TApplication::UnknownErrorText());
  }
  return 0;
}
