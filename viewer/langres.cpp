/*
 * Puts the language library's texts on the main window. LangFilterText builds the file-finder's
 * filter from numbered texts. TMainForm::LoadLang copies numbered texts into the window's string
 * fields, tool-button hints and menu captions through three tables that pair a text number with
 * its target. It then refills the filter drop-down and the two menu items whose captions come from
 * those fields.
 */
#include "viewer/langres.h"

#include <QAction>
#include <QToolButton>

#include <utility>

#include "platform/language_library.h"
#include "viewer/main_form.h"
#include "viewer/main_texts.h"

namespace lumra {

namespace {

constexpr int kFilterFirstPart = 24;
// The range is inclusive: 20 more texts follow text 24, making 21 parts in all.
constexpr int kFilterMorePartsFrom = 69, kFilterMorePartsTo = 88;

QString Q(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

std::string LangFilterText() {
  std::string filter = LangText(kFilterFirstPart);
  for (int number = kFilterMorePartsFrom; number <= kFilterMorePartsTo; ++number) filter += LangText(number);
  // Each extra format takes its filter text from the library, or its built-in description when the
  // library returns an empty text.
  return main_texts::WithExtraFormats(filter, [](const TExtraFormat& format) {
    const std::string text = LangText(format.FilterText);
    return text.empty() ? std::string(format.Description) : text;
  });
}

void TMainForm::LoadLang() {
  const std::pair<int, std::string TMainForm::*> messages[] = {
      {1, &TMainForm::FirstRunText},         {2, &TMainForm::SaveChangedPrompt},
      {4, &TMainForm::FullScreenCaption},    {5, &TMainForm::WindowCaption},
      {6, &TMainForm::HelpFileName},         {7, &TMainForm::NoImageText},
      {11, &TMainForm::BadFileText},         {12, &TMainForm::FilesInDirectoryText},
      {13, &TMainForm::WallpaperChangedText}, {14, &TMainForm::WallpaperErrorText},
      {15, &TMainForm::ShowFinderCaption},   {16, &TMainForm::HideFinderCaption},
      {27, &TMainForm::OverwritePrompt},     {110, &TMainForm::PageStatusText},
  };
  // Pointer-to-member pairs let one loop fill each string field by its text number. This runs
  // first because the two captions set at the end read FullScreenCaption and HideFinderCaption.
  for (const auto& [number, field] : messages) LangText(number, this->*field);

  const std::pair<int, QToolButton*> hints[] = {
      {17, SlideButton}, {18, WallpButton}, {19, AquireButton}, {20, SaveButton},
      {21, FullScrBtn},  {22, CfgBtn},      {23, HelpMe},       {104, PrintBtn},
      {111, PrevPageBtn}, {112, NextPageBtn}, {124, PrevImageBtn}, {125, NextImageBtn},
  };
  for (const auto& [number, button] : hints) button->setToolTip(Q(LangText(number)));

  const std::pair<int, QAction*> captions[] = {
      {28, Contents}, {29, KeywordSearch1}, {30, About1}, {31, SlideShow1}, {32, SetasWallpaper1},
      {33, Aquire1},  {34, Save1},          {35, setuplumra}, {36, Exit1},  {66, ZoomFit},
      {89, Print1},
  };
  for (const auto& [number, item] : captions) item->setText(Q(LangText(number)));

  SetFilter(LangFilterText());
  FullScreen1->setText(Q(FullScreenCaption));
  HideFileselector1->setText(Q(HideFinderCaption));
}

}  // namespace lumra
