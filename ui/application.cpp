// Application start-up and the last-resort error net.
#include "application.h"

#include <fontconfig/fontconfig.h>

#include <QFont>
#include <QFontInfo>

#include "Unit1.h"
#include "Unit2.h"
#include "Unit3.h"
#include "error_display.h"
#include "generation/version.h"
#include "translation.h"

namespace lintaro {

namespace {

// Debian's fonts-liberation fill the same space as the Windows faces the forms name. Told to
// fontconfig, which puts them first where those faces are missing: a Qt font substitution
// would do the same, but has Qt ask fontconfig for a sorted list of fallback faces for the
// face and for its substitute as each is first used, a few milliseconds of start-up.
void MapWindowsFaces() {
  static constexpr char kAliases[] = R"(<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <alias binding="same">
    <family>MS Sans Serif</family>
    <accept><family>Liberation Sans</family><family>Arial</family></accept>
  </alias>
  <alias binding="same">
    <family>Times New Roman</family>
    <accept><family>Liberation Serif</family></accept>
  </alias>
</fontconfig>
)";
  if (FcInit() && FcConfigParseAndLoadFromMemory(
                      FcConfigGetCurrent(), reinterpret_cast<const FcChar8*>(kAliases), FcTrue))
    return;
  QFont::insertSubstitutions(QStringLiteral("MS Sans Serif"),
                             {QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
  QFont::insertSubstitutions(QStringLiteral("Times New Roman"),
                             {QStringLiteral("Liberation Serif")});
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    ReportCurrentException();
    return false;
  }
}

void ConfigureApplication(QApplication& app) {
  ConfigureApplication(app, QCoreApplication::applicationDirPath());
}

void ConfigureApplication(QApplication& app, const QString& programFolder) {
  app.setApplicationName(QStringLiteral("lintaro"));
  app.setApplicationVersion(QString::fromLatin1(LINTARO_VERSION));
  // Lets the desktop match the window to its menu entry and icon.
  app.setDesktopFileName(QStringLiteral("org.example.Lintaro"));
  MapWindowsFaces();
  // With fonts-liberation alone fontconfig knows no sans-serif and gives its first face,
  // Liberation Mono: Qt's dialogs and the buttons without a font of their own would be
  // monospaced. The default then becomes the proportional face the forms use.
  if (QFontInfo(app.font()).fixedPitch()) {
    QFont font = app.font();
    font.setFamilies({QStringLiteral("Liberation Sans")});
    app.setFont(font);
  }
  // Before any window is made: the forms take their texts when they are set up.
  InstallInterfaceLanguage(app, programFolder);
}

Forms::Forms() : main_(std::make_unique<TForm1>()) {
  auto* about = new TAboutBox(main_.get());
  auto* help = new TForm3(main_.get());
  Form1 = main_.get();
  AboutBox = about;
  Form3 = help;
}

Forms::~Forms() {
  Form3 = nullptr;
  AboutBox = nullptr;
  Form1 = nullptr;
}

int RunApplication(QApplication& app) {
  try {
    ConfigureApplication(app);
    const Forms forms;
    Form1->show();
    app.exec();
  } catch (...) {
    ReportCurrentException();
  }
  return 0;
}

}  // namespace lintaro
