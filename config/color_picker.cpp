/*
 * Implements the colour picker button, its drop-down palette and the conversions between QColor
 * and the platform's 0x00BBGGRR integer. The button creates its popup as a child in its
 * constructor, and a click on the button calls Open, which places the palette under the button and
 * focuses the swatch of the current colour. A swatch click hides the popup and hands its colour to
 * SetSelectedColor, which emits SelectedColorChanged only when the colour differs. The extra entry
 * hides the popup and goes through PickCustomColor to the replaceable ChooseCustomColor function.
 * The popup filters key presses from every swatch and from the extra entry, so the arrow keys move
 * around the grid and Enter clicks the focused button.
 */
#include "config/color_picker.h"

#include <QColorDialog>
#include <QGridLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace lumra {

// Each value is a QRgb written 0xRRGGBB, not the platform's 0x00BBGGRR, and QColor(QRgb) makes it
// opaque. The order is the grid order: entry i lands at row i / 8 and column i % 8. The 40 entries
// fill five full rows and match the size of the popup's swatches_ array.
const std::array<TPaletteColor, 40> kPickerPalette{{
    {0x000000, "Black"},      {0x993300, "Brown"},        {0x333300, "Olive Green"},  {0x003300, "Dark Green"},
    {0x003366, "Dark Teal"},  {0x000080, "Dark Blue"},    {0x333399, "Indigo"},       {0x333333, "Gray 80%"},
    {0x800000, "Dark Red"},   {0xFF6600, "Orange"},       {0x808000, "Dark Yellow"},  {0x008000, "Green"},
    {0x008080, "Teal"},       {0x0000FF, "Blue"},         {0x666699, "Blue Gray"},    {0x808080, "Gray 50%"},
    {0xFF0000, "Red"},        {0xFF9900, "Light Orange"}, {0x99CC00, "Lime"},         {0x339966, "Sea Green"},
    {0x33CCCC, "Aqua"},       {0x3366FF, "Light Blue"},   {0x800080, "Violet"},       {0x999999, "Gray 40%"},
    {0xFF00FF, "Pink"},       {0xFFCC00, "Gold"},         {0xFFFF00, "Yellow"},       {0x00FF00, "Bright Green"},
    {0x00FFFF, "Turquoise"},  {0x00CCFF, "Sky Blue"},     {0x993366, "Plum"},         {0xC0C0C0, "Gray 25%"},
    {0xFF99CC, "Rose"},       {0xFFCC99, "Tan"},          {0xFFFF99, "Light Yellow"}, {0xCCFFCC, "Light Green"},
    {0xCCFFFF, "Pale Cyan"},  {0x99CCFF, "Pale Blue"},    {0xCC99FF, "Lavender"},     {0xFFFFFF, "White"},
}};

QColor ColorFromValue(int value) {
  // Going through an unsigned value keeps the shifts well defined when the high byte sets the sign
  // bit, and the masks drop that byte. For example, 0x00336699 gives red 0x99, green 0x66 and blue
  // 0x33.
  const auto bits = static_cast<uint32_t>(value);
  return QColor(static_cast<int>(bits & 0xFF), static_cast<int>((bits >> 8) & 0xFF), static_cast<int>((bits >> 16) & 0xFF));
}

// Alpha is not stored. For example, QColor(0x99, 0x66, 0x33) gives 0x336699.
int ColorValue(const QColor& color) { return color.red() | (color.green() << 8) | (color.blue() << 16); }

QColor BackgroundColor(const QWidget& widget) { return widget.palette().color(QPalette::Window); }

void SetBackgroundColor(QWidget& widget, const QColor& color) {
  // The widget's palette is copied and only the Window role is changed, so every other role the
  // widget has stays as it was.
  QPalette palette = widget.palette();
  palette.setColor(QPalette::Window, color);
  widget.setPalette(palette);
}

namespace {

QIcon SwatchIcon(const QColor& color, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(color);
  QPainter painter(&pixmap);
  painter.setPen(Qt::darkGray);
  // With the default one-pixel pen, drawRect covers width + 1 pixels, so size - 1 keeps the
  // outline on the pixmap's last row and column.
  painter.drawRect(0, 0, size - 1, size - 1);
  return QIcon(pixmap);
}

}  // namespace

// ---- TColorPalettePopup ----

TColorPalettePopup::TColorPalettePopup(TColorPickerButton& button) : QFrame(&button, Qt::Popup), button_(button) {
  // The Qt::Popup flag makes the frame close when the user clicks outside it, and having the
  // button as its parent ties the popup's lifetime to the button.
  setObjectName("ColorPalette");
  setFrameShape(QFrame::StyledPanel);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->setSpacing(4);
  auto* grid = new QGridLayout;
  grid->setSpacing(2);
  // Swatches take the height of a line of text, so the grid scales with the font.
  const int size = fontMetrics().height();
  for (size_t i = 0; i < kPickerPalette.size(); ++i) {
    const QColor color(kPickerPalette[i].Rgb);
    auto* swatch = new QToolButton(this);
    swatch->setObjectName(QStringLiteral("Swatch%1").arg(i));
    swatch->setAutoRaise(true);
    swatch->setIconSize(QSize(size, size));
    swatch->setIcon(SwatchIcon(color, size));
    swatch->setToolTip(kPickerPalette[i].Name);
    swatch->setAccessibleName(kPickerPalette[i].Name);
    swatch->setFocusPolicy(Qt::StrongFocus);
    swatch->installEventFilter(this);  // the grid moves the focus, not the button
    // Each lambda captures its own colour by value. The popup is hidden before the selection
    // changes, so anything that reacts to the change signal sees the palette already closed.
    connect(swatch, &QToolButton::clicked, this, [this, color] {
      hide();
      button_.SetSelectedColor(color);
    });
    // For example, swatch 13 goes to row 1, column 5.
    grid->addWidget(swatch, static_cast<int>(i) / kPaletteColumns, static_cast<int>(i) % kPaletteColumns);
    swatches_[i] = swatch;
  }
  layout->addLayout(grid);
  // Its text stays empty until SetCustomText sets it.
  custom_ = new QPushButton(this);
  custom_->setObjectName("MoreColors");
  // With this filter the arrow keys also work while the extra entry has the focus.
  custom_->installEventFilter(this);
  connect(custom_, &QPushButton::clicked, this, [this] {
    hide();
    button_.PickCustomColor();
  });
  layout->addWidget(custom_);
}

void TColorPalettePopup::Open() {
  // The popup is resized first, so the placement below uses its size for the current texts.
  adjustSize();
  QPoint at = button_.mapToGlobal(QPoint(0, button_.height()));
  if (const QScreen* screen = button_.screen()) {
    const QRect room = screen->availableGeometry();
    // The popup is kept inside the screen's right edge. When it is wider than the screen, the
    // max() makes the upper bound the left edge, so the popup is placed at the left edge.
    at.setX(std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - width())));
    // When there is no room below the button, the popup opens above it instead, with its bottom at
    // the button's top.
    if (at.y() + height() > room.bottom()) at.setY(button_.mapToGlobal(QPoint(0, 0)).y() - height());
  }
  move(at);
  show();
  // A custom colour matches no entry, and then the first swatch gets the focus.
  const auto current = std::find_if(kPickerPalette.begin(), kPickerPalette.end(), [this](const TPaletteColor& entry) {
    return QColor(entry.Rgb) == button_.SelectedColor();
  });
  swatches_[current == kPickerPalette.end() ? 0 : static_cast<size_t>(current - kPickerPalette.begin())]->setFocus();
}

bool TColorPalettePopup::eventFilter(QObject* watched, QEvent* event) {
  // Returning true consumes the key before the button sees it. Keys that are not for the grid,
  // such as Space, still reach the focused button.
  if (event->type() == QEvent::KeyPress && NavigationKey(*static_cast<QKeyEvent*>(event))) return true;
  return QFrame::eventFilter(watched, event);
}

void TColorPalettePopup::keyPressEvent(QKeyEvent* event) {
  // Other keys go to QFrame, whose QWidget default closes a popup on Escape.
  if (!NavigationKey(*event)) QFrame::keyPressEvent(event);
}

bool TColorPalettePopup::NavigationKey(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Left: MoveFocus(-1, 0); return true;
    case Qt::Key_Right: MoveFocus(1, 0); return true;
    case Qt::Key_Up: MoveFocus(0, -1); return true;
    case Qt::Key_Down: MoveFocus(0, 1); return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter clicks whichever swatch or extra entry has the focus. The key is consumed even when
      // nothing has the focus.
      if (auto* focused = qobject_cast<QAbstractButton*>(focusWidget())) focused->click();
      return true;
    default: return false;
  }
}

// The extra entry counts as a row of its own below the grid.
void TColorPalettePopup::MoveFocus(int columns, int rows) {
  // With 40 swatches and 8 columns, the grid fills rows 0 to 4, so lastRow is 5.
  const int count = static_cast<int>(swatches_.size());
  const int lastRow = count / kPaletteColumns;  // the extra entry's row
  const auto at = std::find(swatches_.begin(), swatches_.end(), focusWidget());
  // A focus on anything other than a swatch, in practice the extra entry, counts as index 40,
  // which is row 5.
  const int index = at == swatches_.end() ? count : static_cast<int>(at - swatches_.begin());
  const int row = std::clamp(index / kPaletteColumns + rows, 0, lastRow);
  // Moves are clamped and never wrap. For example, Right in column 7 stays in column 7, and
  // leaving the extra entry always lands in column 0.
  const int column = index == count ? 0 : std::clamp(index % kPaletteColumns + columns, 0, kPaletteColumns - 1);
  // For example, Down from swatch 37 (row 4) reaches row 5 and focuses the extra entry. Up from
  // the extra entry reaches row 4, column 0, which is swatch 32.
  if (row == lastRow) {
    custom_->setFocus();
  } else {
    swatches_[static_cast<size_t>(row * kPaletteColumns + column)]->setFocus();
  }
}

// ---- TColorPickerButton ----

TColorPickerButton::TColorPickerButton(QWidget* parent) : QPushButton(parent), popup_(new TColorPalettePopup(*this)) {
  // An invalid result means the dialog was cancelled, and nullopt then leaves the selection
  // unchanged.
  ChooseCustomColor = [this](const QColor& current) -> std::optional<QColor> {
    const QColor chosen = QColorDialog::getColor(current, window());
    if (!chosen.isValid()) return std::nullopt;
    return chosen;
  };
  connect(this, &QPushButton::clicked, this, [this] { popup_->Open(); });
}

void TColorPickerButton::SetSelectedColor(const QColor& color) {
  // Setting the colour that is already selected neither repaints nor emits the signal, so picking
  // the current swatch again produces no change notification.
  if (color == selected_) return;
  selected_ = color;
  update();
  emit SelectedColorChanged(color);
}

void TColorPickerButton::SetCustomText(const QString& text) { popup_->CustomButton()->setText(text); }

void TColorPickerButton::PickCustomColor() {
  // ChooseCustomColor is called as it is set; if it has been replaced by an empty function,
  // std::function throws.
  if (const std::optional<QColor> chosen = ChooseCustomColor(selected_)) SetSelectedColor(*chosen);
}

QSize TColorPickerButton::sizeHint() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  const int line = fontMetrics().height();
  // The style adds its margins around a content area four lines wide and one line high.
  // minimumSizeHint returns the same size, so layouts never squeeze the button below it.
  return style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(line * 4, line), this);
}

// The button face: the selected colour in a frame, and the drop-down arrow beside it.
void TColorPickerButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  // The text and icon are cleared so that drawControl paints only the button's bevel and focus,
  // leaving the face free for the swatch.
  option.text.clear();
  option.icon = QIcon();
  painter.drawControl(QStyle::CE_PushButton, option);
  const QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  const int arrow = std::max(8, fontMetrics().height() / 2);
  // The swatch is inset by 2 pixels and leaves room on the right for the arrow plus a gap of 6
  // pixels.
  const QRect swatch = content.adjusted(2, 2, -arrow - 6, -2);
  painter.fillRect(swatch, selected_);
  // The frame uses the text colour of the button's enabled or disabled state.
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  painter.drawRect(swatch.adjusted(0, 0, -1, -1));
  QStyleOption arrowOption;
  arrowOption.initFrom(this);
  // The arrow is a square of at least 8 pixels against the content's right edge, centred
  // vertically.
  arrowOption.rect = QRect(content.right() - arrow - 1, content.center().y() - arrow / 2, arrow, arrow);
  painter.drawPrimitive(QStyle::PE_IndicatorArrowDown, arrowOption);
}

}  // namespace lumra
