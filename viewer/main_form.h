// The main window: the image on view, its zoom, the file-finder pane, and every road by
// which a file is opened (the file list, a drop, the command line).
#pragma once

#include <QMainWindow>

#include <array>
#include <memory>
#include <string>

#include "platform/dialogs.h"
#include "viewer/picture_loader.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QMenu;
class QScrollArea;
class QSplitter;
class QStatusBar;
class QTimer;
class QToolBar;
class QToolButton;

namespace lumra {

class TAboutBox;
class TFileDrag;
class TFolderBrowser;
class TImageControl;
class TLoadProgressIndicator;
class TPageNavigator;
class TRzDirectoryTree;
class TRzFileListBox;
class TSetupForm;
class TSlideShowForm;

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  explicit TMainForm(QWidget* parent = nullptr);
  ~TMainForm() override;

  // ---- Controls ----
  QWidget* CoolBar1;
  QToolBar* ToolBar1;
  QToolButton* SlideButton;
  QToolButton* WallpButton;
  QToolButton* AquireButton;
  QToolButton* SaveButton;
  QToolButton* PrintBtn;
  QToolButton* FullScrBtn;
  QToolButton* CfgBtn;
  QToolButton* HelpMe;
  QToolButton* PrevPageBtn;
  QToolButton* NextPageBtn;
  QToolButton* PrevImageBtn;
  QToolButton* NextImageBtn;

  QSplitter* Splitter2;
  QScrollArea* ScrollBox1;
  TImageControl* Image1;
  QWidget* Panel2;
  QSplitter* Splitter1;
  QWidget* Panel4;
  TRzDirectoryTree* RzDirectoryTree1;
  QWidget* Panel3;
  QComboBox* FilterComboBox1;
  TRzFileListBox* RzFileListBox1;

  QStatusBar* StatusBar1;
  std::array<QLabel*, 4> StatusPanels;
  QTimer* Timer1;
  TFileDrag* FileDrag1;
  TPictureLoader* Loader;  // decodes the file being opened off the window's thread
  TLoadProgressIndicator* LoadProgress;  // the status bar's progress bar of a long open
  std::unique_ptr<TSetupForm> SetupForm;  // the configuration dialog, once created
  std::unique_ptr<TSlideShowForm> SlideShowForm;  // reads the dialog's settings, so goes first
  std::unique_ptr<TAboutBox> AboutBox;    // the about box, once created
  TPageNavigator* Pages;  // the pages of the file on view, and its animation
  TFolderBrowser* Folder;  // steps through the folder on view, decoding ahead

  QMenu* MainPop;
  QAction* SlideShow1;
  QAction* SetasWallpaper1;
  QAction* FullScreen1;
  QAction* HideFileselector1;
  QAction* setuplumra;
  QAction* Aquire1;
  QAction* Save1;
  QAction* Print1;
  QMenu* Zoombie;
  QActionGroup* ZoomGroup;
  QAction* Zoom25;
  QAction* Zoom50;
  QAction* Zoom100;
  QAction* Zoom200;
  QAction* Zoom300;
  QAction* ZoomFit;
  QAction* Exit1;
  QMenu* HelpMenu;
  QAction* Contents;
  QAction* KeywordSearch1;
  QAction* About1;

  // ---- State ----
  std::string CurrentFileName;
  int NaturalWidth = 0;
  int NaturalHeight = 0;
  std::string AppTitle;
  std::string ExeFolder;  // with a trailing separator
  std::string HelpFile;   // the application's help file
  std::string CommandLineFile;  // the first command-line argument, set before the first show
  bool LanguageLoaded = false;
  bool SettingsLoaded = false;
  bool ImageChanged = false;
  bool FullScreenActive = false;
  bool CommandLinePending = true;
  int SavedClientWidth = 0;
  int SavedClientHeight = 0;
  int SavedLeft = 0;
  int SavedTop = 0;
  bool SavedMaximized = false;  // full screen was entered from a maximised window

  // Message texts (a language library may replace them).
  std::string FirstRunText;
  std::string SaveChangedPrompt;
  std::string FullScreenCaption;
  std::string WindowCaption;
  std::string HelpFileName;
  std::string NoImageText;
  std::string BadFileText;
  std::string FilesInDirectoryText;
  std::string WallpaperChangedText;
  std::string WallpaperErrorText;
  std::string ShowFinderCaption;
  std::string HideFinderCaption;
  std::string OverwritePrompt;
  std::string PageStatusText;  // "%1" the page on view, "%2" how many

  enum TWindowIcon { wiMain, wiBadFile, wiIdle };
  TWindowIcon WindowIconKind() const { return windowIcon_; }
  static QIcon IconOf(TWindowIcon kind);

  // ---- Opening ----
  // Starts the open; the picture is decoded off this thread and shown when it is done.
  void OpenImageFile(const std::string& fileName);
  void ShowBadFileMessage();
  // An open has started and its picture is not on view yet.
  bool Opening() const { return Loader->Busy(); }
  // How an open decodes its file (tests slow it down).
  TIndexedDecode DecodePicture = DecodeByExtension;
  bool ManagesColors() const;  // pictures with a colour profile are shown in sRGB

  // ---- Layout and zoom ----
  void LayoutImage();
  int CheckedPercent() const;
  void ZoomClick(QAction* sender);
  void SpeedButton2Click();
  void FormResize();

  // ---- File-finder ----
  void FFHideBtnClick();
  void RzFileListBox1Click();
  void FilterComboBox1Change();
  void SetFilter(const std::string& filterText);

  // ---- Start-up, drops, exit ----
  void FormCreate();
  void FormShow();
  void FileDrag1Drop(TFileDrag& sender);
  void SpeedButton1Click();
  void FormClose();
  void ContentsClick();
  void About1Click();
  void CreateAboutBox();  // at program start, after the configuration dialog
  void LoadLang();        // the window's texts from the language library
  void Timer1Timer();

  // ---- Save As, change tracking and wallpaper ----
  // The save dialog's filter, the entry chosen last and the default extension outlive each use.
  TFileDialogRequest SaveDialog1;
  void Save1Click();
  void SaveCurrent();
  void checkSaveState();
  void SaveAsBitmap(const std::string& fileName);
  void SaveAsJpeg(const std::string& fileName);
  void SaveAsTarga(const std::string& fileName);
  void SetasWallpaper1Click();

  // ---- Configuration dialog and settings store ----
  void CreateSetupForm();  // at program start, after the window
  void Panel1Click();
  void LoadSettings();
  void SaveSettings();

  // ---- Printing ----
  void PrintBtnClick();

  // ---- Slideshow ----
  void CreateSlideShowForm();  // at program start, after the configuration dialog
  void SlideShow1Click();

  // ---- Scanning ----
  void Aquire1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateMenus();
  void CreateToolBar();
  void CreateImagePane();
  void CreateFileFinder();
  void CreateStatusBar();
  void CreatePageNavigator();
  void CreateFolderBrowser();
  QToolButton* AddToolButton(const char* name, const char* icon, const char* hint, QAction* action);
  void SaveWindowPlacement();
  void RestoreWindowPlacement();
  void SetWindowIcon(TWindowIcon kind);
  void SetCaption(const std::string& name);
  void DetachImageFromPane();
  void CancelLoading();
  void StartLoading(const std::string& fileName, const TPictureDecode& decode,
                    std::function<void(TLoadedPicture&)> finish);
  void FinishOpen(const std::string& fileName, TLoadedPicture& picture);
  uint32_t ImageIndexFor(const std::string& fileName);
  void FinishCommandLineOpen(const std::string& fileName, TLoadedPicture& picture);
  void UpdateFileCount();
  bool SetWallpaperFrom(const std::string& folder);

  TWindowIcon windowIcon_ = wiMain;
};

}  // namespace lumra
