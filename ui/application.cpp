// Application start-up and the last-resort error net.
#include "application.h"

#include <fontconfig/fontconfig.h>

#include <QFont>
#include <QIconEngine>
#include <QPointer>
#include <QProxyStyle>
#include <optional>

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

// Whether fontconfig's answer for `family` is a monospaced face. Asked of fontconfig, as Qt
// would ask it, rather than of a QFontInfo, which would load a face no window draws with.
bool ResolvesToMonospace(const QString& family) {
  FcPattern* pattern = FcPatternCreate();
  if (!pattern) return false;
  const QByteArray name = family.toUtf8();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.constData()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (!match) return false;
  int spacing = FC_PROPORTIONAL;
  FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
  FcPatternDestroy(match);
  return spacing == FC_MONO || spacing == FC_CHARCELL;
}

// Draws another icon, made only when first drawn or measured.
class DeferredIconEngine : public QIconEngine {
 public:
  explicit DeferredIconEngine(std::function<QIcon()> make) : make_(std::move(make)) {}

  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    Icon().paint(painter, rect, Qt::AlignCenter, mode, state);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().pixmap(size, mode, state);
  }
  QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                       qreal scale) override {
    return Icon().pixmap(size, scale, mode, state);
  }
  QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
    return Icon().actualSize(size, mode, state);
  }
  QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
    return Icon().availableSizes(mode, state);
  }
  bool isNull() override { return false; }
  QIconEngine* clone() const override { return new DeferredIconEngine(*this); }

 private:
  const QIcon& Icon() {
    if (!icon_) icon_ = make_();
    return *icon_;
  }

  std::function<QIcon()> make_;
  std::optional<QIcon> icon_;
};

// The menu bar asks for its overflow button's icon as it is made, and loading that image
// loads every image format plugin; the button only shows on a menu bar too narrow for its
// menus, so its icon is made when it is first drawn.
class StartupStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                     const QWidget* widget) const override {
    if (icon != SP_ToolBarHorizontalExtensionButton)
      return QProxyStyle::standardIcon(icon, option, widget);
    // The style may be replaced while the button lives.
    return QIcon(new DeferredIconEngine([base = QPointer<QStyle>(baseStyle()), icon] {
      return (base ? base.data() : QApplication::style())->standardIcon(icon, nullptr, nullptr);
    }));
  }
};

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
  // The style the platform or the user chose, under it; once, however often this is called.
  if (!dynamic_cast<StartupStyle*>(app.style())) app.setStyle(new StartupStyle(app.style()));
  // With fonts-liberation alone fontconfig knows no sans-serif and gives its first face,
  // Liberation Mono: Qt's dialogs and the buttons without a font of their own would be
  // monospaced. The default then becomes the proportional face the forms use.
  if (ResolvesToMonospace(app.font().family())) {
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
