// Files dropped on a window from the desktop: the drop's names, in the order they came.
#pragma once

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QWidget;
class QMimeData;

namespace lumra {

class TFileDrag : public QObject {
 public:
  // Watches the owner window (and so every part of it) for dropped files.
  explicit TFileDrag(QWidget* owner);
  ~TFileDrag() override;

  std::vector<std::string> Files;  // names of the last drop
  int FileCount = 0;
  // Called once per drop, after Files is filled.
  std::function<void(TFileDrag& sender)> OnDrop;

  bool EnableDrop() const { return enableDrop_; }
  void SetEnableDrop(bool enable);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  static std::vector<std::string> LocalFiles(const QMimeData* data);

  QWidget* owner_;
  bool enableDrop_ = false;
};

}  // namespace lumra
