// The desktop's dialogs behind the seam, and the scripted responder for tests.
#include "platform/dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace lumra {

namespace {

// One row of the button table: the button a request names, the Qt standard button shown for it,
// and the result returned when that button is clicked.
struct ButtonMapping {
  TMsgDlgBtn Button;
  QMessageBox::StandardButton Standard;
  TModalResult Result;
};

// The order matters. MessageBox adds buttons in this order, and the scripted responder's default
// answer is the first requested button in this order, so {mbNo, mbYes} answers mrYes. A click on
// Help yields mrNone.
constexpr std::array<ButtonMapping, 11> kButtons{{
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::NoButton, mrAll},  // no standard button: a labelled one
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrNone},
}};

// mtCustom, and any value the switch does not name, gets no icon.
QMessageBox::Icon QtIcon(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return QMessageBox::Warning;
    case mtError: return QMessageBox::Critical;
    case mtInformation: return QMessageBox::Information;
    case mtConfirmation: return QMessageBox::Question;
    case mtCustom: break;
  }
  return QMessageBox::NoIcon;
}

// "JPEG (*.jpg;*.jpeg)|*.jpg;*.jpeg|Bitmap (*.bmp)|*.bmp" -> "JPEG (*.jpg;*.jpeg) (*.jpg *.jpeg);;Bitmap (*.bmp)":
// the masks are added unless the description already ends with them as Qt reads them.
QString QtFilter(const std::string& filter) {
  // The parts alternate between a description and its masks, so entries come in pairs.
  const QStringList parts = QString::fromStdString(filter).split('|');
  QStringList entries;
  // Only whole pairs are read. "A|*.a|B" gives just "A (*.a)", and an empty filter gives no
  // entries and an empty string.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString masks = parts[i + 1];
    // Qt separates masks with spaces where the source format uses ';'.
    masks.replace(';', ' ');
    const QString qtMasks = " (" + masks + ")";
    // For "Bitmap (*.bmp)" with masks "*.bmp", the description already ends with " (*.bmp)" and is
    // kept. "JPEG (*.jpg;*.jpeg)" does not end with " (*.jpg *.jpeg)", so that is appended.
    entries << (parts[i].endsWith(qtMasks) ? parts[i] : parts[i] + qtMasks);
  }
  return entries.join(";;");
}

// Qt's dialog for several files insists that each exists; one that need not takes the typed
// names as they are, and still opens a folder that is typed or chosen.
class TFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  // Set by RunFileDialog to the negation of MustExist.
  bool AcceptNewNames = false;

  void accept() override {
    const QStringList files = selectedFiles();
    const bool folderChosen =
        std::any_of(files.begin(), files.end(), [](const QString& name) { return QFileInfo(name).isDir(); });
    // Qt's own checks run in every case except a multiple selection, with new names allowed, that
    // names no folder.
    if (!AcceptNewNames || fileMode() != ExistingFiles || files.isEmpty() || folderChosen) {
      QFileDialog::accept();
      return;
    }
    // QDialog::accept closes the dialog as Accepted without QFileDialog's existence checks.
    // RunFileDialog then reads selectedFiles().
    QDialog::accept();
  }
};

// The Qt implementation that Dialogs() returns when no override is installed.
class TDesktopDialogs : public TDialogs {
 public:
  // Builds a box parented to the active window and adds the requested buttons in kButtons order.
  // It remembers which result each added button stands for, then maps the clicked button back to
  // its result.
  TModalResult MessageBox(const TMessageBoxRequest& request) override {
    QMessageBox box(QtIcon(request.Icon), QString::fromStdString(request.Caption),
                    QString::fromStdString(request.Text), QMessageBox::NoButton, QApplication::activeWindow());
    std::vector<std::pair<QAbstractButton*, TModalResult>> shown;
    for (const ButtonMapping& mapping : kButtons) {
      if (!request.Buttons.contains(mapping.Button)) continue;
      // mbAll has no standard button, so it gets a labelled "&All" button with the accept role.
      QAbstractButton* button = mapping.Standard == QMessageBox::NoButton
                                    ? box.addButton(QObject::tr("&All"), QMessageBox::AcceptRole)
                                    : box.addButton(mapping.Standard);
      shown.emplace_back(button, mapping.Result);
    }
    box.exec();
    // If the clicked button is none of those added, the result is mrNone.
    for (const auto& [button, result] : shown)
      if (box.clickedButton() == button) return result;
    return mrNone;
  }

  // The sound kind is ignored: every kind gives the same beep.
  void MessageBeep(TSoundKind) override { QApplication::beep(); }

  bool OpenFileDialog(TFileDialogRequest& request) override {
    return RunFileDialog(QFileDialog::AcceptOpen, request);
  }
  bool SaveFileDialog(TFileDialogRequest& request) override {
    return RunFileDialog(QFileDialog::AcceptSave, request);
  }

 private:
  // The extension of a type entry with one mask ("Truevision Targa (*.tga)"); else the fallback.
  static QString SuffixOf(const QString& nameFilter, const QString& fallback) {
    // Matches only an entry that ends in exactly one "(*.ext)" mask. "Truevision Targa (*.tga)"
    // gives "tga", while "JPEG (*.jpg *.jpeg)" gives the fallback.
    static const QRegularExpression oneMask(R"(\(\*\.(\w+)\)$)");
    const QRegularExpressionMatch match = oneMask.match(nameFilter);
    return match.hasMatch() ? match.captured(1) : fallback;
  }

  // As desktop save dialogs do: a name typed without an extension takes the chosen type's,
  // so choosing "Truevision Targa" never writes Targa data under a .bmp name.
  static void FollowChosenType(QFileDialog& dialog, const QString& fallback) {
    // Sets the suffix for the filter already selected, then follows every later change. The
    // connection ends with the dialog, so the captured reference does not outlive it.
    dialog.setDefaultSuffix(SuffixOf(dialog.selectedNameFilter(), fallback));
    QObject::connect(&dialog, &QFileDialog::filterSelected,
                     [&dialog, fallback](const QString& filter) { dialog.setDefaultSuffix(SuffixOf(filter, fallback)); });
  }

  // Save always takes any name. Open with multiple selection always uses ExistingFiles, and
  // TFileDialog relaxes that when MustExist is off. A single open depends on MustExist.
  static QFileDialog::FileMode FileModeFor(QFileDialog::AcceptMode mode, const TFileDialogRequest& request) {
    if (mode == QFileDialog::AcceptSave) return QFileDialog::AnyFile;
    if (request.AllowMultiSelect) return QFileDialog::ExistingFiles;  // TFileDialog lets new names through
    return request.MustExist ? QFileDialog::ExistingFile : QFileDialog::AnyFile;
  }

  static bool RunFileDialog(QFileDialog::AcceptMode mode, TFileDialogRequest& request) {
    TFileDialog dialog(QApplication::activeWindow(), QString::fromStdString(request.Title),
                       QString::fromStdString(request.InitialDir), QtFilter(request.Filter));
    dialog.setAcceptMode(mode);
    dialog.setFileMode(FileModeFor(mode, request));
    dialog.AcceptNewNames = !request.MustExist;
    // For Save, FollowChosenType replaces this suffix below with the selected filter's own.
    dialog.setDefaultSuffix(QString::fromStdString(request.DefaultExt));
    if (!request.OverwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (!request.FileName.empty()) dialog.selectFile(QString::fromStdString(request.FileName));
    // FilterIndex is 1-based into the entries built by QtFilter. An index out of range leaves Qt's
    // default selection.
    const QStringList filters = dialog.nameFilters();
    if (request.FilterIndex >= 1 && request.FilterIndex <= filters.size())
      dialog.selectNameFilter(filters[request.FilterIndex - 1]);
    // Runs after selectNameFilter, so the first suffix matches the filter the request asked for.
    if (mode == QFileDialog::AcceptSave) FollowChosenType(dialog, QString::fromStdString(request.DefaultExt));
    // An accepted dialog with no selection counts as a cancel. On false the request is left as it
    // came.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    request.FileNames.clear();
    for (const QString& name : dialog.selectedFiles()) request.FileNames.push_back(name.toStdString());
    request.FileName = request.FileNames.front();
    // indexOf gives -1 for an unknown filter, which becomes 0. Choosing the second entry gives 2.
    request.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return true;
  }
};

// Null means the desktop dialogs. Set and restored by TDialogsOverride.
TDialogs* installedDialogs = nullptr;

// The caption for a typed box. mtCustom falls back to the application's title.
std::string CaptionOf(TMsgDlgType type) {
  switch (type) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    case mtCustom: break;
  }
  return ApplicationTitle();
}

}  // namespace

// The desktop instance is built on first use and is used whenever no override is installed.
TDialogs& Dialogs() {
  static TDesktopDialogs desktop;
  return installedDialogs ? *installedDialogs : desktop;
}

// Keeps the responder it replaces, so nested overrides unwind in reverse order of creation.
TDialogsOverride::TDialogsOverride(TDialogs& responder) : previous_(installedDialogs) {
  installedDialogs = &responder;
}
TDialogsOverride::~TDialogsOverride() { installedDialogs = previous_; }

// The application's name, not its display name: a display name would be added to every
// window title by the window system.
std::string ApplicationTitle() { return QCoreApplication::applicationName().toStdString(); }

TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons) {
  return Dialogs().MessageBox({text, CaptionOf(type), type, buttons});
}

// A plain box, with no icon and only OK, under the application's title.
void ShowMessage(const std::string& text) {
  Dialogs().MessageBox({text, ApplicationTitle(), mtCustom, {mbOK}});
}

void MessageBeep(TSoundKind sound) { Dialogs().MessageBeep(sound); }

// The exception's what() text is shown with the error icon.
void ShowException(const std::exception& failure) {
  Dialogs().MessageBox({failure.what(), ApplicationTitle(), mtError, {mbOK}});
}

// ---- TScriptedDialogs ----

TModalResult TScriptedDialogs::MessageBox(const TMessageBoxRequest& request) {
  // Every box is recorded before it is answered, whether or not an answer is queued.
  Events.push_back({TEvent::ekBox, request, skDefault, {}});
  // Queued answers are used first in, first out, one per box, whatever buttons the box has.
  if (!BoxAnswers.empty()) {
    const TModalResult answer = BoxAnswers.front();
    BoxAnswers.pop_front();
    return answer;
  }
  // Without a queued answer, the first requested button in kButtons order wins. {mbOK, mbCancel}
  // gives mrOk, and an empty set gives mrNone.
  for (const ButtonMapping& mapping : kButtons)
    if (request.Buttons.contains(mapping.Button)) return mapping.Result;
  return mrNone;
}

void TScriptedDialogs::MessageBeep(TSoundKind sound) { Events.push_back({TEvent::ekBeep, {}, sound, {}}); }

bool TScriptedDialogs::OpenFileDialog(TFileDialogRequest& request) {
  return AnswerFileDialog(TEvent::ekOpenDialog, request);
}
bool TScriptedDialogs::SaveFileDialog(TFileDialogRequest& request) {
  return AnswerFileDialog(TEvent::ekSaveDialog, request);
}

bool TScriptedDialogs::AnswerFileDialog(TEvent::TKind kind, TFileDialogRequest& request) {
  // Records the request as it arrived, before the answer fills it in.
  Events.push_back({kind, {}, skDefault, request});
  std::vector<std::string> answer;
  // A multiple-selection request takes a list answer first and falls back to a single-name answer.
  // A single-selection request never consumes list answers.
  if (request.AllowMultiSelect && !FileListAnswers.empty()) {
    answer = std::move(FileListAnswers.front());
    FileListAnswers.pop_front();
  } else if (!FileAnswers.empty()) {
    // An empty string is still consumed and answers as a cancel.
    if (!FileAnswers.front().empty()) answer.push_back(std::move(FileAnswers.front()));
    FileAnswers.pop_front();
  }
  // On a cancel, the request is unchanged and no filter answer is consumed.
  if (answer.empty()) return false;
  request.FileName = answer.front();
  request.FileNames = std::move(answer);
  // FilterIndex changes only when a filter answer is queued; otherwise the request's own index
  // stays.
  if (!FilterAnswers.empty()) {
    request.FilterIndex = FilterAnswers.front();
    FilterAnswers.pop_front();
  }
  return true;
}

// The boxes in the order they were shown, with beeps and file dialogs left out.
std::vector<TMessageBoxRequest> TScriptedDialogs::Boxes() const {
  std::vector<TMessageBoxRequest> boxes;
  for (const TEvent& event : Events)
    if (event.Kind == TEvent::ekBox) boxes.push_back(event.Box);
  return boxes;
}

std::vector<TSoundKind> TScriptedDialogs::Beeps() const {
  std::vector<TSoundKind> beeps;
  for (const TEvent& event : Events)
    if (event.Kind == TEvent::ekBeep) beeps.push_back(event.Sound);
  return beeps;
}

// ---- The print dialog ----

namespace {

class TDesktopPrintDialogs : public TPrintDialogs {
 public:
  bool PrintDialog(QPrinter& printer) override {
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    // When the dialog is accepted, QPrintDialog writes the user's settings into the printer.
    return dialog.exec() == QDialog::Accepted;
  }
};

// Null means the desktop print dialog. Set and restored by TPrintDialogsOverride.
TPrintDialogs* installedPrintDialogs = nullptr;

}  // namespace

TPrintDialogs& PrintDialogs() {
  static TDesktopPrintDialogs desktop;
  return installedPrintDialogs ? *installedPrintDialogs : desktop;
}

// Keeps the responder it replaces, so nested overrides unwind in reverse order.
TPrintDialogsOverride::TPrintDialogsOverride(TPrintDialogs& responder) : previous_(installedPrintDialogs) {
  installedPrintDialogs = &responder;
}
TPrintDialogsOverride::~TPrintDialogsOverride() { installedPrintDialogs = previous_; }

bool TScriptedPrintDialogs::PrintDialog(QPrinter& printer) {
  // Counts every call, answered or not.
  ++Shown;
  // With no queued answer the dialog counts as cancelled. Otherwise the answer is called with the
  // printer and its return value is the result.
  if (Answers.empty()) return false;
  const TAnswer answer = std::move(Answers.front());
  Answers.pop_front();
  return answer(printer);
}

}  // namespace lumra
