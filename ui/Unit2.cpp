// The About box's link to the maker's web page.
#include "Unit2.h"

#include "ui_Unit2.h"

#include <QDesktopServices>
#include <QUrl>

#include "error_display.h"
#include "generation/version.h"
#include "maker.h"
#include "reading_order.h"
#include "window_placement.h"

namespace lintaro {

TAboutBox* AboutBox = nullptr;

namespace {

// The default second line of the notice, so that the catalogues carry it; a notice
// configured otherwise has no translation and shows as configured.
[[maybe_unused]] constexpr const char* kDefaultNoticeLine2 =
    QT_TRANSLATE_NOOP("lintaro::TAboutBox", "Генератор читаемых паролей");

// The address as the label shows it: without its scheme.
QString ShownAddress(const QUrl& url) {
  QString shown = url.toString(QUrl::RemoveScheme);
  while (shown.startsWith(u'/')) shown.remove(0, 1);
  return shown;
}

}  // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent), ui_(std::make_unique<Ui::TAboutBox>()) {
  ui_->setupUi(this);
  // The version, the notice and the address are build settings, so they cannot live in
  // the form.
  ui_->Version->setText(QStringLiteral("v") + QString::fromLatin1(LINTARO_VERSION));
  ui_->Copyright->setText(QString::fromUtf8(kMakerNoticeLine1));
  ui_->Label1->setText(tr(kMakerNoticeLine2));
  const QUrl address(QString::fromUtf8(kMakerUrl));
  // The link takes the palette's link colour, readable in a dark theme too.
  ui_->Label2->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                           .arg(address.toString(QUrl::FullyEncoded).toHtmlEscaped(),
                                ShownAddress(address).toHtmlEscaped()));
  ui_->Label2->setAccessibleDescription(ShownAddress(address));
  FitLabelsWhenPolished(this, ui_->Panel1);
  // The form declares the version before the name; a screen reader reads them as they stand.
  ReadInVisualOrder(ui_->Panel1);
  // A dialog border: fixed size, a close button and no minimise or maximise.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
  CentreOnScreenWhenShown(this, OuterSize::Ignore);
}

TAboutBox::~TAboutBox() = default;

void TAboutBox::Label2Click() {
  Guarded([] { QDesktopServices::openUrl(QUrl(QString::fromUtf8(kMakerUrl))); });
}

}  // namespace lintaro
