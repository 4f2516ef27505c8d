// The German language library in the main window and the configuration dialog: every text
// the tables name changes, and the texts that are never translated stay.
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

#include <gmock/gmock.h>

#include "config/color_picker.h"
#include "config/configur.h"
#include "platform/language_library.h"
#include "tests/viewer/viewer_testing.h"
#include "viewer/main_texts.h"

namespace lumra::testing {
namespace {

// The main window made while the German library is loaded, as FormCreate makes it when the
// library lies beside the program.
class GermanTest : public MainFormTest {
 protected:
  // The base SetUp builds the form with its built-in texts; only then is the library opened,
  // LanguageLoaded set by hand and LoadLang called, so the window is relabelled in place. A fatal
  // failure in opening the library makes the test body skip.
  void SetUp() override {
    MainFormTest::SetUp();
    ASSERT_TRUE(OpenLanguageLibrary({LUMRA_GERMAN_LANGUAGE_DIR}));
    form->LanguageLoaded = true;
    form->LoadLang();
  }
  // The form goes first and the library closes last, the reverse of SetUp.
  void TearDown() override {
    MainFormTest::TearDown();
    CloseLanguageLibrary();
  }
  // Turns a QString into UTF-8, so it can be compared with literals such as "Spaß" and a failure
  // prints readable text.
  static std::string Text(const QString& text) { return text.toStdString(); }
};

TEST_F(GermanTest, TheMainWindowTakesEveryTextOfItsTable) {
  EXPECT_EQ(form->FirstRunText, "Sie starten Lumra zum ersten Mal, viel Spaß!");
  EXPECT_EQ(form->BadFileText, "Iiiih.. Pfui.. BÄH! Defekte Datei, versuchen Sie eine andere...");
  EXPECT_EQ(form->NoImageText, "[kein Bild]");
  EXPECT_EQ(form->HelpFileName, "lumra.html");
  EXPECT_EQ(form->OverwritePrompt, "Die Datei besteht schon. Überschreiben?");
  // Action texts keep the '&' access-key markers the library gives, so each expected string
  // carries them too.
  EXPECT_EQ(Text(form->FullScreen1->text()), "&Vollbild");
  EXPECT_EQ(Text(form->HideFileselector1->text()), "Datei&finder ausblenden");
  EXPECT_EQ(Text(form->Exit1->text()), "&Beenden");
  EXPECT_EQ(Text(form->Print1->text()), "&Drucken...");
  EXPECT_EQ(Text(form->ZoomFit->text()), "Ganzes Bild");
  EXPECT_EQ(Text(form->About1->text()), "Über Lumra");
  EXPECT_EQ(Text(form->CfgBtn->toolTip()), "Lumra konfigurieren");
  EXPECT_EQ(Text(form->PrintBtn->toolTip()), "Drucken");
  EXPECT_EQ(Text(form->NextImageBtn->toolTip()), "Nächstes Bild");
  // Never translated: the zoom sub-menu and its fixed zooms.
  EXPECT_EQ(Text(form->Zoombie->title()), "Zoom");
  EXPECT_EQ(Text(form->Zoom25->text()), "25%");

  // The filter joined from 21 texts: 20 entries, the first with every extension; then the
  // extra formats, described by texts of their own.
  ASSERT_EQ(form->FilterComboBox1->count(), 20 + static_cast<int>(std::size(ExtraFormats)));
  EXPECT_EQ(Text(form->FilterComboBox1->itemText(0)), "Alle unterstützten Formate");
  // Entry 0's pattern starts with the all-supported mask, and the extra formats' patterns are
  // appended after it, the first being ";*.png".
  EXPECT_THAT(Text(form->FilterComboBox1->itemData(0).toString()),
              ::testing::StartsWith(std::string(main_texts::AllSupportedMask) + ";*.png"));
  // Index 19 is the last library entry: its label shows its patterns, and its data holds the
  // patterns alone.
  EXPECT_EQ(Text(form->FilterComboBox1->itemText(19)), "Z-Soft Paintbrush (*.pcc;*.pcx)");
  EXPECT_EQ(Text(form->FilterComboBox1->itemData(19).toString()), "*.pcc;*.pcx");
  // Index 20 is the first extra format, labelled by a German text of its own rather than by the
  // library's table.
  EXPECT_EQ(Text(form->FilterComboBox1->itemText(20)), "PNG-Bilder (*.png)");
  EXPECT_EQ(Text(form->FilterComboBox1->itemData(20).toString()), "*.png");
}

TEST_F(GermanTest, MessagesAndCaptionsOfTheRunningWindowAreGerman) {
  ShowForm();
  EXPECT_EQ(Caption(), "Lumra - [kein Bild]");
  // A missing file raises the bad-file box, which the scripted dialogs record instead of showing;
  // the ASSERT keeps back() from reading an empty list.
  form->OpenImageFile(ViewerData("missing.tga"));
  WaitForOpen(*form);
  ASSERT_FALSE(dialogs.Boxes().empty());
  EXPECT_EQ(dialogs.Boxes().back().Text, form->BadFileText);
  // Hiding the finder swaps the item's text, and the "show" text must also come from the library.
  form->FFHideBtnClick();
  EXPECT_EQ(Text(form->HideFileselector1->text()), "Datei&finder zeigen");
  // Only the suffix is checked, because the count depends on what the folder holds.
  EXPECT_THAT(Panel(2), ::testing::EndsWith(" Dateien im Ordner"));
}

TEST_F(GermanTest, TheConfigurationDialogTakesItsTexts) {
  form->CreateSetupForm();
  const TSetupForm& setup = *form->SetupForm;
  EXPECT_EQ(setup.NoEntriesText, "Keine Einträge");
  EXPECT_EQ(setup.EntriesText, "Einträge");
  EXPECT_EQ(setup.AssociatedText, "Die gewählten Dateitypen werden jetzt mit Lumra geöffnet");
  EXPECT_EQ(setup.ShortcutAddedText, "Eine Verknüpfung liegt jetzt auf Ihrem Desktop");
  // Tabs are found by their page with indexOf, so the checks do not depend on tab order.
  const QTabWidget& pages = *setup.PageControl1;
  EXPECT_EQ(Text(pages.tabText(pages.indexOf(setup.General))), "Allgemein");
  EXPECT_EQ(Text(pages.tabText(pages.indexOf(setup.Slideshow))), "Diaschau");
  EXPECT_EQ(Text(pages.tabText(pages.indexOf(setup.FileOptions))), "Dateioptionen");
  EXPECT_EQ(Text(pages.tabText(pages.indexOf(setup.Printing))), "Drucken");
  EXPECT_EQ(Text(setup.PageControl2->tabText(setup.PageControl2->indexOf(setup.AssocSheet))), "Dateizuordnungen");
  EXPECT_EQ(Text(setup.PageControl2->tabText(setup.PageControl2->indexOf(setup.JpegSheet))), "JPEG");  // never translated
  EXPECT_EQ(Text(setup.Label5->text()), "Auf dieser Seite stellen Sie allgemeine Vorlieben ein.");
  EXPECT_EQ(Text(setup.Label1->text()), "&Hintergrundfarbe:");  // its buddy makes "&H" the access key
  EXPECT_EQ(Text(setup.GroupBox2->title()), "Allgemeine Einstellungen");
  EXPECT_EQ(Text(setup.GroupBox3->title()), "TWAIN");  // never translated
  EXPECT_EQ(Text(setup.UseScanner->text()), "TWAIN-&Scannen einschalten");
  EXPECT_EQ(Text(setup.PreloadLabel->text()), "Bilder vo&rab laden:");
  EXPECT_EQ(Text(setup.randplaylist->text()), "&Zufällige Reihenfolge");
  EXPECT_EQ(Text(setup.PLclear->toolTip()), "Leeren");
  EXPECT_EQ(Text(setup.Button5->text()), "&Drucker einrichten");
  EXPECT_EQ(Text(setup.Button2->text()), "&OK");
  EXPECT_EQ(Text(setup.Button1->text()), "&Abbrechen");
  // The colour picker's popup button is found by its object name; if none exists, findChild gives
  // null and the test crashes here.
  EXPECT_EQ(Text(setup.cb1->Popup()->findChild<QPushButton*>("MoreColors")->text()), "Weitere Farben...");

  // Label7's percentage and the window title are filled in only when the dialog is shown.
  form->SetupForm->show();
  EXPECT_EQ(Text(setup.Label7->text()), "Kompressionsqualität (85%)");
  EXPECT_EQ(Text(setup.windowTitle()), "Lumra - Allgemein");
  form->SetupForm->close();
}

// A plain MainFormTest with no library opened: the built-in English texts must stay.
TEST_F(MainFormTest, WithoutALibraryTheBuiltInTextsStand) {
  EXPECT_FALSE(form->LanguageLoaded);  // none beside the test program
  EXPECT_EQ(form->HelpFileName, "lumra.html");
  EXPECT_EQ(form->NoImageText, "[no image]");
  EXPECT_EQ(form->Exit1->text().toStdString(), "E&xit");
  form->CreateSetupForm();
  EXPECT_EQ(form->SetupForm->Button1->text().toStdString(), "&Cancel");
  EXPECT_EQ(form->SetupForm->Label5->text().toStdString(), "Use this page to set general preferences.");
}

}  // namespace
}  // namespace lumra::testing
