// The configuration dialog. Its controls are the live settings of the whole run: the
// slideshow, the JPEG writer, printing and the scanner commands read them when they need a
// value, and the settings store loads into them at start and saves from them at exit.
#pragma once

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "platform/dialogs.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QSlider;
class QSpinBox;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace lumra {

class TColorPickerButton;
class TShape;
class Tseldir;
struct TPageSetup;

// What the dialog reaches of the main window, which it sits below and knows only so.
struct TSetupLinks {
  QWidget* Owner = nullptr;            // the dialog stays above it
  QWidget* ImagePane = nullptr;        // OK gives it the picked background colour
  QAction* AcquireCommand = nullptr;   // enabled exactly while TWAIN scanning is
  std::function<QSize()> ImageSize;    // the natural size of the image on view; empty before the first
  std::string FileFilter;              // the file-type filter list of the main window's file list
};

// Images decoded ahead while stepping through a folder, until the user chooses.
inline constexpr int DefaultPreloadImages = 3;

class TSetupForm : public QWidget {
  Q_OBJECT

 public:
  explicit TSetupForm(const TSetupLinks& links);

  // ---- Controls ----
  QTabWidget* PageControl1;
  QWidget* General;
  QWidget* Slideshow;
  QWidget* FileOptions;
  QWidget* Printing;
  QWidget* Panel1;  // the bottom panel
  QPushButton* Button2;  // OK
  QPushButton* Button1;  // Cancel

  // General
  QLabel* Label5;
  QGroupBox* GroupBox2;
  QLabel* Label1;
  TColorPickerButton* cb1;
  QCheckBox* PlayAnimations;  // animated GIF files play in the main window
  QLabel* PreloadLabel;
  QSpinBox* PreloadImages;  // how many images around the one on view are decoded ahead
  QCheckBox* ColorManagement;  // pictures with an embedded colour profile show in sRGB
  QCheckBox* Checkerboard;    // transparent pixels show a checkerboard instead of the pane colour
  QGroupBox* GroupBox3;
  QCheckBox* UseScanner;
  QPushButton* srcSelect;
  QPushButton* dscbutt;

  // Slideshow
  QLabel* Label4;
  QGroupBox* GroupBox1;
  QCheckBox* Autoslide;
  QLabel* Label2;
  QSpinBox* SlideDelay;
  QCheckBox* fitslides;
  QCheckBox* loop;
  QCheckBox* showpath;
  QCheckBox* useplaylist;
  QCheckBox* randplaylist;
  QFrame* Panel2;  // the playlist editor
  QToolBar* ToolBar1;
  QToolButton* PLload;
  QToolButton* PLsave;
  QToolButton* PLaddDir;
  QToolButton* PLaddfile;
  QToolButton* Pldelfile;
  QToolButton* PLclear;
  QListWidget* PlayList;  // sorted without regard to case, duplicates allowed
  QLabel* entries;
  Tseldir* seldir;  // the directory picker of "Add Directory"

  // File Options
  QLabel* Label3;
  QTabWidget* PageControl2;
  QWidget* JpegSheet;
  QLabel* Label7;
  QSlider* JPEGquality;
  QCheckBox* JPEGGray;
  QCheckBox* JPEGProEnc;
  QWidget* AssocSheet;
  QListWidget* AssocList;
  QPushButton* SelAllAsoc;
  QPushButton* selNoneAsoc;
  QPushButton* AsocImages;

  // Printing
  QLabel* Label6;
  QGroupBox* GroupBox4;
  QCheckBox* prFitToPg;
  QLabel* Label9;
  QSpinBox* prScale;
  QCheckBox* prCenterOnPg;
  QLabel* Label10;
  QLineEdit* prTop;
  QLabel* Label11;
  QLineEdit* prLeft;
  QLabel* Label12;
  QComboBox* prUnit;
  QPushButton* Button5;
  QFrame* Panel3;
  TShape* prPaper;
  TShape* prImage;
  QLabel* prNoPrinter;  // below the preview: printing writes a PDF file, or there is no printer

  // ---- Values held by the dialog ----
  TFileDialogRequest OpenPL;   // "Load Playlist"
  TFileDialogRequest SavePL;   // "Save Playlist"
  TFileDialogRequest AddFile;  // "Add File(s)"
  std::string LastPlaylistFile;  // persisted as ssplaylist
  double TopOffsetDots = 0.0;    // print offsets in printer dots, persisted as prTop and prLeft
  double LeftOffsetDots = 0.0;
  double FitRatio = 0.0;

  // Texts the dialog builds (a language library may replace them).
  std::string NoEntriesText;
  std::string EntriesText;
  std::string AssociatedText;
  std::string QualityText;
  std::string ShortcutAddedText;

  // ---- Handlers ----
  void FormCreate();
  void FormShow();
  void FormClose();
  void PageControl1Change();
  void Button2Click();
  void Button1Click();
  void AutoslideClick();
  void UseScannerClick();
  void srcSelectClick();
  void JPEGqualityChange();
  void PrintingEnter();
  void prFitToPgClick();
  void prCenterOnPgClick();
  void prScaleChange();
  void prTopChange();
  void prLeftChange();
  void Button5Click();
  void SelAllAsocClick();
  void selNoneAsocClick();
  void AsocImagesClick();
  void dscbuttClick();
  void PLloadClick();
  void PLsaveClick();
  void PLaddDirClick();
  void PLaddfileClick();
  void PldelfileClick();
  void PLclearClick();
  // True when the key was the editor's (Delete, with any Shift, Ctrl or Alt state).
  bool PlayListKeyDown(int key);

  // The directory picker's OK: the folder's image files join the entries.
  void AddDirectoryToPlaylist(const std::string& folder, bool includeSubfolders);

  // The offsets in their unit on the current printer. Across a change of printer the offsets
  // keep their place in the unit: take them before the change, set them after it, which
  // updates the preview for the new printer.
  struct TUnitOffsets {
    double Top = 0.0;
    double Left = 0.0;
  };
  TUnitOffsets OffsetsInUnits() const;
  void SetOffsetsInUnits(const TUnitOffsets& offsets);

  // Lays out the preview for the image on view on the current printer; with "Fit to Page"
  // or "Center on page" on, it also writes the resulting scale and offsets into the fields.
  void UpdatePrintPreview();

  // The playlist editor as the slideshow sees it: the default playlist file read into the
  // editor (a missing or unreadable file keeps the entries), and the entries in list order.
  // While the dialog is open its edits are kept: they reach the file when it closes.
  void ReloadDefaultPlaylist();
  std::vector<std::string> PlaylistEntries() const;
  void SetPlaylistEntries(const std::vector<std::string>& names);

  // The unit box's item index (-1: none selected, the box then reads "cm" as designed).
  void SetUnitIndex(int index);

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // The values Cancel puts back, captured at every show.
  struct TShowSnapshot {
    bool Autoslide, loop, fitslides, useplaylist, randplaylist, showpath, JPEGProEnc, JPEGGray, prFitToPg,
        prCenterOnPg;
    int SlideDelay, JPEGquality, prScale;
    QString prTop, prLeft;
    double TopOffsetDots, LeftOffsetDots;
    bool PlayAnimations;
    int PreloadImages;
    bool ColorManagement = true;
    bool Checkerboard = false;
  };

  void CreateGeneralPage();
  void CreateSlideshowPage();
  void CreatePlaylistEditor();
  void CreatePlaylistDialogs();
  void AddPlaylistEntry(const std::string& name);
  void ReadDefaultPlaylist();
  void ShowEntryCount();
  void CreateFileOptionsPage();
  void CreateAssociationsTab();
  void ShowAssociationTicks();
  void CreatePrintingPage();
  void CreateButtons();
  void ConnectHandlers();
  void CenterOnScreen();
  void ShowPageCaption();
  void CaptureSnapshot();
  TPageSetup PageSetup() const;
  int OffsetDotsPerUnit(Qt::Orientation direction) const;
  void ShowPrinterNote(bool pageShown);

  TSetupLinks links_;
  TShowSnapshot snapshot_{};
};

}  // namespace lumra
