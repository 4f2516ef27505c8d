#include "viewer/folder_browser.h"

#include <QAction>
#include <QComboBox>
#include <QKeyEvent>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>

#include <filesystem>

#include "config/configur.h"
#include "viewer/file_finder.h"
#include "viewer/main_form.h"
#include "viewer/main_texts.h"
#include "viewer/preload_cache.h"

namespace lumra {

namespace {

QAction* NewStepAction(QWidget& window, const char* name, const char* caption, QList<QKeySequence> keys) {
  auto* action = new QAction(QString::fromUtf8(caption), &window);
  action->setObjectName(name);
  action->setShortcuts(keys);
  window.addAction(action);  // the keys work wherever the focus is in the window
  return action;
}

// The step keys, which the folder tree and the filter drop-down keep for moving in themselves.
bool IsStepKey(const QKeyEvent& key) {
  if (key.modifiers() & ~Qt::KeypadModifier) return false;
  switch (key.key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Space:
    case Qt::Key_Backspace:
    case Qt::Key_Home:
    case Qt::Key_End: return true;
    default: return false;
  }
}

}  // namespace

TFolderBrowser::TFolderBrowser(TMainForm& form) : QObject(&form), form_(form) {
  namespace t = main_texts;
  PreviousImage1 = NewStepAction(form, "PreviousImage1", t::PrevImageBtnHint, {Qt::Key_PageUp, Qt::Key_Backspace});
  NextImage1 = NewStepAction(form, "NextImage1", t::NextImageBtnHint, {Qt::Key_PageDown, Qt::Key_Space});
  FirstImage1 = NewStepAction(form, "FirstImage1", t::FirstImageCaption, {Qt::Key_Home});
  LastImage1 = NewStepAction(form, "LastImage1", t::LastImageCaption, {Qt::Key_End});
  connect(PreviousImage1, &QAction::triggered, this, [this] { RunHandler([this] { PreviousImage1Click(); }); });
  connect(NextImage1, &QAction::triggered, this, [this] { RunHandler([this] { NextImage1Click(); }); });
  connect(FirstImage1, &QAction::triggered, this, [this] { RunHandler([this] { FirstImage1Click(); }); });
  connect(LastImage1, &QAction::triggered, this, [this] { RunHandler([this] { LastImage1Click(); }); });

  Preloads = new TPreloadCache(this);
  connect(form.RzFileListBox1, &TRzFileListBox::DirectoryChanged, this, [this] { Preloads->Clear(); });
  form.RzDirectoryTree1->installEventFilter(this);
  form.FilterComboBox1->installEventFilter(this);
}

TFolderBrowser::~TFolderBrowser() = default;

void TMainForm::CreateFolderBrowser() {
  Folder = new TFolderBrowser(*this);
  ToolBar1->addSeparator();
  PrevImageBtn = AddToolButton("PrevImageBtn", "previmage", main_texts::PrevImageBtnHint, Folder->PreviousImage1);
  NextImageBtn = AddToolButton("NextImageBtn", "nextimage", main_texts::NextImageBtnHint, Folder->NextImage1);
}

// ---- Steps ----

// A file on view that the list does not hold (dropped, or hidden by the filter) steps from
// outside the list: forwards to its first file, backwards to its last.
void TFolderBrowser::PreviousImage1Click() {
  const int row = RowOnView();
  lastStep_ = -1;
  ShowRow(row < 0 ? form_.RzFileListBox1->count() - 1 : row - 1);
}

void TFolderBrowser::NextImage1Click() {
  lastStep_ = 1;
  ShowRow(RowOnView() + 1);
}

void TFolderBrowser::FirstImage1Click() {
  lastStep_ = 1;
  ShowRow(0);
}

void TFolderBrowser::LastImage1Click() {
  lastStep_ = -1;
  ShowRow(form_.RzFileListBox1->count() - 1);
}

// The list opens what it selects; a row selected already is opened here.
void TFolderBrowser::ShowRow(int row) {
  TRzFileListBox& list = *form_.RzFileListBox1;
  if (row < 0 || row >= list.count() || row == RowOnView()) return;
  QListWidgetItem* item = list.item(row);
  list.scrollToItem(item);
  if (list.currentItem() == item && item->isSelected()) form_.RzFileListBox1Click();
  else list.setCurrentItem(item);
}

int TFolderBrowser::RowOnView() const {
  const TRzFileListBox& list = *form_.RzFileListBox1;
  const int current = list.currentRow();
  if (current >= 0 && FileAt(current) == form_.CurrentFileName) return current;
  for (int row = 0; row < list.count(); ++row)
    if (FileAt(row) == form_.CurrentFileName) return row;
  return -1;
}

// The name the list itself gives the row's file when it is selected.
std::string TFolderBrowser::FileAt(int row) const {
  const TRzFileListBox& list = *form_.RzFileListBox1;
  return (std::filesystem::path(list.Directory()) / list.item(row)->text().toStdString()).string();
}

// ---- Decoding ahead ----

bool TFolderBrowser::TakePreloaded(const std::string& fileName, TLoadedPicture& picture) {
  return Preloads->Take(fileName, picture);
}

void TFolderBrowser::DecodeAround() {
  Preloads->SetBudget(PreloadBudget());
  const int row = RowOnView();
  if (row < 0) {
    Preloads->Clear();
    return;
  }
  Preloads->Want(FilesAround(row),
                 [decode = form_.DecodePicture, manageColors = form_.ManagesColors()](
                     const std::string& fileName, const TDecodeProgress& progress) {
                   TLoadedPicture picture = decode(fileName, 0, progress);
                   if (manageColors) ConvertToScreenColors(picture);
                   return picture;
                 });
}

void TFolderBrowser::DecodeAroundAgain() {
  Preloads->Clear();
  DecodeAround();
}

// The nearest files, as many as the budget, one way and the other in turn: with three, the
// next two and the previous one. Decoded in the way of the last step first, as a user who
// holds the key down meets those first.
std::vector<std::string> TFolderBrowser::FilesAround(int row) const {
  const int count = form_.RzFileListBox1->count();
  const int budget = Preloads->Budget();
  std::vector<std::string> ahead, behind;
  const auto room = [&] { return static_cast<int>(ahead.size() + behind.size()) < budget; };
  for (int distance = 1; room() && distance < count; ++distance) {
    for (const bool forwards : {true, false}) {
      const int neighbour = row + (forwards ? lastStep_ : -lastStep_) * distance;
      if (neighbour >= 0 && neighbour < count && room()) (forwards ? ahead : behind).push_back(FileAt(neighbour));
    }
  }
  ahead.insert(ahead.end(), behind.begin(), behind.end());
  return ahead;
}

// The window alone, without its configuration dialog, keeps the default.
int TFolderBrowser::PreloadBudget() const {
  return form_.SetupForm ? form_.SetupForm->PreloadImages->value() : DefaultPreloadImages;
}

// ---- Keys ----

// The folder tree and the filter drop-down move in themselves with these keys.
bool TFolderBrowser::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && IsStepKey(static_cast<QKeyEvent&>(*event))) {
    event->accept();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace lumra
