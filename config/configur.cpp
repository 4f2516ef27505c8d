/*
 * Builds the settings dialog in code: a tab control with the general, slideshow, file option (JPEG
 * and association sub-tabs) and printing pages, and OK and Cancel buttons below it. The
 * constructor creates every page and the playlist dialogs, connects each handler through Bind so
 * that it runs inside RunHandler, and then applies the texts in FormCreate. Each non-spontaneous
 * show runs FormShow, which loads the default playlist, syncs the enabled states, copies the image
 * pane's colour into the picker, takes the snapshot that Cancel restores, and lays out the print
 * preview. Every close writes the playlist back. The print offsets are held as printer dots and
 * shown in the chosen unit; UpdatePrintPreview rewrites them from the computed layout.
 */
#include "config/configur.h"

#include <QAction>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStandardPaths>
#include <QStyle>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>
#include <tuple>
#include <utility>

#include "config/color_picker.h"
#include "config/configur_texts.h"
#include "config/dirsel.h"
#include "config/page_setup.h"
#include "config/playlist.h"
#include "config/shape.h"
#include "platform/associations.h"
#include "platform/desktop_shortcut.h"
#include "platform/dialogs.h"
#include "platform/exceptions.h"
#include "platform/language_library.h"
#include "platform/printer.h"
#include "platform/qt/scanner_ui.h"

namespace lumra {

namespace {

namespace t = configur_texts;

// The tab control's minimum is this size less the bottom panel, for example 457 x 298.
constexpr QSize kDesignClientSize{457, 340};
constexpr int kBottomPanelHeight = 42;
// These are the starting places of the paper and image shapes inside the preview panel. They stay
// until a preview can be laid out, because without an image UpdatePrintPreview returns early.
constexpr QRect kPaperDesign{24, 4, 81, 116};
constexpr QRect kImageDesign{24, 5, 25, 25};

QString Q(const char* text) { return QString::fromUtf8(text); }
QString Q(const std::string& text) { return QString::fromStdString(text); }

template <class Widget>
Widget* Named(Widget* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QLabel* NewLabel(const char* name, const char* text, QWidget* parent) {
  return Named(new QLabel(Q(text), parent), name);
}

// A page's opening sentence, wrapped to the page's width.
QLabel* NewIntroLabel(const char* name, const char* text, QWidget* parent) {
  QLabel* label = NewLabel(name, text, parent);
  label->setWordWrap(true);
  return label;
}

QCheckBox* NewCheckBox(const char* name, const char* text, QWidget* parent) {
  return Named(new QCheckBox(Q(text), parent), name);
}

QGroupBox* NewGroupBox(const char* name, const char* text, QWidget* parent) {
  return Named(new QGroupBox(Q(text), parent), name);
}

// Neither Enter nor any other key presses a button that merely has the focus, but Space.
QPushButton* NewButton(const char* name, const char* text, QWidget* parent) {
  QPushButton* button = Named(new QPushButton(Q(text), parent), name);
  button->setAutoDefault(false);
  return button;
}

QSpinBox* NewSpinField(const char* name, int minimum, int maximum, int value, QWidget* parent) {
  QSpinBox* field = Named(new QSpinBox(parent), name);
  field->setRange(minimum, maximum);
  field->setValue(value);
  return field;
}

QHBoxLayout* Row(std::initializer_list<QWidget*> widgets) {
  auto* row = new QHBoxLayout;
  for (QWidget* widget : widgets) row->addWidget(widget);
  // The trailing stretch keeps the row's widgets at their natural width, aligned left.
  row->addStretch();
  return row;
}

// A write of an unchanged text runs no change handler, which ends the preview's re-entry.
void SetTextIfChanged(QLineEdit* field, const QString& text) {
  if (field->text() != text) field->setText(text);
}

// A playlist entry: the list sorts its entries without regard to letter case, and entries that
// differ only in case in a fixed order, so a list reads the same however it was filled.
class TPlaylistItem : public QListWidgetItem {
 public:
  using QListWidgetItem::QListWidgetItem;
  bool operator<(const QListWidgetItem& other) const override {
    const int order = text().compare(other.text(), Qt::CaseInsensitive);
    // Names equal except for case fall back to comparing UTF-16 code units, which puts capitals
    // first: "A.jpg" sorts before "a.jpg", and both sort before "b.jpg".
    return order != 0 ? order < 0 : text() < other.text();
  }
};

// Connects a signal to a handler that runs guarded, whatever the signal carries.
template <class Sender, class Signal>
void Bind(TSetupForm* form, Sender* sender, Signal signal, void (TSetupForm::*handler)()) {
  // The lambda ignores whatever the signal carries, so one handler shape serves clicked, toggled,
  // valueChanged and textChanged. Using the form as the connection's context drops the connection
  // when the form is destroyed.
  QObject::connect(sender, signal, form, [form, handler] { RunHandler([form, handler] { (form->*handler)(); }); });
}

}  // namespace

// A dialog border: a title and a close box, neither minimised nor maximised.
TSetupForm::TSetupForm(const TSetupLinks& links)
    : QWidget(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      links_(links) {
  setObjectName("SetupForm");
  setAttribute(Qt::WA_QuitOnClose, false);  // the program ends with the main window
  setWindowTitle(Q(t::DesignCaption));
  PageControl1 = Named(new QTabWidget(this), "PageControl1");
  // Only a minimum is set, so texts that need more room can still widen the tabs.
  PageControl1->setMinimumSize(kDesignClientSize - QSize(0, kBottomPanelHeight));
  CreateGeneralPage();
  CreateSlideshowPage();
  CreateFileOptionsPage();
  CreatePrintingPage();
  CreateButtons();
  CreatePlaylistDialogs();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(PageControl1, 1);
  layout->addWidget(Panel1);
  // A dialog border: as large as the design, or as the texts need, and no larger.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  // Handlers are connected only after every page exists, because each connection names its
  // control. The controls' starting values set during construction therefore run no handler.
  ConnectHandlers();
  // FormCreate runs last, because it rewrites the texts of controls from every page.
  FormCreate();
}

// ---- Construction ----

void TSetupForm::CreateGeneralPage() {
  General = Named(new QWidget, "General");
  auto* page = new QVBoxLayout(General);
  Label5 = NewIntroLabel("Label5", t::Label5Caption, General);
  page->addWidget(Label5);

  GroupBox2 = NewGroupBox("GroupBox2", t::GroupBox2Caption, General);
  Label1 = NewLabel("Label1", t::Label1Caption, GroupBox2);
  cb1 = Named(new TColorPickerButton(GroupBox2), "cb1");
  Label1->setBuddy(cb1);
  PlayAnimations = NewCheckBox("PlayAnimations", t::PlayAnimationsCaption, GroupBox2);
  // Both options start ticked; Checkerboard starts unticked.
  PlayAnimations->setChecked(true);
  ColorManagement = NewCheckBox("ColorManagement", t::ColorManagementCaption, GroupBox2);
  ColorManagement->setChecked(true);
  Checkerboard = NewCheckBox("Checkerboard", t::CheckerboardCaption, GroupBox2);
  PreloadLabel = NewLabel("PreloadLabel", t::PreloadLabelCaption, GroupBox2);
  // Allows 0 to 9.
  PreloadImages = NewSpinField("PreloadImages", 0, 9, DefaultPreloadImages, GroupBox2);
  PreloadLabel->setBuddy(PreloadImages);
  auto* common = new QVBoxLayout(GroupBox2);
  common->addLayout(Row({Label1, cb1}));
  common->addWidget(PlayAnimations);
  common->addWidget(ColorManagement);
  common->addWidget(Checkerboard);
  common->addLayout(Row({PreloadLabel, PreloadImages}));
  page->addWidget(GroupBox2);

  GroupBox3 = NewGroupBox("GroupBox3", t::GroupBox3Caption, General);
  UseScanner = NewCheckBox("UseScanner", t::UseScannerCaption, GroupBox3);
  srcSelect = NewButton("srcSelect", t::srcSelectCaption, GroupBox3);
  // Disabled until UseScanner is ticked; FormShow and UseScannerClick keep it in step with the
  // box.
  srcSelect->setEnabled(false);
  auto* twain = new QVBoxLayout(GroupBox3);
  twain->addWidget(UseScanner);
  twain->addLayout(Row({srcSelect}));
  page->addWidget(GroupBox3);

  dscbutt = NewButton("dscbutt", t::dscbuttCaption, General);
  Bind(this, dscbutt, &QPushButton::clicked, &TSetupForm::dscbuttClick);
  page->addLayout(Row({dscbutt}));
  page->addStretch();
  PageControl1->addTab(General, Q(t::GeneralCaption));
}

void TSetupForm::CreateSlideshowPage() {
  Slideshow = Named(new QWidget, "Slideshow");
  auto* page = new QVBoxLayout(Slideshow);
  Label4 = NewIntroLabel("Label4", t::Label4Caption, Slideshow);
  page->addWidget(Label4);

  GroupBox1 = NewGroupBox("GroupBox1", t::GroupBox1Caption, Slideshow);
  Autoslide = NewCheckBox("Autoslide", t::AutoslideCaption, GroupBox1);
  Label2 = NewLabel("Label2", t::Label2Caption, GroupBox1);
  // Allows 0 to 30 and starts at 5. It stays disabled until Autoslide is ticked.
  SlideDelay = NewSpinField("SlideDelay", 0, 30, 5, GroupBox1);
  SlideDelay->setToolTip(Q(t::SlideDelayHint));
  SlideDelay->setEnabled(false);
  Label2->setBuddy(SlideDelay);
  fitslides = NewCheckBox("fitslides", t::fitslidesCaption, GroupBox1);
  loop = NewCheckBox("loop", t::loopCaption, GroupBox1);
  showpath = NewCheckBox("showpath", t::showpathCaption, GroupBox1);
  useplaylist = NewCheckBox("useplaylist", t::useplaylistCaption, GroupBox1);
  randplaylist = NewCheckBox("randplaylist", t::randplaylistCaption, GroupBox1);
  auto* options = new QVBoxLayout(GroupBox1);
  options->addWidget(Autoslide);
  options->addLayout(Row({Label2, SlideDelay}));
  for (QCheckBox* box : {fitslides, loop, showpath, useplaylist, randplaylist}) options->addWidget(box);
  options->addStretch();

  // This must come after Slideshow exists, since the editor's panel is its child, and before the
  // panel is put into the sides layout below.
  CreatePlaylistEditor();
  auto* sides = new QHBoxLayout;
  sides->addWidget(GroupBox1);
  sides->addWidget(Panel2, 1);
  page->addLayout(sides, 1);
  PageControl1->addTab(Slideshow, Q(t::SlideshowCaption));
}

void TSetupForm::CreatePlaylistEditor() {
  Panel2 = Named(new QFrame(Slideshow), "Panel2");
  ToolBar1 = Named(new QToolBar(Panel2), "ToolBar1");
  const int iconSize = style()->pixelMetric(QStyle::PM_SmallIconSize);
  ToolBar1->setIconSize(QSize(iconSize, iconSize));
  const auto addButton = [this](const char* name, QStyle::StandardPixmap icon, const char* hint) {
    auto* button = Named(new QToolButton(ToolBar1), name);
    button->setIcon(style()->standardIcon(icon));
    button->setToolTip(Q(hint));
    button->setAutoRaise(true);
    button->setFocusPolicy(Qt::NoFocus);  // flat tool buttons are no tab stops
    ToolBar1->addWidget(button);
    return button;
  };
  PLload = addButton("PLload", QStyle::SP_DialogOpenButton, t::PLloadHint);
  PLsave = addButton("PLsave", QStyle::SP_DialogSaveButton, t::PLsaveHint);
  ToolBar1->addSeparator();
  PLaddDir = addButton("PLaddDir", QStyle::SP_DirIcon, t::PLaddDirHint);
  PLaddfile = addButton("PLaddfile", QStyle::SP_FileIcon, t::PLaddfileHint);
  ToolBar1->addSeparator();
  Pldelfile = addButton("Pldelfile", QStyle::SP_TrashIcon, t::PldelfileHint);
  PLclear = addButton("PLclear", QStyle::SP_DialogResetButton, t::PLclearHint);

  PlayList = Named(new QListWidget(Panel2), "PlayList");
  // Extended selection lets several entries be deleted at once, by the toolbar button or by the
  // Delete key.
  PlayList->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Sorting goes through TPlaylistItem's operator<, so every entry added goes to its sorted place.
  PlayList->setSortingEnabled(true);
  // The list's key presses pass through eventFilter, which turns Delete into PldelfileClick.
  PlayList->installEventFilter(this);
  entries = NewLabel("entries", t::entriesCaption, Panel2);
  entries->setAlignment(Qt::AlignCenter);
  entries->setFrameShape(QFrame::StyledPanel);

  auto* editor = new QVBoxLayout(Panel2);
  editor->setContentsMargins(0, 0, 0, 0);
  editor->setSpacing(2);
  editor->addWidget(ToolBar1);
  editor->addWidget(PlayList, 1);
  editor->addWidget(entries);
}

// The editor's file dialogs and its directory picker, made once: each offers the name chosen
// last at its next use.
void TSetupForm::CreatePlaylistDialogs() {
  OpenPL.Filter = t::PlaylistFilter;
  SavePL.Filter = t::PlaylistFilter;
  // Saving asks before replacing a file and gives a bare name the playlist extension.
  SavePL.DefaultExt = "lpl";
  SavePL.OverwritePrompt = true;
  AddFile.AllowMultiSelect = true;
  AddFile.MustExist = false;
  // The picker is created once, as a child of the form. Each folder it reports has its files added
  // to the list.
  seldir = new Tseldir(
      [this](const std::string& folder, bool includeSubfolders) { AddDirectoryToPlaylist(folder, includeSubfolders); },
      this);
}

void TSetupForm::CreateFileOptionsPage() {
  FileOptions = Named(new QWidget, "FileOptions");
  auto* page = new QVBoxLayout(FileOptions);
  Label3 = NewIntroLabel("Label3", t::Label3Caption, FileOptions);
  page->addWidget(Label3);
  PageControl2 = Named(new QTabWidget(FileOptions), "PageControl2");
  page->addWidget(PageControl2, 1);

  JpegSheet = Named(new QWidget, "JpegSheet");
  Label7 = NewLabel("Label7", t::QualityText, JpegSheet);
  JPEGquality = Named(new QSlider(Qt::Horizontal, JpegSheet), "JPEGquality");
  JPEGquality->setRange(1, 100);
  // The quality slider runs from 1 to 100 and starts at 85.
  JPEGquality->setValue(85);
  JPEGquality->setTickPosition(QSlider::TicksBelow);
  JPEGquality->setTickInterval(10);
  Label7->setBuddy(JPEGquality);
  JPEGGray = NewCheckBox("JPEGGray", t::JPEGGrayCaption, JpegSheet);
  JPEGProEnc = NewCheckBox("JPEGProEnc", t::JPEGProEncCaption, JpegSheet);
  auto* jpeg = new QVBoxLayout(JpegSheet);
  jpeg->addWidget(Label7);
  jpeg->addWidget(JPEGquality);
  jpeg->addWidget(JPEGGray);
  jpeg->addWidget(JPEGProEnc);
  jpeg->addStretch();
  PageControl2->addTab(JpegSheet, Q(t::JpegTabCaption));

  CreateAssociationsTab();
  PageControl1->addTab(FileOptions, Q(t::FileOptionsCaption));
}

void TSetupForm::CreateAssociationsTab() {
  AssocSheet = Named(new QWidget, "AssocSheet");
  AssocList = Named(new QListWidget(AssocSheet), "AssocList");
  AssocList->setSortingEnabled(true);
  for (const char* entry : t::AllAssociationEntries()) {
    auto* item = new QListWidgetItem(Q(entry), AssocList);
    // Entries are tickable and start unticked; ShowAssociationTicks sets their real state at every
    // show.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  SelAllAsoc = NewButton("SelAllAsoc", t::SelAllAsocCaption, AssocSheet);
  selNoneAsoc = NewButton("selNoneAsoc", t::selNoneAsocCaption, AssocSheet);
  AsocImages = NewButton("AsocImages", t::AsocImagesCaption, AssocSheet);
  Bind(this, SelAllAsoc, &QPushButton::clicked, &TSetupForm::SelAllAsocClick);
  Bind(this, selNoneAsoc, &QPushButton::clicked, &TSetupForm::selNoneAsocClick);
  Bind(this, AsocImages, &QPushButton::clicked, &TSetupForm::AsocImagesClick);
  auto* buttons = new QVBoxLayout;
  buttons->addWidget(SelAllAsoc);
  buttons->addWidget(selNoneAsoc);
  buttons->addStretch();
  buttons->addWidget(AsocImages);
  auto* sheet = new QHBoxLayout(AssocSheet);
  sheet->addWidget(AssocList, 1);
  sheet->addLayout(buttons);
  PageControl2->addTab(AssocSheet, Q(t::AssociationsCaption));
}

void TSetupForm::CreatePrintingPage() {
  Printing = Named(new QWidget, "Printing");
  auto* page = new QVBoxLayout(Printing);
  Label6 = NewIntroLabel("Label6", t::Label6Caption, Printing);
  page->addWidget(Label6);

  GroupBox4 = NewGroupBox("GroupBox4", t::GroupBox4Caption, Printing);
  prFitToPg = NewCheckBox("prFitToPg", t::prFitToPgCaption, GroupBox4);
  Label9 = NewLabel("Label9", t::Label9Caption, GroupBox4);
  // The scale runs from 1 to 10000 and starts at 100.
  prScale = NewSpinField("prScale", 1, 10000, 100, GroupBox4);
  prCenterOnPg = NewCheckBox("prCenterOnPg", t::prCenterOnPgCaption, GroupBox4);
  Label10 = NewLabel("Label10", t::Label10Caption, GroupBox4);
  prTop = Named(new QLineEdit("0", GroupBox4), "prTop");
  Label11 = NewLabel("Label11", t::Label11Caption, GroupBox4);
  prLeft = Named(new QLineEdit("0", GroupBox4), "prLeft");
  Label12 = NewLabel("Label12", t::Label12Caption, GroupBox4);
  prUnit = Named(new QComboBox(GroupBox4), "prUnit");
  // The box is editable only so that it can show the pixel unit's name with no item selected.
  // NoInsert keeps typed text from ever becoming an item.
  prUnit->setEditable(true);
  prUnit->setInsertPolicy(QComboBox::NoInsert);
  for (const char* unit : t::UnitNames) prUnit->addItem(Q(unit));
  // This runs before ConnectHandlers, so setting the unit here updates no preview.
  SetUnitIndex(-1);
  Button5 = NewButton("Button5", t::Button5Caption, GroupBox4);
  Label9->setBuddy(prScale);
  Label10->setBuddy(prTop);
  Label11->setBuddy(prLeft);
  Label12->setBuddy(prUnit);

  Panel3 = Named(new QFrame(GroupBox4), "Panel3");
  Panel3->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel3->setFixedSize(kPreviewPanelSize, kPreviewPanelSize);
  Panel3->setBackgroundRole(QPalette::Dark);  // the desktop's workspace colour
  Panel3->setAutoFillBackground(true);
  prPaper = Named(new TShape(Qt::white, Panel3), "prPaper");
  prPaper->setGeometry(kPaperDesign);
  prImage = Named(new TShape(QBrush(Qt::black, Qt::BDiagPattern), Panel3), "prImage");
  prImage->setGeometry(kImageDesign);
  prNoPrinter = NewIntroLabel("prNoPrinter", t::NoPrinterText, GroupBox4);
  prNoPrinter->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // The note is as wide as the preview panel, so it wraps under the panel and never widens the
  // page.
  prNoPrinter->setFixedWidth(kPreviewPanelSize);
  prNoPrinter->hide();

  auto* fields = new QGridLayout;
  fields->addWidget(prFitToPg, 0, 0, 1, 2);
  fields->addWidget(Label9, 1, 0);
  fields->addWidget(prScale, 1, 1);
  fields->addWidget(prCenterOnPg, 2, 0, 1, 2);
  fields->addWidget(Label10, 3, 0);
  fields->addWidget(prTop, 3, 1);
  fields->addWidget(Label11, 4, 0);
  fields->addWidget(prLeft, 4, 1);
  fields->addWidget(Label12, 5, 0);
  fields->addWidget(prUnit, 5, 1);
  fields->addWidget(Button5, 6, 0, 1, 2, Qt::AlignLeft);
  fields->setRowStretch(7, 1);
  // The empty third column takes the spare width.
  fields->setColumnStretch(2, 1);  // the fields keep their natural width
  auto* preview = new QVBoxLayout;
  preview->addWidget(Panel3);
  preview->addWidget(prNoPrinter);
  preview->addStretch();
  auto* setup = new QHBoxLayout(GroupBox4);
  setup->addLayout(fields, 1);
  setup->addLayout(preview);
  page->addWidget(GroupBox4);
  page->addStretch();
  PageControl1->addTab(Printing, Q(t::PrintingCaption));
}

void TSetupForm::CreateButtons() {
  Panel1 = Named(new QWidget(this), "Panel1");
  Panel1->setMinimumHeight(kBottomPanelHeight);
  Button2 = NewButton("Button2", t::OkCaption, Panel1);
  Button1 = NewButton("Button1", t::CancelCaption, Panel1);
  auto* buttons = new QHBoxLayout(Panel1);
  // The stretch pushes OK and Cancel to the right edge.
  buttons->addStretch();
  buttons->addWidget(Button2);
  buttons->addWidget(Button1);
}

void TSetupForm::ConnectHandlers() {
  Bind(this, PageControl1, &QTabWidget::currentChanged, &TSetupForm::PageControl1Change);
  Bind(this, Button2, &QPushButton::clicked, &TSetupForm::Button2Click);
  Bind(this, Button1, &QPushButton::clicked, &TSetupForm::Button1Click);
  Bind(this, Autoslide, &QCheckBox::toggled, &TSetupForm::AutoslideClick);
  Bind(this, UseScanner, &QCheckBox::toggled, &TSetupForm::UseScannerClick);
  Bind(this, srcSelect, &QPushButton::clicked, &TSetupForm::srcSelectClick);
  Bind(this, JPEGquality, &QSlider::valueChanged, &TSetupForm::JPEGqualityChange);
  Bind(this, prFitToPg, &QCheckBox::toggled, &TSetupForm::prFitToPgClick);
  Bind(this, prCenterOnPg, &QCheckBox::toggled, &TSetupForm::prCenterOnPgClick);
  Bind(this, prScale, &QSpinBox::valueChanged, &TSetupForm::prScaleChange);
  // A change of unit reruns the preview just as a scale change does, and the preview writes the
  // offset texts back.
  Bind(this, prUnit, &QComboBox::currentIndexChanged, &TSetupForm::prScaleChange);
  // textChanged fires for the code's own setText calls as well as for typing, so
  // UpdatePrintPreview writes only texts that differ.
  Bind(this, prTop, &QLineEdit::textChanged, &TSetupForm::prTopChange);
  Bind(this, prLeft, &QLineEdit::textChanged, &TSetupForm::prLeftChange);
  Bind(this, Button5, &QPushButton::clicked, &TSetupForm::Button5Click);
  Bind(this, PLload, &QToolButton::clicked, &TSetupForm::PLloadClick);
  Bind(this, PLsave, &QToolButton::clicked, &TSetupForm::PLsaveClick);
  Bind(this, PLaddDir, &QToolButton::clicked, &TSetupForm::PLaddDirClick);
  Bind(this, PLaddfile, &QToolButton::clicked, &TSetupForm::PLaddfileClick);
  Bind(this, Pldelfile, &QToolButton::clicked, &TSetupForm::PldelfileClick);
  Bind(this, PLclear, &QToolButton::clicked, &TSetupForm::PLclearClick);
}

void TSetupForm::SetUnitIndex(int index) {
  // Any index out of range, including -1, selects nothing and shows the pixel unit's name.
  if (index >= 0 && index < prUnit->count()) {
    prUnit->setCurrentIndex(index);
  } else {
    // With none selected the offsets count printer dots, and the box says so.
    prUnit->setCurrentIndex(-1);
    prUnit->setEditText(Q(t::UnitNames[puPixels]));
  }
}

// ---- Handlers ----

// With a language library the messages and the controls take its texts; without one the
// messages take their defaults and the controls keep their design texts.
void TSetupForm::FormCreate() {
  // These defaults hold whether or not a language library is loaded. The library, when present,
  // overrides them below.
  NoEntriesText = t::NoEntriesText;
  EntriesText = t::EntriesText;
  AssociatedText = t::AssociatedText;
  QualityText = t::QualityText;
  ShortcutAddedText = t::ShortcutAddedText;
  cb1->SetCustomText(Q(t::MoreColorsCaption));
  // The file filter for adding files comes from the owner through links_.
  AddFile.Filter = links_.FileFilter;

  // Without a library, every control keeps the text it was built with.
  if (!LanguageLibraryLoaded()) return;

  LangText(61, NoEntriesText);
  LangText(65, EntriesText);
  LangText(9, AssociatedText);
  LangText(10, QualityText);
  LangText(102, ShortcutAddedText);
  const auto text = [](int number) { return Q(LangText(number)); };
  for (const auto& [number, tabs, page] : std::initializer_list<std::tuple<int, QTabWidget*, QWidget*>>{
           {31, PageControl1, Slideshow}, {39, PageControl1, General}, {40, PageControl1, FileOptions},
           {99, PageControl1, Printing}, {68, PageControl2, AssocSheet}})
    tabs->setTabText(tabs->indexOf(page), text(number));
  // A label with a buddy shows "&x" as its access key; the page introductions have none and
  // would show the marks themselves.
  using Numbered = std::initializer_list<std::pair<int, QLabel*>>;
  for (const auto& [number, label] : Numbered{{41, Label5}, {48, Label4}, {62, Label3}, {90, Label6}})
    label->setText(Q(PlainLabelText(LangText(number))));
  for (const auto& [number, label] :
       Numbered{{43, Label1}, {49, Label2}, {93, Label9}, {95, Label10}, {96, Label11}, {97, Label12}, {126, PreloadLabel}})
    label->setText(text(number));
  GroupBox2->setTitle(text(42));
  GroupBox4->setTitle(text(91));
  for (const auto& [number, control] : std::initializer_list<std::pair<int, QAbstractButton*>>{
           {44, UseScanner}, {47, srcSelect}, {101, dscbutt}, {45, AsocImages}, {46, SelAllAsoc},
           {100, selNoneAsoc}, {67, Autoslide}, {50, fitslides}, {51, loop}, {52, showpath},
           {53, useplaylist}, {54, randplaylist}, {63, JPEGProEnc}, {64, JPEGGray}, {92, prFitToPg},
           {94, prCenterOnPg}, {98, Button5}, {998, Button2}, {999, Button1}, {113, PlayAnimations},
           {120, Checkerboard}})
    control->setText(text(number));
  ColorManagement->setText(text(114));
  for (const auto& [number, button] : std::initializer_list<std::pair<int, QToolButton*>>{
           {55, PLload}, {56, PLsave}, {57, PLaddDir}, {58, PLaddfile}, {59, Pldelfile}, {60, PLclear}})
    button->setToolTip(text(number));
  cb1->SetCustomText(text(103));
}

void TSetupForm::FormShow() {
  // The playlist file is read at every show, before the entry count below is shown.
  ReadDefaultPlaylist();
  ShowPageCaption();
  SlideDelay->setEnabled(Autoslide->isChecked());
  srcSelect->setEnabled(UseScanner->isChecked());
  // The picker starts from the colour the image pane currently paints.
  cb1->SetSelectedColor(BackgroundColor(*links_.ImagePane));
  // The snapshot is taken before the preview update below, which may rewrite the scale and offset
  // fields, so Cancel returns to the values the user saw before that rewrite.
  CaptureSnapshot();
  UpdatePrintPreview();
  ShowEntryCount();
  // Called directly to refresh the quality label, which otherwise changes only when the slider
  // moves.
  JPEGqualityChange();
  ShowAssociationTicks();
}

void TSetupForm::CaptureSnapshot() {
  // The braced list fills the snapshot's fields in declaration order, so its order must follow the
  // struct's.
  snapshot_ = {Autoslide->isChecked(), loop->isChecked(),       fitslides->isChecked(),  useplaylist->isChecked(),
               randplaylist->isChecked(), showpath->isChecked(), JPEGProEnc->isChecked(), JPEGGray->isChecked(),
               prFitToPg->isChecked(),  prCenterOnPg->isChecked(), SlideDelay->value(),   JPEGquality->value(),
               prScale->value(),        prTop->text(),           prLeft->text(),         TopOffsetDots,
               LeftOffsetDots,          PlayAnimations->isChecked(), PreloadImages->value()};
  snapshot_.ColorManagement = ColorManagement->isChecked();
  snapshot_.Checkerboard = Checkerboard->isChecked();
}

void TSetupForm::ReloadDefaultPlaylist() {
  // A slideshow started while the dialog is open shows the edits made in it, and they live on
  // to be written when the dialog closes, instead of being replaced by the file.
  if (isVisible()) return;
  ReadDefaultPlaylist();
}

// A missing or unreadable default playlist keeps the entries.
void TSetupForm::ReadDefaultPlaylist() {
  try {
    // Only stream errors are swallowed; any other exception goes on to the caller.
    SetPlaylistEntries(ReadPlaylistFile(DefaultPlaylistFile()));
  } catch (const EStreamError&) {
  }
}

std::vector<std::string> TSetupForm::PlaylistEntries() const {
  std::vector<std::string> names;
  names.reserve(PlayList->count());
  // Rows are read in list order, which is the sorted order.
  for (int row = 0; row < PlayList->count(); ++row) names.push_back(PlayList->item(row)->text().toStdString());
  return names;
}

void TSetupForm::SetPlaylistEntries(const std::vector<std::string>& names) {
  // The list is cleared first, so the new names replace the old ones instead of joining them.
  PlayList->clear();
  for (const std::string& name : names) AddPlaylistEntry(name);
}

// The list puts the entry in its sorted place.
void TSetupForm::AddPlaylistEntry(const std::string& name) { PlayList->addItem(new TPlaylistItem(Q(name))); }

// However the dialog closes; a failed write reaches the standard error box. The directory
// picker goes with it: a folder added afterwards would never reach the file.
void TSetupForm::FormClose() {
  // The picker is closed before the playlist is written, so no folder can be added after the
  // write.
  seldir->close();
  WriteDefaultPlaylist(PlaylistEntries());
}

void TSetupForm::ShowPageCaption() {
  // For example, the title reads as the application's name, " - " and the current tab's text.
  setWindowTitle(Q(ApplicationTitle() + " - ") + PageControl1->tabText(PageControl1->currentIndex()));
}

void TSetupForm::PageControl1Change() {
  ShowPageCaption();
  // Entering the printing page lays out the preview again, since the printer may have changed
  // since the last layout.
  if (PageControl1->currentWidget() == Printing) PrintingEnter();
  ShowEntryCount();
}

void TSetupForm::Button2Click() {
  // Only the colour is copied out here; every other setting stays in its control.
  SetBackgroundColor(*links_.ImagePane, cb1->SelectedColor());
  close();
}

// Every control goes back to its value at the show, its handler running as for the user.
void TSetupForm::Button1Click() {
  loop->setChecked(snapshot_.loop);
  fitslides->setChecked(snapshot_.fitslides);
  useplaylist->setChecked(snapshot_.useplaylist);
  randplaylist->setChecked(snapshot_.randplaylist);
  SlideDelay->setValue(snapshot_.SlideDelay);
  showpath->setChecked(snapshot_.showpath);
  JPEGquality->setValue(snapshot_.JPEGquality);
  JPEGProEnc->setChecked(snapshot_.JPEGProEnc);
  JPEGGray->setChecked(snapshot_.JPEGGray);
  Autoslide->setChecked(snapshot_.Autoslide);
  prFitToPg->setChecked(snapshot_.prFitToPg);
  prCenterOnPg->setChecked(snapshot_.prCenterOnPg);
  prScale->setValue(snapshot_.prScale);
  prTop->setText(snapshot_.prTop);
  prLeft->setText(snapshot_.prLeft);
  // The dot offsets are written after the offset texts because the text change handlers recompute
  // the dots from those texts. These writes restore the exact values from the snapshot.
  TopOffsetDots = snapshot_.TopOffsetDots;
  LeftOffsetDots = snapshot_.LeftOffsetDots;
  PlayAnimations->setChecked(snapshot_.PlayAnimations);
  PreloadImages->setValue(snapshot_.PreloadImages);
  ColorManagement->setChecked(snapshot_.ColorManagement);
  Checkerboard->setChecked(snapshot_.Checkerboard);
  close();
}

void TSetupForm::AutoslideClick() { SlideDelay->setEnabled(Autoslide->isChecked()); }

void TSetupForm::UseScannerClick() {
  const bool scanning = UseScanner->isChecked();
  // The acquire command is optional; it is enabled only while the scanner is turned on.
  if (links_.AcquireCommand != nullptr) links_.AcquireCommand->setEnabled(scanning);
  srcSelect->setEnabled(scanning);
}

void TSetupForm::srcSelectClick() { TWAIN_SelectImageSource(this); }

void TSetupForm::JPEGqualityChange() {
  // For example, with QualityText "Quality" and the slider at 85, the label reads "Quality (85%)".
  Label7->setText(Q(QualityText) + QStringLiteral(" (%1%)").arg(JPEGquality->value()));
}

// ---- File associations and the desktop shortcut ----

namespace {

std::string ProgramPath() { return QCoreApplication::applicationFilePath().toStdString(); }

void SetAllTicks(QListWidget* list, Qt::CheckState state) {
  for (int row = 0; row < list->count(); ++row) list->item(row)->setCheckState(state);
}

}  // namespace

// An entry shows ticked when its first extension is ours. Only reading: showing the dialog
// leaves the store as it was.
void TSetupForm::ShowAssociationTicks() {
  for (int row = 0; row < AssocList->count(); ++row) {
    QListWidgetItem* entry = AssocList->item(row);
    const std::vector<std::string> extensions = EntryExtensions(entry->text().toStdString());
    // An entry with no extensions always shows unticked.
    const bool ours = !extensions.empty() && IsExtensionAssociated(extensions.front());
    entry->setCheckState(ours ? Qt::Checked : Qt::Unchecked);
  }
}

void TSetupForm::SelAllAsocClick() { SetAllTicks(AssocList, Qt::Checked); }
void TSetupForm::selNoneAsocClick() { SetAllTicks(AssocList, Qt::Unchecked); }

// Every extension of every entry is written: ticked ones become ours, the others are handed
// back. Types that could not be written are named instead of the success message.
void TSetupForm::AsocImagesClick() {
  TAssociationUpdate update;
  update.ProgramPath = ProgramPath();
  for (int row = 0; row < AssocList->count(); ++row) {
    const QListWidgetItem* entry = AssocList->item(row);
    // Each entry sends all of its extensions to one of the two lists, according to its tick.
    std::vector<std::string>& side = entry->checkState() == Qt::Checked ? update.Associate : update.Release;
    for (std::string& extension : EntryExtensions(entry->text().toStdString())) side.push_back(std::move(extension));
  }
  const std::vector<std::string> failed = UpdateAssociations(update);
  if (failed.empty()) {
    ShowMessage(AssociatedText);
    return;
  }
  std::string names;
  // The names are joined with commas; for example, failures for png and gif read "png, gif".
  for (const std::string& type : failed) names += (names.empty() ? "" : ", ") + type;
  MessageDlg(Format(t::AssociationsFailedText, {names}), mtError, {mbOK});
}

// A launcher that cannot be written raises with the reason, which the error box shows.
void TSetupForm::dscbuttClick() {
  const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
  WriteDesktopShortcut(desktop.toStdString(), ApplicationTitle(), ProgramPath());
  ShowMessage(ShortcutAddedText);
}

// ---- Playlist editor ----

void TSetupForm::ShowEntryCount() { entries->setText(QString::number(PlayList->count()) + Q(EntriesText)); }

// A file that cannot be read raises before the entries change.
void TSetupForm::PLloadClick() {
  // A cancelled dialog changes nothing. LastPlaylistFile is set only after the read succeeds,
  // since a failed read throws first.
  if (Dialogs().OpenFileDialog(OpenPL)) {
    SetPlaylistEntries(ReadPlaylistFile(OpenPL.FileName));
    LastPlaylistFile = OpenPL.FileName;
  }
  ShowEntryCount();
}

void TSetupForm::PLsaveClick() {
  if (!Dialogs().SaveFileDialog(SavePL)) return;
  WritePlaylistFile(SavePL.FileName, PlaylistEntries());
  LastPlaylistFile = SavePL.FileName;
}

void TSetupForm::PLaddDirClick() {
  seldir->show();
  seldir->raise();
  seldir->activateWindow();
}

void TSetupForm::PLaddfileClick() {
  if (Dialogs().OpenFileDialog(AddFile))
    for (const std::string& name : AddFile.FileNames) AddPlaylistEntry(name);
  ShowEntryCount();
}

// The entries are found by their selection, not by the one that holds the focus.
void TSetupForm::PldelfileClick() {
  const QList<QListWidgetItem*> selected = PlayList->selectedItems();
  // When every entry is selected, one clear replaces deleting the items one by one. When nothing
  // is selected and the list has entries, nothing is deleted.
  if (selected.size() == PlayList->count()) PlayList->clear();
  else qDeleteAll(selected);
  ShowEntryCount();
}

void TSetupForm::PLclearClick() {
  PlayList->clear();
  // An emptied list shows the no-entries text instead of a count of zero.
  entries->setText(Q(NoEntriesText));
}

bool TSetupForm::PlayListKeyDown(int key) {
  // Other keys return false and reach the list as usual.
  if (key != Qt::Key_Delete) return false;
  PldelfileClick();
  return true;
}

void TSetupForm::AddDirectoryToPlaylist(const std::string& folder, bool includeSubfolders) {
  for (const std::string& name : PlaylistFilesInFolder(folder, includeSubfolders)) AddPlaylistEntry(name);
  ShowEntryCount();
}

// ---- Page set-up ----

void TSetupForm::PrintingEnter() { UpdatePrintPreview(); }

void TSetupForm::prFitToPgClick() {
  // With fit to page ticked, the layout chooses the scale, so the field cannot be edited.
  prScale->setEnabled(!prFitToPg->isChecked());
  UpdatePrintPreview();
}

void TSetupForm::prCenterOnPgClick() {
  const bool free = !prCenterOnPg->isChecked();
  // Centring places the image itself, so the offsets and their unit cannot be edited.
  for (QWidget* field : std::initializer_list<QWidget*>{prTop, prLeft, prUnit}) field->setEnabled(free);
  UpdatePrintPreview();
}

void TSetupForm::prScaleChange() { UpdatePrintPreview(); }

// Printer dots counted by one unit of the offset fields, across or down. Centimetres and
// inches need the printer's resolution; printer dots need no printer.
int TSetupForm::OffsetDotsPerUnit(Qt::Orientation direction) const {
  const int unit = prUnit->currentIndex();
  // With no unit selected (index -1) or any unit other than centimetres and inches, one unit is
  // one printer dot.
  if (unit != puCm && unit != puInch) return 1;
  // The printer's page gives its resolution, which can differ between the two axes.
  const TPrinterPage page = RequirePrinterPage(Printer());
  return DotsPerUnit(unit, direction == Qt::Horizontal ? page.DpiX : page.DpiY);
}

// A text that is no number raises before anything changes: the stored offset stays.
void TSetupForm::prTopChange() {
  // For example, "2" with the pixel unit stores 2 dots.
  TopOffsetDots = ReadLocaleNumber(prTop->text()) * OffsetDotsPerUnit(Qt::Vertical);
  UpdatePrintPreview();
}

void TSetupForm::prLeftChange() {
  LeftOffsetDots = ReadLocaleNumber(prLeft->text()) * OffsetDotsPerUnit(Qt::Horizontal);
  UpdatePrintPreview();
}

// The print dialog on the program's printer stands for the printer set-up: what is chosen
// there is the printer printing uses.
void TSetupForm::Button5Click() {
  // The offsets are read in units before the dialog opens and turned back into dots afterwards. If
  // the newly chosen printer has a different resolution, the same distance in centimetres or
  // inches then maps to the new dot count.
  const TUnitOffsets offsets = OffsetsInUnits();
  if (PrintDialogs().PrintDialog(Printer())) SetOffsetsInUnits(offsets);
}

TSetupForm::TUnitOffsets TSetupForm::OffsetsInUnits() const {
  return {TopOffsetDots / OffsetDotsPerUnit(Qt::Vertical), LeftOffsetDots / OffsetDotsPerUnit(Qt::Horizontal)};
}

void TSetupForm::SetOffsetsInUnits(const TUnitOffsets& offsets) {
  TopOffsetDots = offsets.Top * OffsetDotsPerUnit(Qt::Vertical);
  LeftOffsetDots = offsets.Left * OffsetDotsPerUnit(Qt::Horizontal);
  UpdatePrintPreview();
}

// Without an installed printer Qt's PDF writer is the printer (the user may choose it too):
// the preview shows its page and says where printing goes. A printer with no page to show
// leaves only the note.
void TSetupForm::ShowPrinterNote(bool pageShown) {
  const bool pdfWriter = Printer().outputFormat() == QPrinter::PdfFormat;
  prNoPrinter->setText(Q(pageShown ? t::PdfPrinterText : t::NoPrinterText));
  // The note appears when there is no page to show, or when printing goes to the PDF writer. The
  // paper and image shapes appear only when there is a page.
  prNoPrinter->setVisible(!pageShown || pdfWriter);
  prPaper->setVisible(pageShown);
  prImage->setVisible(pageShown);
}

TPageSetup TSetupForm::PageSetup() const {
  return {prFitToPg->isChecked(), prCenterOnPg->isChecked(), prScale->value(), prUnit->currentIndex(),
          TopOffsetDots,          LeftOffsetDots};
}

// Writing the scale or an offset text runs its change handler, and so this update again from
// inside; the inner run finds the same values, writes nothing new, and the repetition ends.
void TSetupForm::UpdatePrintPreview() {
  // The image size source is optional; without one, or with an empty image, nothing changes.
  const QSize image = links_.ImageSize ? links_.ImageSize() : QSize();
  if (image.isEmpty()) return;  // no image yet: the preview keeps its last layout
  const std::optional<TPrinterPage> page = PrinterPage(Printer());
  ShowPrinterNote(page.has_value());
  if (!page) return;

  const TPageSetup setup = PageSetup();
  const TPreviewLayout layout = LayoutPrintPreview(*page, image, setup);
  prPaper->setGeometry(layout.Paper);
  prImage->setGeometry(layout.Image);
  if (setup.FitToPage) {
    FitRatio = layout.FitRatio;
    // When the value differs, setValue reruns this update through prScaleChange.
    prScale->setValue(layout.Scale);
  }
  SetTextIfChanged(prTop, WriteLocaleNumber(layout.Top));
  SetTextIfChanged(prLeft, WriteLocaleNumber(layout.Left));
  // The dots are recomputed from the layout's unit values at the page's resolution for each axis,
  // so they agree with the texts just written.
  TopOffsetDots = layout.Top * DotsPerUnit(setup.Unit, page->DpiY);
  LeftOffsetDots = layout.Left * DotsPerUnit(setup.Unit, page->DpiX);
}

// ---- Qt events ----

void TSetupForm::CenterOnScreen() {
  // The dialog is centred on the owner's screen when there is an owner, and otherwise on its own
  // screen.
  const QScreen* screen = links_.Owner != nullptr ? links_.Owner->screen() : this->screen();
  if (screen == nullptr) return;
  const QRect area = screen->availableGeometry();
  move(area.center() - QPoint(width() / 2, height() / 2));
}

void TSetupForm::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (event->spontaneous()) return;  // back from being minimised
  // Making the owner the transient parent keeps the dialog above the owner's window.
  if (links_.Owner != nullptr && windowHandle() != nullptr && links_.Owner->windowHandle() != nullptr)
    windowHandle()->setTransientParent(links_.Owner->windowHandle());
  CenterOnScreen();
  RunHandler([this] { FormShow(); });
}

void TSetupForm::closeEvent(QCloseEvent* event) {
  RunHandler([this] { FormClose(); });
  // The close is accepted whatever FormClose did, so the dialog always closes.
  event->accept();
}

bool TSetupForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched == PlayList && event->type() == QEvent::KeyPress) {
    bool handled = false;
    // The handler returns false for keys it does not handle, and those keys go on to the list.
    RunHandler([&] { handled = PlayListKeyDown(static_cast<QKeyEvent*>(event)->key()); });
    if (handled) return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace lumra
