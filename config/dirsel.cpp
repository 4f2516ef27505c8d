/*
 * A folder picker dialog: a directory tree from a file system model, an "Include Subdirectories"
 * checkbox, OK and Cancel. OK passes the selected path and the checkbox state to the callback
 * given at construction, under a wait cursor, then closes the dialog. Cancel only closes it. On
 * each show that the program asks for, an empty selection is set to the process's current folder
 * and the dialog is centred. A folder selected by code is scrolled back into view while the model
 * loads, until the user moves the selection or scrolls.
 */
#include "config/dirsel.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QScrollBar>
#include <QScreen>
#include <QShowEvent>
#include <QTreeView>
#include <QVBoxLayout>

#include <filesystem>

#include "config/configur_texts.h"
#include "platform/dialogs.h"
#include "platform/language_library.h"

namespace lumra {

namespace {

constexpr const char* kCaption = "Select Directory";
constexpr const char* kIncludeSubdirectoriesCaption = "Include Subdirectories";
constexpr QSize kClientSize{313, 313};

// The hourglass for as long as a scan blocks the program, put away on every path.
class WaitCursor {
 public:
  WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~WaitCursor() { QApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

}  // namespace

Tseldir::Tseldir(TAddDirectory addDirectory, QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::WindowCloseButtonHint),
      addDirectory_(std::move(addDirectory)) {
  setObjectName("seldir");
  // Closing this dialog never counts as the application's last window closing.
  setAttribute(Qt::WA_QuitOnClose, false);
  setWindowTitle(QString::fromUtf8(kCaption));
  setFixedSize(kClientSize);

  folders_ = new QFileSystemModel(this);
  // Lists directories only, without "." and "..". Hidden folders are included, and drives serve as
  // roots.
  folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::Drives);
  // Starts the model loading from the file system root, so that index() can find any absolute
  // path.
  folders_->setRootPath(QDir::rootPath());
  dirtoadd = new QTreeView(this);
  dirtoadd->setObjectName("dirtoadd");
  dirtoadd->setModel(folders_);
  dirtoadd->setHeaderHidden(true);
  // Column 0 (the name) stays visible; the size, type and date columns are hidden.
  for (int column = 1; column < folders_->columnCount(); ++column) dirtoadd->hideColumn(column);

  incsubdir = new QCheckBox(QString::fromUtf8(kIncludeSubdirectoriesCaption), this);
  incsubdir->setObjectName("incsubdir");
  button = new QPushButton(QString::fromUtf8(configur_texts::OkCaption), this);
  button->setObjectName("button");
  button->setDefault(true);  // Enter
  Button1 = new QPushButton(QString::fromUtf8(configur_texts::CancelCaption), this);
  Button1->setObjectName("Button1");
  // Enter goes to OK even when Cancel has the focus.
  Button1->setAutoDefault(false);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(button);
  buttons->addWidget(Button1);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(dirtoadd, 1);
  layout->addWidget(incsubdir);
  layout->addLayout(buttons);

  // The tree's folders load and sort in the background, moving a selected folder down as its
  // neighbours arrive: it is brought back into view until the user moves or scrolls.
  connect(folders_, &QFileSystemModel::directoryLoaded, this, &Tseldir::KeepSelectionInView);
  connect(folders_, &QAbstractItemModel::layoutChanged, this, &Tseldir::KeepSelectionInView);
  // SelectFolder's own setCurrentIndex fires this too, which is why it sets the flag only
  // afterwards.
  connect(dirtoadd->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { followSelection_ = false; });
  connect(dirtoadd->verticalScrollBar(), &QScrollBar::actionTriggered, this, [this] { followSelection_ = false; });
  connect(button, &QPushButton::clicked, this, [this] { RunHandler([this] { buttonClick(); }); });
  connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });
  FormCreate();
}

void Tseldir::FormCreate() {
  // Without a language library, the English captions set in the constructor stay.
  if (!LanguageLibraryLoaded()) return;
  setWindowTitle(QString::fromStdString(LangText(37)));
  incsubdir->setText(QString::fromStdString(LangText(38)));
  button->setText(QString::fromStdString(LangText(998)));
  Button1->setText(QString::fromStdString(LangText(999)));
}

void Tseldir::buttonClick() {
  const std::string folder = SelectedFolder();
  // With nothing selected, the callback is skipped and the dialog just closes.
  if (!folder.empty()) {
    const WaitCursor hourglass;
    addDirectory_(folder, incsubdir->isChecked());
  }
  close();
}

void Tseldir::Button1Click() { close(); }

std::string Tseldir::SelectedFolder() const {
  const QModelIndex current = dirtoadd->currentIndex();
  return current.isValid() ? folders_->filePath(current).toStdString() : std::string();
}

void Tseldir::SelectFolder(const std::string& folder) {
  const QModelIndex index = folders_->index(QString::fromStdString(folder));
  // A path the model cannot resolve leaves the current selection as it is.
  if (!index.isValid()) return;
  dirtoadd->setCurrentIndex(index);
  // Must follow setCurrentIndex, whose currentChanged handler clears the flag.
  followSelection_ = true;
  KeepSelectionInView();
}

void Tseldir::KeepSelectionInView() {
  if (followSelection_) dirtoadd->scrollTo(dirtoadd->currentIndex(), QAbstractItemView::PositionAtCenter);
}

// Centred on the screen at every show; the tree starts on the current folder the first time
// and keeps its selection after that.
void Tseldir::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous shows come from the window system (for example, a restore) and neither move the
  // dialog nor reset its selection.
  if (event->spontaneous()) return;
  if (!dirtoadd->currentIndex().isValid()) {
    // The error_code overload reports failure without throwing.
    std::error_code noFolder;
    SelectFolder(std::filesystem::current_path(noFolder).string());
  }
  // Centres the dialog within the usable area of its own screen.
  if (const QScreen* shown = screen(); shown != nullptr)
    move(shown->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

}  // namespace lumra
