/*
 * Lists the regular files of a folder whose names match a semicolon-separated wildcard mask,
 * sorted without regard to case, in a list widget beside a tree of folders. Making a folder
 * current in the tree expands it and hands its path to the attached list. The list then makes that
 * folder the process's current folder, refills itself and signals the change. The list holds the
 * folder and mask as its state, and changing either lists it again. Filter strings of description
 * and mask pairs are split here too.
 */
#include "viewer/file_finder.h"

#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QMouseEvent>

#include <fnmatch.h>

#include <algorithm>
#include <filesystem>
#include <strings.h>

namespace lumra {

namespace {

std::vector<std::string> SplitMask(const std::string& mask) {
  std::vector<std::string> patterns;
  size_t start = 0;
  // Running up to size inclusive takes the text after the last ';', and empty pieces are skipped.
  // With "*.tga;*.tif" (11 characters), the first end is 5, the next end is 11, and start 12 stops
  // the loop. An empty mask yields no patterns, so it matches nothing.
  while (start <= mask.size()) {
    const size_t end = std::min(mask.find(';', start), mask.size());
    if (end > start) patterns.push_back(mask.substr(start, end - start));
    start = end + 1;
  }
  return patterns;
}

bool CaseInsensitiveLess(const std::string& a, const std::string& b) {
  const int folded = strcasecmp(a.c_str(), b.c_str());
  // Names equal apart from case fall back to byte order, which keeps the order strict; "A.png"
  // sorts before "a.png".
  return folded != 0 ? folded < 0 : a < b;
}

}  // namespace

bool MatchesMask(const std::string& name, const std::string& mask) {
  const std::vector<std::string> patterns = SplitMask(mask);
  return std::any_of(patterns.begin(), patterns.end(), [&](const std::string& pattern) {
    // FNM_NOESCAPE makes a backslash an ordinary character rather than an escape.
    return fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD | FNM_NOESCAPE) == 0;
  });
}

std::vector<std::string> ListMatchingFiles(const std::string& folder, const std::string& mask) {
  std::vector<std::string> names;
  std::error_code error;
  // A folder that cannot be opened, or an error partway through, ends the listing with what was
  // gathered so far; nothing is thrown.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::error_code typeError;
    // An entry whose type cannot be read counts as not regular and is skipped; the test follows
    // symlinks, so links to files are listed.
    if (!it->is_regular_file(typeError)) continue;
    std::string name = it->path().filename().string();
    if (MatchesMask(name, mask)) names.push_back(std::move(name));
  }
  std::sort(names.begin(), names.end(), CaseInsensitiveLess);
  return names;
}

std::vector<TFilterEntry> ParseFilter(const std::string& filter) {
  std::vector<TFilterEntry> entries;
  size_t start = 0;
  // Each pass takes a description up to a '|' and a mask up to the next '|' or the end.
  // "Png|*.png|All|*|Lone" gives two entries, then finds no '|' after "Lone" and stops. "Png|"
  // gives a "Png" entry with an empty mask.
  while (start < filter.size()) {
    const size_t bar = filter.find('|', start);
    if (bar == std::string::npos) break;
    const size_t end = std::min(filter.find('|', bar + 1), filter.size());
    entries.push_back({filter.substr(start, bar - start), filter.substr(bar + 1, end - bar - 1)});
    start = end + 1;
  }
  return entries;
}

// ---- TRzFileListBox ----

TRzFileListBox::TRzFileListBox(QWidget* parent) : QListWidget(parent) {
  setSelectionMode(QAbstractItemView::SingleSelection);
  setUniformItemSizes(true);
  setIconSize(QSize(16, 16));
}

// The item view would make the row under any button current and selected; the other buttons
// only pass the event on, so that the context menu still comes.
void TRzFileListBox::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) QListWidget::mousePressEvent(event);
  else event->ignore();
}

void TRzFileListBox::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) QListWidget::mouseDoubleClickEvent(event);
  else event->ignore();
}

void TRzFileListBox::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) QListWidget::mouseReleaseEvent(event);
  else event->ignore();
}

void TRzFileListBox::SetDirectory(const std::string& folder) {
  directory_ = folder;
  std::error_code ignored;  // an unreadable folder just lists nothing
  // Changing the process's current folder affects every relative path in the program, not only
  // this list. The signal below is sent even when the folder is unreadable or unchanged.
  std::filesystem::current_path(folder, ignored);
  UpdateFileList();
  emit DirectoryChanged();
}

void TRzFileListBox::SetMask(const std::string& mask) {
  mask_ = mask;
  UpdateFileList();
}

std::string TRzFileListBox::FileName() const {
  const QListWidgetItem* item = currentItem();
  // An item can be current without being selected, and then nothing counts as chosen.
  if (item == nullptr || !item->isSelected()) return {};
  return (std::filesystem::path(directory_) / item->text().toStdString()).string();
}

void TRzFileListBox::UpdateFileList() {
  const QSignalBlocker quiet(this);  // refilling is no selection by the user
  clear();
  // With no folder set, the list stays empty.
  if (directory_.empty()) return;
  const QIcon fileIcon = QFileIconProvider().icon(QFileIconProvider::File);
  for (const std::string& name : ListMatchingFiles(directory_, mask_)) {
    auto* item = new QListWidgetItem(fileIcon, QString::fromStdString(name), this);
    // The row height is fixed at 18 pixels; with uniform item sizes set, the view takes it for
    // every row.
    item->setSizeHint(QSize(0, 18));
  }
}

// ---- TRzDirectoryTree ----

TRzDirectoryTree::TRzDirectoryTree(QWidget* parent) : QTreeView(parent), model_(new QFileSystemModel(this)) {
  // Only folders and drives are shown, without "." and "..", so the tree never shows files.
  model_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Drives);
  // Rooting the model at the file system's root lets SetDirectory find an index for any folder.
  model_->setRootPath(QDir::rootPath());
  setModel(model_);
  // Only the name column stays visible.
  for (int column = 1; column < model_->columnCount(); ++column) hideColumn(column);
  header()->hide();
  setIndentation(19);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Every change of the current index, whether by mouse, keyboard or SetDirectory, is what feeds
  // the list.
  connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this](const QModelIndex& current) { FolderSelected(current); });
  // Folders arrive from the model's own thread and are sorted after they arrive: keep the
  // selected one in view while its neighbours come in.
  const auto showSelected = [this] {
    if (currentIndex().isValid()) scrollTo(currentIndex());
  };
  connect(model_, &QFileSystemModel::directoryLoaded, this, showSelected);
  connect(model_, &QAbstractItemModel::layoutChanged, this, showSelected);
}

std::string TRzDirectoryTree::Directory() const { return model_->filePath(currentIndex()).toStdString(); }

void TRzDirectoryTree::SetDirectory(const std::string& folder) {
  const QModelIndex index = model_->index(QString::fromStdString(folder));
  // A path the model does not know gives an invalid index and leaves the selection as it was.
  if (!index.isValid()) return;
  setCurrentIndex(index);
  scrollTo(index);
}

void TRzDirectoryTree::FolderSelected(const QModelIndex& index) {
  if (!index.isValid()) return;
  expand(index);
  // Until SetFileList is called, selecting a folder only expands it and nothing is listed.
  if (fileList_ != nullptr) fileList_->SetDirectory(model_->filePath(index).toStdString());
}

}  // namespace lumra
