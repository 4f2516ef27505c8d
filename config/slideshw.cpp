#include "config/slideshw.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QSpinBox>
#include <QTimer>

#include <chrono>
#include <utility>

#include "config/configur.h"
#include "config/slide_image.h"
#include "platform/dialogs.h"

namespace lumra {

namespace {

constexpr const char* kCounterFormat = "%d / %d - %s";
constexpr const char* kDesignCounter = "0 / 0";
constexpr QPoint kCounterPlace{8, 8};
constexpr int kCounterPointSize = 8;
constexpr int kFirstTickMs = 1;

template <class Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

}  // namespace

// ---- Order and counter ----

uint32_t TSlideRandom::Below(uint32_t m) {
  seed_ = seed_ * 134775813u + 1u;
  return static_cast<uint32_t>((static_cast<uint64_t>(seed_) * m) >> 32);
}

uint32_t TimeOfDaySeed() {
  using namespace std::chrono;
  const auto sinceEpoch = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
  return static_cast<uint32_t>(sinceEpoch.count() % duration_cast<milliseconds>(days(1)).count());
}

void ShuffleList(std::vector<std::string>& list, uint32_t seed) {
  TSlideRandom random(seed);
  const auto count = static_cast<uint32_t>(list.size());
  for (uint32_t i = 0; i < count; ++i) std::swap(list[random.Below(count - 1)], list[i]);
}

std::string CounterText(int number, int count, const std::string& entry) {
  return QString::asprintf(kCounterFormat, number, count, entry.c_str()).toStdString();
}

// ---- The window ----

TSlideShowForm::TSlideShowForm(const TSlideShowLinks& links)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), links_(links) {
  setObjectName("SlideShowForm");
  setFocusPolicy(Qt::StrongFocus);
  QPalette black = palette();
  black.setColor(QPalette::Window, Qt::black);
  setPalette(black);
  setAutoFillBackground(true);

  Image1 = Named(new TSlideImage(this), "Image1");
  Image1->hide();

  Label1 = Named(new QLabel(QString::fromUtf8(kDesignCounter), this), "Label1");
  QPalette white = Label1->palette();
  white.setColor(QPalette::WindowText, Qt::white);
  Label1->setPalette(white);
  QFont small = Label1->font();
  small.setPointSize(kCounterPointSize);
  Label1->setFont(small);
  Label1->move(kCounterPlace);
  Label1->adjustSize();

  Timer1 = Named(new QTimer(this), "Timer1");
  Timer1->setTimerType(Qt::PreciseTimer);
  connect(Timer1, &QTimer::timeout, this, [this] { RunHandler([this] { Timer1Timer(); }); });
}

TSlideShowForm::~TSlideShowForm() = default;

void TSlideShowForm::Open() {
  const QScreen* screen = links_.Owner != nullptr ? links_.Owner->screen() : QGuiApplication::primaryScreen();
  setGeometry(screen->geometry());  // the size is known before the first slide is laid out
  showFullScreen();
  raise();
  activateWindow();
}

// ---- Start ----

void TSlideShowForm::FormShow() {
  Image1->hide();
  Timer1->stop();
  Timer1->setInterval(kFirstTickMs);
  links_.Setup->ReloadDefaultPlaylist();
  FillSlideList();
  if (SlideList.empty()) {
    // Closing from inside the show event would leave the native window up; close right after.
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return;
  }
  if (links_.Setup->randplaylist->isChecked()) ShuffleSlides();
  SlideIndex = 0;
  setCursor(Qt::BlankCursor);
  ShowClosed = false;
  Label1->setVisible(links_.Setup->showpath->isChecked());
  decoder_.Cancel();  // nothing of an earlier show is shown in this one
  DecodeAhead();
  Timer1->start();
}

void TSlideShowForm::FillSlideList() {
  SlideList.clear();
  if (links_.Setup->useplaylist->isChecked()) SlideList = links_.Setup->PlaylistEntries();
  if (SlideList.empty()) SlideList = links_.FolderEntries();
}

void TSlideShowForm::ShuffleSlides() { ShuffleList(SlideList, ShuffleSeed()); }

// ---- Steps ----

void TSlideShowForm::Timer1Timer() {
  Timer1->stop();
  ShowNextSlide();
}

void TSlideShowForm::ShowNextSlide() {
  Image1->hide();
  if (SlideIndex >= static_cast<int>(SlideList.size())) {
    if (!links_.Setup->loop->isChecked() || SlideList.empty()) {
      close();
      return;
    }
    SlideIndex = 0;
  }
  ShowSlide(decoder_.Take(SlideIndex, SlideList[SlideIndex], CurrentLayout()));
  ++SlideIndex;
  // The delay runs from the moment the slide is on screen.
  if (!ShowClosed && links_.Setup->Autoslide->isChecked()) ArmTimer(links_.Setup->SlideDelay->value() * DelayUnitMs);
  DecodeAhead();
}

// A slide that failed leaves the picture and the counter of the one before, laid out anew.
void TSlideShowForm::ShowSlide(TDecodedSlide slide) {
  ReportWarnings(slide.Warnings);
  if (slide.Loaded) {
    Image1->SetPicture(std::move(slide.Picture), std::move(slide.Fitted));
    Label1->setText(QString::fromStdString(
        CounterText(SlideIndex + 1, static_cast<int>(SlideList.size()), SlideList[SlideIndex])));
    Label1->adjustSize();
  }
  const TSlideLayout layout = CurrentLayout();
  const QSize shown = SlideSize(Image1->Picture().size(), layout.Client, layout.FitSmall);
  Image1->resize(shown);
  Image1->move(layout.Client.width() / 2 - shown.width() / 2, layout.Client.height() / 2 - shown.height() / 2);
  Image1->update();
  Image1->show();
}

TSlideLayout TSlideShowForm::CurrentLayout() const {
  return {size(), links_.Setup->fitslides->isChecked(), links_.Setup->ColorManagement->isChecked()};
}

// The slide the next step shows is read while this one is on screen.
void TSlideShowForm::DecodeAhead() {
  if (!ReadAhead || ShowClosed || SlideList.empty()) return;
  int next = SlideIndex;
  if (next >= static_cast<int>(SlideList.size())) {
    if (!links_.Setup->loop->isChecked()) return;
    next = 0;
  }
  decoder_.Request(next, SlideList[next], CurrentLayout());
}

// A zero interval is armed but never fires: the slide stays until a key or a click.
void TSlideShowForm::ArmTimer(int milliseconds) {
  Timer1->setInterval(milliseconds);
  if (milliseconds > 0) Timer1->start();
}

// ---- Ending ----

void TSlideShowForm::FormKeyPress() {
  if (links_.Setup->Autoslide->isChecked())
    close();
  else
    ShowNextSlide();
}

void TSlideShowForm::Image1Click() { close(); }

void TSlideShowForm::FormClose() {
  SlideIndex = 0;
  Image1->hide();
  ShowClosed = true;
  unsetCursor();
  Timer1->stop();
  decoder_.Cancel();
}

// ---- Qt events ----

void TSlideShowForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) RunHandler([this] { FormShow(); });
}

void TSlideShowForm::closeEvent(QCloseEvent* event) {
  RunHandler([this] { FormClose(); });
  QWidget::closeEvent(event);
}

// Keys that produce a character: letters, digits, Space, Enter, Esc, Backspace.
void TSlideShowForm::keyPressEvent(QKeyEvent* event) {
  if (event->text().isEmpty()) {
    QWidget::keyPressEvent(event);
    return;
  }
  RunHandler([this] { FormKeyPress(); });
}

// A click is a press and a release on the window or the picture (which leaves its mouse
// events to the window); the window takes the press so the release comes back to it.
void TSlideShowForm::mousePressEvent(QMouseEvent* event) { event->accept(); }

void TSlideShowForm::mouseReleaseEvent(QMouseEvent* event) {
  if (rect().contains(event->position().toPoint())) RunHandler([this] { Image1Click(); });
}

}  // namespace lumra
