/*
 * Wires the scanner kit to windows. It lets the user pick a source, which is remembered in the
 * registry, then choose mode and resolution, then scan one page on a worker thread under a
 * progress window. The two choosing windows come from ScannerWindows(): a test's responder while a
 * TScannerWindowsOverride is alive, else the desktop's Qt windows. The progress window is always
 * the desktop's own. TWAIN_SelectImageSource and TWAIN_AcquireNative catch any std::exception and
 * show its text in a warning box through Dialogs(), so scripted dialog responders see those boxes
 * too.
 */
#include "platform/qt/scanner_ui.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <atomic>
#include <exception>
#include <thread>
#include <utility>

#include "platform/dialogs.h"
#include "platform/registry.h"
#include "platform/scanner_texts.h"

namespace lumra {

namespace {

namespace t = scanner_texts;

// The progress bar and the finish flag are polled at this interval, so a finished scan closes its
// window up to this long afterwards.
constexpr int kProgressPollMs = 50;

QString Q(const std::string& text) { return QString::fromStdString(text); }

void ShowTwainError(const std::string& text) { Dialogs().MessageBox({text, TwainErrorCaption, mtWarning, {mbOK}}); }

// The object names let tests find the buttons. Accept and reject close the dialog with the
// matching result.
QDialogButtonBox* OkCancelButtons(QDialog& dialog, const char* okCaption) {
  auto* buttons = new QDialogButtonBox(&dialog);
  buttons->addButton(QString::fromUtf8(okCaption), QDialogButtonBox::AcceptRole)->setObjectName("OkButton");
  buttons->addButton(QString::fromUtf8(t::CancelButton), QDialogButtonBox::RejectRole)->setObjectName("CancelButton");
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  return buttons;
}

class TDesktopScannerWindows : public TScannerWindows {
 public:
  std::optional<std::string> SelectSource(QWidget* owner, const std::vector<TImageSource>& sources,
                                          const std::string& current) override {
    QDialog dialog(owner);
    dialog.setObjectName("SelectSourceDialog");
    dialog.setWindowTitle(QString::fromUtf8(t::SelectSourceCaption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* list = new QTreeWidget(&dialog);
    list->setObjectName("SourceList");
    list->setRootIsDecorated(false);
    list->setHeaderLabels({t::VendorColumn, t::ModelColumn, t::DeviceColumn});
    for (const TImageSource& source : sources) {
      auto* row = new QTreeWidgetItem(list, {Q(source.Vendor), Q(source.Model), Q(source.Name)});
      // The first row is selected until a row named `current` appears. With rows A, B, C and
      // current B, B is selected; if several rows share the name, the last one wins.
      if (source.Name == current || list->currentItem() == nullptr) list->setCurrentItem(row);
    }
    list->header()->resizeSections(QHeaderView::ResizeToContents);
    auto* none = new QLabel(QString::fromUtf8(t::NoSourceListed), &dialog);
    none->setObjectName("NoSourceLabel");
    none->setWordWrap(true);
    // With no sources, a note replaces the list and OK is disabled, so only Cancel can close the
    // dialog.
    none->setVisible(sources.empty());
    list->setVisible(!sources.empty());
    QDialogButtonBox* buttons = OkCancelButtons(dialog, t::SelectButton);
    buttons->findChild<QPushButton*>("OkButton")->setEnabled(!sources.empty());
    QObject::connect(list, &QTreeWidget::itemDoubleClicked, &dialog, &QDialog::accept);
    layout->addWidget(list);
    layout->addWidget(none);
    layout->addWidget(buttons);
    dialog.resize(480, 240);
    if (dialog.exec() != QDialog::Accepted || list->currentItem() == nullptr) return std::nullopt;
    // Column 2 holds source.Name, the name SourceToUse and RememberSource work with.
    return list->currentItem()->text(2).toStdString();
  }

  std::optional<TScanOptions> ChooseOptions(QWidget* owner, const TScanChoices& choices) override {
    QDialog dialog(owner);
    dialog.setObjectName("ScanOptionsDialog");
    dialog.setWindowTitle(QString::fromUtf8(t::OptionsCaption));
    auto* layout = new QVBoxLayout(&dialog);
    auto* form = new QFormLayout;
    auto* mode = new QComboBox(&dialog);
    mode->setObjectName("ModeBox");
    for (const std::string& name : choices.Modes) mode->addItem(Q(name));
    mode->setCurrentText(Q(choices.Mode));
    auto* resolution = new QComboBox(&dialog);
    resolution->setObjectName("ResolutionBox");
    // Each item carries its dpi as data, so the options read the number back rather than parsing
    // the text.
    for (int dpi : choices.Resolutions) resolution->addItem(QString::number(dpi) + t::ResolutionSuffix, dpi);
    resolution->setCurrentIndex(resolution->findData(choices.Resolution));
    // An empty list gets no row, and the option it stands for is then left out of the result
    // below.
    if (!choices.Modes.empty()) form->addRow(QString::fromUtf8(t::ModeLabel), mode);
    if (!choices.Resolutions.empty()) form->addRow(QString::fromUtf8(t::ResolutionLabel), resolution);
    layout->addLayout(form);
    layout->addWidget(OkCancelButtons(dialog, t::ScanButton));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    TScanOptions options;
    // The option keys are "mode" and "resolution". The resolution is sent as its decimal dpi.
    if (mode->count() > 0) options.push_back({"mode", mode->currentText().toStdString()});
    if (resolution->count() > 0) options.push_back({"resolution", std::to_string(resolution->currentData().toInt())});
    return options;
  }
};

// Null means the desktop windows. Set and restored by TScannerWindowsOverride.
TScannerWindows* installedWindows = nullptr;

// The source to scan from: the remembered one while it is there, else the first found.
std::string SourceToUse(TScannerKit& kit) {
  const std::vector<TImageSource> sources = kit.Sources();
  // Throws, rather than returning an empty name, when the kit lists no source.
  if (sources.empty()) throw ETwainError(t::NoSource);
  const std::string remembered = RememberedSource();
  for (const TImageSource& source : sources)
    if (source.Name == remembered) return remembered;
  return sources.front().Name;
}

void RememberSource(const std::string& name) {
  TRegistry reg;
  // On failure nothing is remembered and no error is shown.
  if (!reg.OpenKey(ScannerSourceKey, true)) return;
  reg.WriteString(ScannerSourceValue, name);
  // Commits here, so a write failure is thrown to the caller instead of only being printed by
  // TRegistry's destructor.
  reg.CloseKey();
}

// Scans one page on a worker thread while an application-modal window shows the progress and
// keeps the program's windows painted. Cancel, Esc or closing the window stops the scan; the
// worker is always joined before this returns.
std::unique_ptr<TBitmap> ScanWithProgress(QWidget* owner, TScanSession& session, const std::string& source) {
  QDialog dialog(owner);
  dialog.setObjectName("ScanProgressDialog");
  dialog.setWindowTitle(QString::fromUtf8(t::ProgressCaption));
  dialog.setWindowModality(Qt::ApplicationModal);
  auto* layout = new QVBoxLayout(&dialog);
  layout->addWidget(new QLabel(Q(Format(t::ProgressText, {source})), &dialog));
  auto* bar = new QProgressBar(&dialog);
  bar->setObjectName("ScanProgress");
  bar->setRange(0, 100);
  layout->addWidget(bar);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Cancel, &dialog);
  buttons->button(QDialogButtonBox::Cancel)->setText(QString::fromUtf8(t::CancelButton));
  buttons->button(QDialogButtonBox::Cancel)->setObjectName("CancelButton");
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.setMinimumWidth(320);

  // Only these two atomics are read while the worker runs. page and failure are read only after
  // join.
  std::atomic<int> percent{0};
  std::atomic<bool> finished{false};
  std::unique_ptr<TBitmap> page;
  std::exception_ptr failure;
  std::thread worker([&] {
    try {
      page = session.ScanPage([&](int done) { percent = done; });
    } catch (...) {
      failure = std::current_exception();
    }
    // Set after page or failure has been stored, so the poll never sees a finished scan without
    // its result.
    finished = true;
  });
  // The window only reads what the worker leaves; no Qt call crosses the threads.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &dialog, [&] {
    bar->setValue(percent);
    // Accepting on the user-interface thread ends exec() with Accepted. Cancel, Esc or closing the
    // window ends it as Rejected instead.
    if (finished) dialog.accept();
  });
  poll.start(kProgressPollMs);
  const bool completed = dialog.exec() == QDialog::Accepted;
  // Asks the session to stop; join then waits for ScanPage to return either way.
  if (!completed) session.Cancel();
  worker.join();
  // A failure is rethrown even when the user cancelled, and reaches the caller's error box.
  if (failure) std::rethrow_exception(failure);
  // A cancelled scan gives no page, even if the worker had produced one.
  return completed ? std::move(page) : nullptr;
}

}  // namespace

// The desktop windows, regardless of any installed override.
TScannerWindows& DesktopScannerWindows() {
  static TDesktopScannerWindows desktop;
  return desktop;
}

TScannerWindows& ScannerWindows() {
  return installedWindows != nullptr ? *installedWindows : DesktopScannerWindows();
}

// std::exchange installs the responder and yields the one it replaces.
TScannerWindowsOverride::TScannerWindowsOverride(TScannerWindows& responder)
    : previous_(std::exchange(installedWindows, &responder)) {}
TScannerWindowsOverride::~TScannerWindowsOverride() { installedWindows = previous_; }

// A value that is missing or not a string remembers nothing.
std::string RememberedSource() {
  try {
    TRegistry reg;
    if (!reg.OpenKeyReadOnly(ScannerSourceKey)) return {};
    // A missing value already reads as empty. A value of another type throws ERegistryException,
    // which is caught below.
    return reg.ReadString(ScannerSourceValue);
  } catch (const ERegistryException&) {
    return {};
  }
}

void TWAIN_SelectImageSource(QWidget* owner) {
  // A null owner gets the error box and the kit is never started.
  if (owner == nullptr) {
    ShowTwainError(t::InvalidOwner);
    return;
  }
  try {
    TScannerKit kit;
    const std::optional<std::string> chosen = ScannerWindows().SelectSource(owner, kit.Sources(), RememberedSource());
    // A cancel leaves the remembered source unchanged.
    if (chosen) RememberSource(*chosen);
  } catch (const std::exception& failure) {
    ShowTwainError(failure.what());
  }
}

TAcquiredImages TWAIN_AcquireNative(QWidget* owner) {
  TAcquiredImages images;
  try {
    TScannerKit kit;
    const std::string source = SourceToUse(kit);
    TScanSession session(kit, source);
    const std::optional<TScanOptions> options = ScannerWindows().ChooseOptions(owner, session.Choices());
    // Cancelling the choices returns no images, and no scan is started.
    if (!options) return images;
    session.SetOptions(*options);
    // A cancelled scan gives a null page, and nothing is added.
    if (std::unique_ptr<TBitmap> page = ScanWithProgress(owner, session, source)) images.push_back(std::move(page));
  } catch (const std::exception& failure) {
    ShowTwainError(failure.what());
  }
  return images;
}

}  // namespace lumra
