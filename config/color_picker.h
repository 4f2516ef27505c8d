// A button that shows a colour and drops down a palette to pick another, with an extra
// entry for any colour through the desktop's colour dialog; and the platform's colour value.
#pragma once

#include <QColor>
#include <QFrame>
#include <QPushButton>

#include <array>
#include <functional>
#include <optional>

class QToolButton;

namespace lumra {

// The platform's colour value of a plain colour, 0x00BBGGRR, and back. The high byte (which
// the platform gives system and palette colours) is ignored.
QColor ColorFromValue(int value);
int ColorValue(const QColor& color);

// The background colour a widget paints (QPalette::Window), and setting it.
QColor BackgroundColor(const QWidget& widget);
void SetBackgroundColor(QWidget& widget, const QColor& color);

struct TPaletteColor {
  QRgb Rgb;
  const char* Name;
};
inline constexpr int kPaletteColumns = 8;
// Plain colours only, row by row, from dark to light.
extern const std::array<TPaletteColor, 40> kPickerPalette;

class TColorPickerButton;

// The drop-down palette: a grid of swatches (arrow keys move between them, Enter or Space
// picks one, Esc closes) and the extra entry below it.
class TColorPalettePopup : public QFrame {
  Q_OBJECT

 public:
  explicit TColorPalettePopup(TColorPickerButton& button);

  QToolButton* Swatch(int index) const { return swatches_[static_cast<size_t>(index)]; }
  QPushButton* CustomButton() const { return custom_; }
  // Shows the palette under the button with the current colour's swatch focused.
  void Open();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  bool NavigationKey(const QKeyEvent& event);  // true when the key was one of the grid's
  void MoveFocus(int columns, int rows);

  TColorPickerButton& button_;
  std::array<QToolButton*, 40> swatches_{};
  QPushButton* custom_;
};

class TColorPickerButton : public QPushButton {
  Q_OBJECT

 public:
  explicit TColorPickerButton(QWidget* parent = nullptr);

  QColor SelectedColor() const { return selected_; }
  void SetSelectedColor(const QColor& color);
  // The extra entry's text ("More colors..." unless a language replaces it).
  void SetCustomText(const QString& text);
  TColorPalettePopup* Popup() const { return popup_; }
  // Asks for a colour outside the palette; the desktop's colour dialog unless replaced.
  std::function<std::optional<QColor>(const QColor& current)> ChooseCustomColor;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 signals:
  void SelectedColorChanged(const QColor& color);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  friend class TColorPalettePopup;
  void PickCustomColor();

  QColor selected_ = Qt::black;
  TColorPalettePopup* popup_;
};

}  // namespace lumra
