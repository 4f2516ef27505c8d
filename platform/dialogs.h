// The dialogs seam: message boxes, system sounds and file dialogs. Windows reach the user
// only through the installed responder, so tests can answer every box and hear every beep.
#pragma once

#include <deque>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/enum_set.h"

namespace lumra {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };
using TMsgDlgButtons = TEnumSet<TMsgDlgBtn, uint16_t>;

// What a box returns: the button the user chose (mrNone when the box was dismissed).
enum TModalResult { mrNone, mrOk, mrCancel, mrAbort, mrRetry, mrIgnore, mrYes, mrNo, mrAll, mrNoToAll, mrYesToAll };

// The system sounds: the default beep and the sounds of the four message icons.
enum TSoundKind { skDefault, skHand, skExclamation, skAsterisk, skQuestion };

struct TMessageBoxRequest {
  std::string Text;
  std::string Caption;
  TMsgDlgType Icon = mtCustom;  // mtCustom: no icon
  TMsgDlgButtons Buttons{mbOK};
};

struct TFileDialogRequest {
  std::string Title;
  std::string Filter;       // "description|mask|description|mask..."
  int FilterIndex = 1;      // 1-based, as chosen on return
  std::string InitialDir;
  std::string DefaultExt;   // without the dot; added when the chosen name has none
  std::string FileName;     // proposed name in, chosen name out (the first, when several)
  bool OverwritePrompt = false;
  bool AllowMultiSelect = false;        // an open dialog in which several files can be chosen
  bool MustExist = true;                // an open dialog refuses a typed name that does not exist
  std::vector<std::string> FileNames;   // every chosen name out
};

class TDialogs {
 public:
  virtual ~TDialogs() = default;
  virtual TModalResult MessageBox(const TMessageBoxRequest& request) = 0;
  virtual void MessageBeep(TSoundKind sound) = 0;
  // True with request.FileName set when the user chose a file.
  virtual bool OpenFileDialog(TFileDialogRequest& request) = 0;
  virtual bool SaveFileDialog(TFileDialogRequest& request) = 0;
};

// The responder in use: the installed one, else the desktop's own dialogs.
TDialogs& Dialogs();
// Installs a responder for the lifetime of the guard, then puts the previous one back.
class TDialogsOverride {
 public:
  explicit TDialogsOverride(TDialogs& responder);
  ~TDialogsOverride();
  TDialogsOverride(const TDialogsOverride&) = delete;
  TDialogsOverride& operator=(const TDialogsOverride&) = delete;

 private:
  TDialogs* previous_;
};

// The application's title, the caption of ShowMessage boxes.
std::string ApplicationTitle();

// The platform's message helpers, built on the responder.
TModalResult MessageDlg(const std::string& text, TMsgDlgType type, TMsgDlgButtons buttons);
void ShowMessage(const std::string& text);
void MessageBeep(TSoundKind sound);

// The standard error box: a failure no command caught, reported to the user.
void ShowException(const std::exception& failure);

// Runs an event handler so that no exception leaves it into the window system's event
// dispatch, which cannot carry one: a failure ends in the standard error box instead.
template <class Handler>
void RunHandler(Handler&& handler) noexcept {
  try {
    handler();
  } catch (const std::exception& failure) {
    ShowException(failure);
  } catch (...) {
    ShowException(std::runtime_error("Unknown failure"));
  }
}

// A responder for tests: records every box, sound and file dialog in order and answers from
// a script (a box without a scripted answer takes its first button).
class TScriptedDialogs : public TDialogs {
 public:
  struct TEvent {
    enum TKind { ekBox, ekBeep, ekOpenDialog, ekSaveDialog } Kind;
    TMessageBoxRequest Box;    // Kind == ekBox
    TSoundKind Sound = skDefault;  // Kind == ekBeep
    TFileDialogRequest File;   // the file dialogs, as asked
  };

  TModalResult MessageBox(const TMessageBoxRequest& request) override;
  void MessageBeep(TSoundKind sound) override;
  bool OpenFileDialog(TFileDialogRequest& request) override;
  bool SaveFileDialog(TFileDialogRequest& request) override;

  std::vector<TMessageBoxRequest> Boxes() const;
  std::vector<TSoundKind> Beeps() const;
  void Clear() { Events.clear(); }

  std::vector<TEvent> Events;
  std::deque<TModalResult> BoxAnswers;
  std::deque<std::string> FileAnswers;  // an empty name cancels the dialog
  // A multi-select dialog takes the next of these while any is left (an empty list cancels),
  // else the next file answer as its one name.
  std::deque<std::vector<std::string>> FileListAnswers;
  std::deque<int> FilterAnswers;        // the filter entry chosen with the next file answers

 private:
  bool AnswerFileDialog(TEvent::TKind kind, TFileDialogRequest& request);
};

// ---- The print dialog ----
// Printing has its own responder beside the boxes': the platform's print dialog works on a
// printer and leaves in it the printer and paper the user chose there.

}  // namespace lumra

class QPrinter;

namespace lumra {

class TPrintDialogs {
 public:
  virtual ~TPrintDialogs() = default;
  // True when the user confirmed the dialog.
  virtual bool PrintDialog(QPrinter& printer) = 0;
};

// The responder in use: the installed one, else the desktop's own print dialog.
TPrintDialogs& PrintDialogs();
// Installs a responder for the lifetime of the guard, then puts the previous one back.
class TPrintDialogsOverride {
 public:
  explicit TPrintDialogsOverride(TPrintDialogs& responder);
  ~TPrintDialogsOverride();
  TPrintDialogsOverride(const TPrintDialogsOverride&) = delete;
  TPrintDialogsOverride& operator=(const TPrintDialogsOverride&) = delete;

 private:
  TPrintDialogs* previous_;
};

// A responder for tests: counts the dialogs shown and answers each from a script; an answer
// may change the printer as the user would. With no answer left the dialog is cancelled.
class TScriptedPrintDialogs : public TPrintDialogs {
 public:
  using TAnswer = std::function<bool(QPrinter&)>;
  bool PrintDialog(QPrinter& printer) override;

  int Shown = 0;
  std::deque<TAnswer> Answers;
};

}  // namespace lumra
