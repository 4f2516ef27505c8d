// The about box: the product, its maker, its version as the program file records it, and a
// link to the maker's web page.
#pragma once

#include <QLabel>
#include <QWidget>

#include <functional>

#include "platform/version_info.h"

class QFrame;
class QPushButton;

namespace lumra {

class TShape;

// A label that reads as a link: navy, blue and underlined while the mouse is over it, with a
// hand cursor; a click runs OnClick.
class TIELabel : public QLabel {
  Q_OBJECT

 public:
  explicit TIELabel(const QString& text, QWidget* parent);
  std::function<void()> OnClick;

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void ShowHot(bool hot);
};

class TAboutBox : public QWidget {
  Q_OBJECT

 public:
  explicit TAboutBox(QWidget* owner);

  // ---- Controls ----
  TShape* Shape1;
  QLabel* Image2;
  QLabel* Label11;
  QLabel* Label12;
  QLabel* version;
  QLabel* Label1;
  QLabel* Label2;
  QLabel* Label3;
  TIELabel* IELabel1;
  QFrame* Bevel1;
  QLabel* Label4;
  QLabel* versnum;
  QPushButton* Button1;
  TVersionInfoReader verInfo;

  // ---- Handlers ----
  void FormCreate();
  void StaticText1Click();
  void Button1Click();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void CreateControls();
  QWidget* owner_;
};

}  // namespace lumra
