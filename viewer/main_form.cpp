#include "viewer/main_form.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QSpinBox>
#include <QSplitter>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <filesystem>

#include "config/configur.h"
#include "config/slideshw.h"
#include "platform/language_library.h"
#include "imaging/open_picture.h"
#include "platform/dialogs.h"
#include "platform/exceptions.h"
#include "platform/jpeg_image.h"
#include "platform/picture.h"
#include "platform/shell.h"
#include "platform/zoom.h"
#include "viewer/about.h"
#include "viewer/extension_dispatch.h"
#include "viewer/file_finder.h"
#include "viewer/filedrag.h"
#include "viewer/folder_browser.h"
#include "viewer/image_control.h"
#include "viewer/load_progress.h"
#include "viewer/main_texts.h"
#include "viewer/page_navigator.h"
#include "viewer/preload_cache.h"

// Resources of a static library are registered by name, from the global namespace.
static void InitViewerResources() { Q_INIT_RESOURCE(viewer); }

namespace lumra {

namespace {

constexpr int kIdleDelayMs = 3000;
constexpr int kDesignWidth = 753;
constexpr int kDesignHeight = 598;
constexpr int kFinderWidth = 140;
constexpr int kTreeHeight = 153;
constexpr int kSplitterWidth = 3;
constexpr std::array<int, 4> kStatusPanelWidths{75, 75, 150, 50};

QString Q(const std::string& text) { return QString::fromStdString(text); }

QAction* AddMenuItem(QMenu* menu, const char* name, const char* caption, bool enabled) {
  QAction* item = menu->addAction(QString::fromUtf8(caption));
  item->setObjectName(name);
  item->setEnabled(enabled);
  return item;
}

// A tool button picture in its three states: normal, highlighted and greyed.
QIcon ToolIcon(const char* name) {
  const QString base = QStringLiteral(":/lumra/tools/") + name;
  QIcon icon(base + ".png");
  icon.addFile(base + "_hot.png", {}, QIcon::Active);
  icon.addFile(base + "_grey.png", {}, QIcon::Disabled);
  return icon;
}

// The entries of a list, in the order it shows them.
std::vector<std::string> ListEntries(const QListWidget& list) {
  std::vector<std::string> entries;
  for (int row = 0; row < list.count(); ++row) entries.push_back(list.item(row)->text().toStdString());
  return entries;
}

// The filter text the drop-down was filled from: each entry's description and mask, joined by "|".
std::string FilterText(const QComboBox& filters) {
  QStringList parts;
  for (int i = 0; i < filters.count(); ++i) parts << filters.itemText(i) << filters.itemData(i).toString();
  return parts.join('|').toStdString();
}

}  // namespace

TMainForm::TMainForm(QWidget* parent) : QMainWindow(parent) {
  InitViewerResources();
  setObjectName("MainForm");
  CreateMenus();
  CreateToolBar();
  CreateImagePane();
  CreateFileFinder();
  CreateStatusBar();
  CreatePageNavigator();
  CreateFolderBrowser();

  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(CoolBar1);
  layout->addWidget(Splitter2, 1);
  setCentralWidget(body);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setSingleShot(true);
  Timer1->setInterval(kIdleDelayMs);
  Timer1->setTimerType(Qt::PreciseTimer);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  FileDrag1 = new TFileDrag(this);
  FileDrag1->setObjectName("FileDrag1");
  Loader = new TPictureLoader(this);
  LoadProgress = new TLoadProgressIndicator(*StatusBar1, *Loader);
  FileDrag1->OnDrop = [this](TFileDrag& sender) { RunHandler([&] { FileDrag1Drop(sender); }); };

  resize(kDesignWidth, kDesignHeight);
  Splitter2->setSizes({kDesignWidth - kFinderWidth - kSplitterWidth, kFinderWidth});
  SetWindowIcon(wiMain);
  ScrollBox1->installEventFilter(this);
  Panel2->installEventFilter(this);
  FormCreate();
}

// The drop watcher goes first, while the window it watches is still whole.
TMainForm::~TMainForm() { delete FileDrag1; }

// ---- Construction ----

void TMainForm::CreateMenus() {
  namespace t = main_texts;
  MainPop = new QMenu(this);
  MainPop->setObjectName("MainPop");
  // Commands whose windows do not exist yet stay present and greyed.
  SlideShow1 = AddMenuItem(MainPop, "SlideShow1", t::SlideShow1Caption, false);
  SetasWallpaper1 = AddMenuItem(MainPop, "SetasWallpaper1", t::SetasWallpaper1Caption, true);
  MainPop->addSeparator();
  FullScreen1 = AddMenuItem(MainPop, "FullScreen1", t::FullScreenCaption, true);
  HideFileselector1 = AddMenuItem(MainPop, "HideFileselector1", t::HideFinderCaption, true);
  setuplumra = AddMenuItem(MainPop, "setuplumra", t::setuplumraCaption, false);
  MainPop->addSeparator();
  Aquire1 = AddMenuItem(MainPop, "Aquire1", t::Aquire1Caption, false);
  Save1 = AddMenuItem(MainPop, "Save1", t::Save1Caption, true);
  MainPop->addSeparator();
  Print1 = AddMenuItem(MainPop, "Print1", t::Print1Caption, false);
  MainPop->addSeparator();

  Zoombie = MainPop->addMenu(t::ZoombieCaption);
  Zoombie->setObjectName("Zoombie");
  ZoomGroup = new QActionGroup(this);
  ZoomGroup->setExclusive(true);
  std::array<QAction**, 5> fixed{&Zoom25, &Zoom50, &Zoom100, &Zoom200, &Zoom300};
  for (size_t i = 0; i < fixed.size(); ++i)
    *fixed[i] = AddMenuItem(Zoombie, t::FixedZooms[i].Name, t::FixedZooms[i].Caption, true);
  ZoomFit = AddMenuItem(Zoombie, "ZoomFit", t::ZoomFitCaption, true);
  for (QAction* item : {Zoom25, Zoom50, Zoom100, Zoom200, Zoom300, ZoomFit}) {
    item->setCheckable(true);
    ZoomGroup->addAction(item);
    connect(item, &QAction::triggered, this, [this, item] { ZoomClick(item); });
  }
  Zoom100->setChecked(true);
  MainPop->addSeparator();
  Exit1 = AddMenuItem(MainPop, "Exit1", t::Exit1Caption, true);

  HelpMenu = new QMenu(this);
  HelpMenu->setObjectName("HelpMenu");
  Contents = AddMenuItem(HelpMenu, "Contents", t::ContentsCaption, true);
  KeywordSearch1 = AddMenuItem(HelpMenu, "KeywordSearch1", t::KeywordSearch1Caption, true);
  KeywordSearch1->setVisible(false);
  HelpMenu->addSeparator();
  About1 = AddMenuItem(HelpMenu, "About1", t::About1Caption, false);

  connect(FullScreen1, &QAction::triggered, this, [this] { SpeedButton2Click(); });
  connect(HideFileselector1, &QAction::triggered, this, [this] { FFHideBtnClick(); });
  connect(Exit1, &QAction::triggered, this, [this] { RunHandler([this] { SpeedButton1Click(); }); });
  connect(Save1, &QAction::triggered, this, [this] { RunHandler([this] { Save1Click(); }); });
  connect(Aquire1, &QAction::triggered, this, [this] { RunHandler([this] { Aquire1Click(); }); });
  connect(SetasWallpaper1, &QAction::triggered, this, [this] { RunHandler([this] { SetasWallpaper1Click(); }); });
  connect(Contents, &QAction::triggered, this, [this] { RunHandler([this] { ContentsClick(); }); });
}

QToolButton* TMainForm::AddToolButton(const char* name, const char* icon, const char* hint, QAction* action) {
  auto* button = new QToolButton(ToolBar1);
  button->setObjectName(name);
  button->setIcon(ToolIcon(icon));
  button->setToolTip(hint);
  button->setAutoRaise(true);
  button->setFixedSize(25, 25);
  if (action != nullptr) {
    // The button is the menu item's twin: same handler, same availability.
    button->setEnabled(action->isEnabled());
    connect(action, &QAction::enabledChanged, button, &QWidget::setEnabled);
    connect(button, &QToolButton::clicked, action, &QAction::trigger);
  }
  ToolBar1->addWidget(button);
  return button;
}

void TMainForm::CreateToolBar() {
  namespace t = main_texts;
  CoolBar1 = new QWidget(this);
  CoolBar1->setObjectName("CoolBar1");
  auto* bands = new QVBoxLayout(CoolBar1);
  bands->setContentsMargins(0, 0, 0, 0);
  ToolBar1 = new QToolBar(CoolBar1);
  ToolBar1->setObjectName("ToolBar1");
  ToolBar1->setIconSize(QSize(21, 21));
  bands->addWidget(ToolBar1);

  SlideButton = AddToolButton("SlideButton", "slide", t::SlideButtonHint, SlideShow1);
  WallpButton = AddToolButton("WallpButton", "wallpaper", t::WallpButtonHint, SetasWallpaper1);
  ToolBar1->addSeparator();
  AquireButton = AddToolButton("AquireButton", "aquire", t::AquireButtonHint, Aquire1);
  SaveButton = AddToolButton("SaveButton", "save", t::SaveButtonHint, Save1);
  PrintBtn = AddToolButton("PrintBtn", "print", t::PrintBtnHint, Print1);
  ToolBar1->addSeparator();
  FullScrBtn = AddToolButton("FullScrBtn", "fullscreen", t::FullScrBtnHint, FullScreen1);
  CfgBtn = AddToolButton("CfgBtn", "configure", t::CfgBtnHint, setuplumra);
  HelpMe = AddToolButton("HelpMe", "help", t::HelpMeHint, nullptr);
  HelpMe->setMenu(HelpMenu);
  HelpMe->setPopupMode(QToolButton::InstantPopup);
}

void TMainForm::CreateImagePane() {
  ScrollBox1 = new QScrollArea(this);
  ScrollBox1->setObjectName("ScrollBox1");
  ScrollBox1->setFrameShape(QFrame::NoFrame);
  ScrollBox1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette background = ScrollBox1->palette();
  background.setColor(QPalette::Window, Qt::black);
  ScrollBox1->setPalette(background);
  ScrollBox1->setBackgroundRole(QPalette::Window);
  ScrollBox1->viewport()->setAutoFillBackground(true);
  // Until the first open the image fills the pane; opening detaches it.
  ScrollBox1->setWidgetResizable(true);
  Image1 = new TImageControl(ScrollBox1);
  Image1->setObjectName("Image1");
  ScrollBox1->setWidget(Image1);
}

void TMainForm::CreateFileFinder() {
  Splitter2 = new QSplitter(Qt::Horizontal, this);
  Splitter2->setObjectName("Splitter2");
  Splitter2->setHandleWidth(kSplitterWidth);
  Splitter2->setChildrenCollapsible(false);
  Splitter2->addWidget(ScrollBox1);

  Panel2 = new QWidget(Splitter2);
  Panel2->setObjectName("Panel2");
  auto* panelLayout = new QVBoxLayout(Panel2);
  panelLayout->setContentsMargins(0, 0, 0, 0);
  Splitter1 = new QSplitter(Qt::Vertical, Panel2);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setHandleWidth(kSplitterWidth);
  Splitter1->setChildrenCollapsible(false);
  panelLayout->addWidget(Splitter1);

  Panel4 = new QWidget(Splitter1);
  Panel4->setObjectName("Panel4");
  auto* treeLayout = new QVBoxLayout(Panel4);
  treeLayout->setContentsMargins(0, 0, 0, 0);
  RzDirectoryTree1 = new TRzDirectoryTree(Panel4);
  RzDirectoryTree1->setObjectName("RzDirectoryTree1");
  RzDirectoryTree1->setContextMenuPolicy(Qt::PreventContextMenu);  // the tree is no home of MainPop
  treeLayout->addWidget(RzDirectoryTree1);

  auto* listSide = new QWidget(Splitter1);
  auto* listLayout = new QVBoxLayout(listSide);
  listLayout->setContentsMargins(0, 0, 0, 0);
  listLayout->setSpacing(0);
  Panel3 = new QWidget(listSide);
  Panel3->setObjectName("Panel3");
  auto* filterLayout = new QVBoxLayout(Panel3);
  filterLayout->setContentsMargins(0, 0, 0, 0);
  FilterComboBox1 = new QComboBox(Panel3);
  FilterComboBox1->setObjectName("FilterComboBox1");
  // A drop-down keeps its context menu events to itself; hand them to the window's menu.
  FilterComboBox1->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(FilterComboBox1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { MainPop->exec(FilterComboBox1->mapToGlobal(at)); });
  filterLayout->addWidget(FilterComboBox1);
  RzFileListBox1 = new TRzFileListBox(listSide);
  RzFileListBox1->setObjectName("RzFileListBox1");
  listLayout->addWidget(Panel3);
  listLayout->addWidget(RzFileListBox1, 1);
  // The tree keeps its height when the window grows or shrinks; only the splitter moves it.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({kTreeHeight, kDesignHeight});

  Splitter2->addWidget(Panel2);
  Splitter2->setStretchFactor(0, 1);
  Splitter2->setStretchFactor(1, 0);

  RzDirectoryTree1->SetFileList(RzFileListBox1);
  SetFilter(main_texts::DesignFilterText());
  connect(FilterComboBox1, &QComboBox::currentIndexChanged, this, [this] { FilterComboBox1Change(); });
  // A mouse click makes the row current before it selects it: open on the selection, when the
  // list knows which file is meant.
  connect(RzFileListBox1, &QListWidget::itemSelectionChanged, this, [this] {
    if (!RzFileListBox1->FileName().empty()) RunHandler([this] { RzFileListBox1Click(); });
  });
  connect(RzFileListBox1, &TRzFileListBox::DirectoryChanged, this, [this] { UpdateFileCount(); });
}

void TMainForm::CreateStatusBar() {
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  StatusBar1->setSizeGripEnabled(false);
  for (size_t i = 0; i < StatusPanels.size(); ++i) {
    QLabel* panel = new QLabel(StatusBar1);
    panel->setObjectName(QStringLiteral("StatusPanel%1").arg(i));
    panel->setMinimumWidth(kStatusPanelWidths[i]);
    panel->setAlignment(i < 2 ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    if (i == 3) panel->setFrameShape(QFrame::NoFrame);
    StatusBar1->addWidget(panel, i == 2 ? 1 : 0);
    StatusPanels[i] = panel;
  }
  setStatusBar(StatusBar1);
}

// ---- Window icon and caption ----

QIcon TMainForm::IconOf(TWindowIcon kind) {
  switch (kind) {
    case wiBadFile: return QIcon(":/lumra/xbadicon.png");
    case wiIdle: return QIcon(":/lumra/xidle.png");
    case wiMain: break;
  }
  return QIcon(":/lumra/main.png");
}

void TMainForm::SetWindowIcon(TWindowIcon kind) {
  windowIcon_ = kind;
  setWindowIcon(IconOf(kind));
}

void TMainForm::SetCaption(const std::string& name) { setWindowTitle(Q(AppTitle + " - " + name)); }

// ---- Opening ----

void TMainForm::OpenImageFile(const std::string& fileName) {
  checkSaveState();  // a failed save raises here, before the unsaved image is replaced
  SetWindowIcon(wiMain);
  CommandLinePending = false;
  Image1->hide();
  Image1->ClearPicture();
  const uint32_t imageIndex = ImageIndexFor(fileName);
  // Decoded ahead: on view at once, unless an earlier open still under way has to be superseded.
  if (TLoadedPicture preloaded; imageIndex == 0 && !Opening() && Folder->TakePreloaded(fileName, preloaded)) {
    ReportWarnings(preloaded.Warnings);
    FinishOpen(fileName, preloaded);
    return;
  }
  StartLoading(
      fileName,
      [decode = DecodePicture, imageIndex](const std::string& name, const TDecodeProgress& progress) {
        return decode(name, imageIndex, progress);
      },
      [this, fileName](TLoadedPicture& picture) { FinishOpen(fileName, picture); });
}

// Which image of a file of several the open loads: the page a page command asks for, else
// the first. Only the readers' files have pages.
uint32_t TMainForm::ImageIndexFor(const std::string& fileName) {
  Pages->StopPlaying();  // no frame lands in the pane while the next file decodes
  const std::string extension = LowerExtension(fileName);
  const TReaderRow* row = FindReaderRow(extension);
  if (LoaderForExtension(extension) != ilReader || row == nullptr) return 0;
  return Pages->ImageIndexToLoad(fileName, row->RegistryExt);
}

bool TMainForm::ManagesColors() const { return !SetupForm || SetupForm->ColorManagement->isChecked(); }

// The pane stays empty while the file is decoded; the window paints and answers meanwhile.
void TMainForm::StartLoading(const std::string& fileName, const TPictureDecode& decode,
                             std::function<void(TLoadedPicture&)> finish) {
  NaturalWidth = 0;
  NaturalHeight = 0;
  StatusPanels[3]->setText(main_texts::LoadingText);
  LoadProgress->Started();
  Loader->ManageColors = ManagesColors();
  Loader->Start(fileName, decode, [this, finish = std::move(finish)](TLoadedPicture& picture) {
    StatusPanels[3]->clear();
    LoadProgress->Finished();
    ReportWarnings(picture.Warnings);
    RunHandler([&] { finish(picture); });
  });
}

void TMainForm::CancelLoading() {
  Loader->Cancel();
  StatusPanels[3]->clear();
  LoadProgress->Finished();
}

void TMainForm::FinishOpen(const std::string& fileName, TLoadedPicture& picture) {
  switch (picture.Outcome) {
    case TLoadedPicture::loLoaded: Image1->TakePicture(*picture.Bitmap); break;
    case TLoadedPicture::loUnlisted: ShowMessage(main_texts::BadFileNotice); break;
    case TLoadedPicture::loFailed:
      SetWindowIcon(wiBadFile);
      ShowBadFileMessage();
      break;
  }
  SetCaption(fileName);
  DetachImageFromPane();
  LayoutImage();
  Image1->show();
  Pages->PictureShown(fileName);
  Folder->PictureShown();
  if (!Timer1->isActive()) Timer1->start();  // a quick series of opens goes idle after the first
}

void TMainForm::ShowBadFileMessage() {
  MessageBeep(skHand);
  MessageDlg(BadFileText, mtWarning, {mbOK});
}

void TMainForm::DetachImageFromPane() {
  ScrollBox1->setWidgetResizable(false);
  NaturalWidth = Image1->Bitmap().Width();
  NaturalHeight = Image1->Bitmap().Height();
}

// ---- Layout and zoom ----

int TMainForm::CheckedPercent() const {
  int percent = 100;
  const std::array<QAction*, 5> fixed{Zoom25, Zoom50, Zoom100, Zoom200, Zoom300};
  for (size_t i = 0; i < fixed.size(); ++i)
    if (fixed[i]->isChecked()) percent = main_texts::FixedZooms[i].Percent;
  if (ZoomFit->isChecked()) percent = FitPercent(NaturalWidth, NaturalHeight, ScrollBox1->width(), ScrollBox1->height());
  return percent;
}

void TMainForm::LayoutImage() {
  const int percent = CheckedPercent();
  SizeToPercent(*Image1, NaturalWidth, NaturalHeight, percent);
  StatusPanels[0]->setText(QStringLiteral("%1%2%3").arg(NaturalWidth).arg(main_texts::SizeSeparator).arg(NaturalHeight));
  StatusPanels[1]->setText(QStringLiteral("%1%2%").arg(main_texts::ZoomStatusPrefix).arg(percent));
  UpdateFileCount();
}

void TMainForm::ZoomClick(QAction* sender) {
  sender->setChecked(true);
  LayoutImage();
}

void TMainForm::SpeedButton2Click() {
  if (!FullScreenActive) {
    CoolBar1->hide();
    StatusBar1->hide();
    FullScreen1->setText(Q(WindowCaption));
    SaveWindowPlacement();
    showMaximized();
    FullScreenActive = true;
  } else {
    CoolBar1->show();
    StatusBar1->show();
    FullScreen1->setText(Q(FullScreenCaption));
    RestoreWindowPlacement();
    FullScreenActive = false;
  }
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);  // lay the pane out before measuring it
  LayoutImage();
}

// The client area's own rectangle, not the frame's: a window manager that draws no border
// round a maximised window changes the frame while full screen lasts, and a frame position
// taken before would land the window a border's width off on the way back.
void TMainForm::SaveWindowPlacement() {
  SavedMaximized = isMaximized();
  const QRect client = geometry();
  SavedClientWidth = client.width();
  SavedClientHeight = client.height();
  SavedLeft = client.left();
  SavedTop = client.top();
}

void TMainForm::RestoreWindowPlacement() {
  if (SavedMaximized) return;  // still maximised: only the bars come back
  showNormal();
  setGeometry(SavedLeft, SavedTop, SavedClientWidth, SavedClientHeight);
}

void TMainForm::FormResize() { LayoutImage(); }

// ---- File-finder ----

void TMainForm::FFHideBtnClick() {
  const bool hide = Panel2->isVisibleTo(this);
  Panel2->setVisible(!hide);
  HideFileselector1->setText(Q(hide ? ShowFinderCaption : HideFinderCaption));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  LayoutImage();
}

void TMainForm::RzFileListBox1Click() {
  CurrentFileName = RzFileListBox1->FileName();
  OpenImageFile(CurrentFileName);
}

void TMainForm::FilterComboBox1Change() {
  const int index = FilterComboBox1->currentIndex();
  if (index < 0) return;
  RzFileListBox1->SetMask(FilterComboBox1->itemData(index).toString().toStdString());
  UpdateFileCount();
}

void TMainForm::SetFilter(const std::string& filterText) {
  const QSignalBlocker quiet(FilterComboBox1);
  FilterComboBox1->clear();
  for (const TFilterEntry& entry : ParseFilter(filterText))
    FilterComboBox1->addItem(Q(entry.Description), Q(entry.Mask));
  FilterComboBox1->setCurrentIndex(0);
  RzFileListBox1->SetMask(FilterComboBox1->currentData().toString().toStdString());
}

void TMainForm::UpdateFileCount() {
  StatusPanels[2]->setText(QString::number(RzFileListBox1->count()) + Q(FilesInDirectoryText));
}

// ---- Start-up, drops, exit ----

void TMainForm::FormCreate() {
  namespace t = main_texts;
  FullScreenActive = false;
  LanguageLoaded = OpenLanguageLibrary();
  AppTitle = ApplicationTitle();
  ExeFolder = QCoreApplication::applicationDirPath().toStdString() + "/";
  FirstRunText = t::FirstRunText;
  SaveChangedPrompt = t::SaveChangedPrompt;
  FullScreenCaption = t::FullScreenCaption;
  WindowCaption = t::WindowCaption;
  HelpFileName = t::HelpFileName;
  NoImageText = t::NoImageText;
  BadFileText = t::BadFileText;
  FilesInDirectoryText = t::FilesInDirectoryText;
  WallpaperChangedText = t::WallpaperChangedText;
  WallpaperErrorText = t::WallpaperErrorText;
  ShowFinderCaption = t::ShowFinderCaption;
  HideFinderCaption = t::HideFinderCaption;
  OverwritePrompt = t::OverwritePrompt;
  PageStatusText = t::PageStatusText;
  if (LanguageLoaded) LoadLang();
  SaveDialog1.Filter = t::SaveFilter;
  SaveDialog1.FilterIndex = 1;
  SaveDialog1.DefaultExt = "bmp";
  ImageChanged = false;
  SettingsLoaded = false;
  CommandLinePending = true;
  HelpFile = ExeFolder + HelpFileName;
  // The tree starts on the current folder; the stored folder replaces it with the settings.
  std::error_code noFolder;  // a current folder removed under us leaves the tree at its root
  RzDirectoryTree1->SetDirectory(std::filesystem::current_path(noFolder).string());
}

void TMainForm::FormShow() {
  SetCaption(NoImageText);
  if (!CommandLineFile.empty() && CommandLinePending) {
    CommandLinePending = false;
    CurrentFileName = CommandLineFile;
    SetWindowIcon(wiMain);
    ImageIndexFor(CurrentFileName);  // the first image; its pages are counted once it is shown
    StartLoading(CurrentFileName, DecodeByPictureRegistry,
                 [this, fileName = CurrentFileName](TLoadedPicture& picture) { FinishCommandLineOpen(fileName, picture); });
  }
  if (!SettingsLoaded) {
    if (SetupForm) {  // the settings' holders exist: the program runs, not a window alone
      LoadSettings();
      Aquire1->setEnabled(SetupForm->UseScanner->isChecked());
    }
    SettingsLoaded = true;
  }
}

// Unlike a later open, a failure leaves the caption saying there is no image, and the idle
// timer is not started.
void TMainForm::FinishCommandLineOpen(const std::string& fileName, TLoadedPicture& picture) {
  if (picture.Outcome == TLoadedPicture::loLoaded) {
    Image1->TakePicture(*picture.Bitmap);
    SetCaption(fileName);
  } else {
    Image1->ClearPicture();
    SetWindowIcon(wiBadFile);
    ShowBadFileMessage();
  }
  DetachImageFromPane();
  LayoutImage();
  Pages->PictureShown(fileName);
}

void TMainForm::FileDrag1Drop(TFileDrag& sender) {
  if (sender.Files.empty()) return;
  CurrentFileName = sender.Files.front();
  OpenImageFile(CurrentFileName);
}

void TMainForm::SpeedButton1Click() {
  checkSaveState();
  close();
}

// The question about unsaved changes comes first, in closeEvent, so that a failed save can
// keep the window open.
void TMainForm::FormClose() {
  if (SetupForm) SaveSettings();
  if (LanguageLoaded) CloseLanguageLibrary();
}

void TMainForm::CreateSetupForm() {
  SetupForm = std::make_unique<TSetupForm>(TSetupLinks{
      this, ScrollBox1, Aquire1, [this] { return QSize(NaturalWidth, NaturalHeight); }, FilterText(*FilterComboBox1)});
  // The pane follows the check box at once, as the background colour does on OK.
  Image1->SetCheckerboard(SetupForm->Checkerboard->isChecked());
  connect(SetupForm->Checkerboard, &QCheckBox::toggled, Image1, &TImageControl::SetCheckerboard);
  setuplumra->setEnabled(true);
  connect(SetupForm->PreloadImages, &QSpinBox::valueChanged, Folder, [this] { Folder->DecodeAround(); });
  // Pictures decoded ahead hold the colours of the setting they were decoded under.
  connect(SetupForm->ColorManagement, &QCheckBox::toggled, Folder, [this] { Folder->DecodeAroundAgain(); });
  connect(setuplumra, &QAction::triggered, this, [this] { RunHandler([this] { Panel1Click(); }); });
  // Printing reads the page set-up, which lives in the dialog.
  Print1->setEnabled(true);
  connect(Print1, &QAction::triggered, this, [this] { RunHandler([this] { PrintBtnClick(); }); });
}

void TMainForm::CreateSlideShowForm() {
  SlideShowForm = std::make_unique<TSlideShowForm>(
      TSlideShowLinks{this, SetupForm.get(), [this] { return ListEntries(*RzFileListBox1); }});
  SlideShow1->setEnabled(true);
  connect(SlideShow1, &QAction::triggered, this, [this] { RunHandler([this] { SlideShow1Click(); }); });
}

void TMainForm::SlideShow1Click() { SlideShowForm->Open(); }

void TMainForm::Panel1Click() {
  SetupForm->show();
  SetupForm->raise();
  SetupForm->activateWindow();
}

void TMainForm::Timer1Timer() {
  SetWindowIcon(wiIdle);
  Timer1->stop();
}

// ---- Qt events ----

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (!event->spontaneous()) RunHandler([this] { FormShow(); });  // not when back from being minimised
}

void TMainForm::closeEvent(QCloseEvent* event) {
  // A save the user asked for and that failed keeps the window, and the unsaved image, open.
  bool asked = false;
  RunHandler([&] {
    checkSaveState();
    asked = true;
  });
  if (!asked) {
    event->ignore();
    return;
  }
  CancelLoading();  // a picture still being decoded is not wanted any more
  Folder->Preloads->Stop();  // nor are those decoded ahead
  RunHandler([this] { FormClose(); });
  QMainWindow::closeEvent(event);
}

void TMainForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
}

void TMainForm::contextMenuEvent(QContextMenuEvent* event) { MainPop->exec(event->globalPos()); }

// The room for the image changes with the pane itself: a resized window, a dragged or
// hidden file-finder, a hidden tool bar all arrive here.
bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Resize && (watched == ScrollBox1 || watched == Panel2)) FormResize();
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace lumra
