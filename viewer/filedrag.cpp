/*
 * Collects the local files dropped on an owner window, through an event filter installed on that
 * window, and hands them to the OnDrop callback. Drags that carry no local file are left to the
 * window. The object is created as the owner's child, so Qt deletes it with the window.
 */
#include "viewer/filedrag.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace lumra {

TFileDrag::TFileDrag(QWidget* owner) : QObject(owner), owner_(owner) {
  owner_->installEventFilter(this);
  SetEnableDrop(true);
}

TFileDrag::~TFileDrag() {
  owner_->removeEventFilter(this);
  SetEnableDrop(false);
}

// Children that take no drops of their own pass them up to the window, so the window
// accepting them covers every part of it.
void TFileDrag::SetEnableDrop(bool enable) {
  enableDrop_ = enable;
  owner_->setAcceptDrops(enable);
}

std::vector<std::string> TFileDrag::LocalFiles(const QMimeData* data) {
  std::vector<std::string> files;
  if (data == nullptr || !data->hasUrls()) return files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

bool TFileDrag::eventFilter(QObject* watched, QEvent* event) {
  // Events for other objects, and every event while drops are off, pass through untouched.
  if (watched != owner_ || !enableDrop_) return false;
  switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      // A drag is accepted on both enter and move; one whose URLs are all non-local, such as web
      // links, is refused.
      if (LocalFiles(drag->mimeData()).empty()) return false;
      drag->acceptProposedAction();
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      std::vector<std::string> files = LocalFiles(drop->mimeData());
      if (files.empty()) return false;
      drop->acceptProposedAction();
      Files = std::move(files);
      // FileCount is kept equal to the size of Files before OnDrop runs.
      FileCount = static_cast<int>(Files.size());
      if (OnDrop) OnDrop(*this);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace lumra
