/*
 * Builds the about box as a tool window of absolutely placed child widgets, each given an object
 * name, then replaces its built-in captions with language-library texts when that library is
 * loaded and takes the version from the program file's version record. TIELabel makes the address
 * label act as a link, and its click opens the address through the shell. OK only hides the box,
 * so the same widget can be shown again. On each show the program asks for, the box is tied to its
 * owner's window and centred on the owner's screen, or on its own screen when it has no owner.
 */
#include "viewer/about.h"

#include <QEnterEvent>
#include <QFrame>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include "config/shape.h"
#include "platform/dialogs.h"
#include "platform/language_library.h"
#include "platform/shell.h"
#include "viewer/about_texts.h"

namespace lumra {

namespace {

namespace t = about_texts;

constexpr QSize kClientSize{288, 218};
// The text column runs from x 56 to 56 + 224 = 280, leaving 8 pixels free inside the
// 288-pixel-wide client area.
constexpr int kTextLeft = 56, kTextWidth = 224;

QString Q(const std::string& text) { return QString::fromStdString(text); }

template <class Widget>
Widget* Placed(Widget* widget, const char* name, const QRect& at) {
  widget->setObjectName(name);
  widget->setGeometry(at);
  return widget;
}

// A centred label in the text column, `top` pixels down.
QLabel* CentredLabel(const char* name, const std::string& text, int top, QWidget* parent) {
  QLabel* label = Placed(new QLabel(Q(PlainLabelText(text)), parent), name, {kTextLeft, top, kTextWidth, 16});
  label->setAlignment(Qt::AlignCenter);
  return label;
}

}  // namespace

// ---- The link label ----

TIELabel::TIELabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  setCursor(Qt::PointingHandCursor);
  // Sets the resting link look at once, so the label reads as a link before the mouse ever reaches
  // it.
  ShowHot(false);
}

void TIELabel::ShowHot(bool hot) {
  QFont face = font();
  face.setUnderline(hot);
  setFont(face);
  QPalette colours = palette();
  colours.setColor(QPalette::WindowText, hot ? QColor(Qt::blue) : QColor(0, 0, 128));
  setPalette(colours);
}

void TIELabel::enterEvent(QEnterEvent* event) {
  ShowHot(true);
  QLabel::enterEvent(event);
}

void TIELabel::leaveEvent(QEvent* event) {
  ShowHot(false);
  QLabel::leaveEvent(event);
}

void TIELabel::mouseReleaseEvent(QMouseEvent* event) {
  QLabel::mouseReleaseEvent(event);
  // The click counts only for a left-button release inside the label, so pressing and then
  // dragging off cancels it; an unset OnClick is ignored.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick) OnClick();
}

// ---- The box ----

TAboutBox::TAboutBox(QWidget* owner) : QWidget(nullptr, Qt::Tool), owner_(owner) {
  setObjectName("AboutBox");
  setAttribute(Qt::WA_QuitOnClose, false);  // the program ends with the main window
  setWindowTitle(Q(t::Caption));
  setFixedSize(kClientSize);
  CreateControls();
  FormCreate();
}

void TAboutBox::CreateControls() {
  Shape1 = Placed(new TShape(Qt::black, this), "Shape1", {0, 0, 48, 201});
  // Created after Shape1, so this 48 x 48 icon stacks above the top of the 48-pixel-wide shape
  // strip.
  Image2 = Placed(new QLabel(this), "Image2", {0, 0, 48, 48});
  Image2->setPixmap(QPixmap(":/lumra/main.png"));
  Image2->setScaledContents(true);
  Image2->setToolTip(Q(t::Image2Hint));

  Label11 = CentredLabel("Label11", t::ProductName, 8, this);
  QFont bold = Label11->font();
  bold.setBold(true);
  Label11->setFont(bold);
  Label12 = CentredLabel("Label12", t::MakerNotice, 28, this);
  version = CentredLabel("version", t::VersionCaption, 52, this);
  Label1 = CentredLabel("Label1", t::Credits, 70, this);
  Label2 = CentredLabel("Label2", "", 90, this);
  Label3 = CentredLabel("Label3", "", 108, this);
  IELabel1 = Placed(new TIELabel(Q(t::MakerAddress), this), "IELabel1", {kTextLeft, 130, kTextWidth, 16});
  IELabel1->setAlignment(Qt::AlignCenter);
  IELabel1->OnClick = [this] { RunHandler([this] { StaticText1Click(); }); };

  Bevel1 = Placed(new QFrame(this), "Bevel1", {kTextLeft, 152, kTextWidth, 2});
  Bevel1->setFrameStyle(QFrame::HLine | QFrame::Sunken);
  Label4 = Placed(new QLabel(Q(t::VersionLabel), this), "Label4", {kTextLeft, 160, 100, 16});
  Label4->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  versnum = Placed(new QLabel(Q(t::DesignVersion), this), "versnum", {kTextLeft + 108, 160, 116, 16});

  Button1 = Placed(new QPushButton(Q(t::OkCaption), this), "Button1", {130, 184, 75, 25});
  connect(Button1, &QPushButton::clicked, this, [this] { RunHandler([this] { Button1Click(); }); });
  // The box is no dialog: Return clicks OK only when it is the default button.
  Button1->setDefault(true);
}

void TAboutBox::FormCreate() {
  if (LanguageLibraryLoaded()) {
    // Texts 25, 26, 900, 901 and 998 replace the built-in captions; without the library, Label2
    // and Label3 stay empty.
    version->setText(Q(PlainLabelText(LangText(25))));
    setWindowTitle(Q(LangText(26)));
    Label2->setText(Q(PlainLabelText(LangText(900))));
    Label3->setText(Q(PlainLabelText(LangText(901))));
    Button1->setText(Q(LangText(998)));
  }
  // Runs whether or not the language library is loaded, so the design-time version text never
  // stays once the box exists.
  versnum->setText(Q(verInfo.StringValue("Fileversion")));
}

void TAboutBox::StaticText1Click() { ShellOpen(t::MakerAddress, "", ".", SW_SHOWNORMAL); }

void TAboutBox::Button1Click() { hide(); }

void TAboutBox::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Shows that come from the window system, such as a restore, skip re-centring and keep the box
  // where it is.
  if (event->spontaneous()) return;
  // Both native windows must already exist before one can be made transient for the other.
  if (owner_ != nullptr && windowHandle() != nullptr && owner_->windowHandle() != nullptr)
    windowHandle()->setTransientParent(owner_->windowHandle());
  if (const QScreen* screen = owner_ != nullptr ? owner_->screen() : this->screen())
    move(screen->availableGeometry().center() - QPoint(width() / 2, height() / 2));
}

}  // namespace lumra
