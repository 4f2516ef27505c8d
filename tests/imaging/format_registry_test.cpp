#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/raster_formats.h"
#include "imaging/readers/targa.h"
#include "platform/bitmap.h"
#include "platform/icon.h"
#include "platform/jpeg_image.h"
#include "platform/metafile.h"
#include "platform/picture.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

class OtherGraphic : public TBitmap {
 public:
  LUMRA_GRAPHIC_CLASS(OtherGraphic)
};

// The description the picture loader holds for an extension (its latest registration).
std::string PlatformDescription(const std::string& extension) {
  std::string description;
  for (const TPictureFormat& format : TPicture::RegisteredFormats()) {
    if (format.Extension == extension) description = format.Description;
  }
  return description;
}

bool PlatformKnowsClass(TGraphicClass imageClass) {
  for (const TPictureFormat& format : TPicture::RegisteredFormats()) {
    if (format.GraphicClass == imageClass) return true;
  }
  return false;
}

class FormatRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    StopFormatLibrary();
    TPicture::ResetFileFormats();
  }
  void TearDown() override {
    StopFormatLibrary();
    TPicture::ResetFileFormats();
  }
};

TEST_F(FormatRegistry, StartRegistersEveryReadableExtension) {
  StartFormatLibrary();
  struct Row {
    const char* ext;
    TGraphicClass imageClass;
    uint8_t kinds;
    const char* description;
  };
  const Row expected[] = {
      {"bmp", ClassOf<TBitmap>(), 8, "Windows bitmaps"},
      {"ico", ClassOf<TIcon>(), 8, "Windows icons"},
      {"wmf", ClassOf<TMetafile>(), 16, "Windows metafiles"},
      {"emf", ClassOf<TMetafile>(), 16, "Windows enhanced meta files"},
      {"jfif", ClassOf<TJPEGImage>(), 8, "JFIF images"},
      {"jpg", ClassOf<TJPEGImage>(), 8, "JPG images"},
      {"jpe", ClassOf<TJPEGImage>(), 8, "JPE images"},
      {"jpeg", ClassOf<TJPEGImage>(), 8, "JPEG images"},
      {"rle", ClassOf<TBitmap>(), 8, "Run length encoded Windows bitmaps"},
      {"dib", ClassOf<TBitmap>(), 8, "Device independant Windows bitmaps"},
      {"win", ClassOf<TTargaGraphic>(), 8, "Truevision images"},
      {"vst", ClassOf<TTargaGraphic>(), 8, "Truevision images"},
      {"vda", ClassOf<TTargaGraphic>(), 8, "Truevision images"},
      {"tga", ClassOf<TTargaGraphic>(), 8, "Truevision images"},
      {"icb", ClassOf<TTargaGraphic>(), 8, "Truevision images"},
  };
  // The rows of the platform's classes and of Targa come first; later readers follow.
  const auto& entries = FileFormatList().ExtensionEntries();
  ASSERT_GE(entries.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].ext);
    EXPECT_EQ(entries[i]->FileExt, expected[i].ext);
    EXPECT_EQ(entries[i]->ClassEntry->ImageClass, expected[i].imageClass);
    EXPECT_EQ(entries[i]->Kinds.bits(), expected[i].kinds);
    EXPECT_EQ(PlatformDescription(expected[i].ext), expected[i].description);
  }
  // Every extension reaches the picture loader with its class and its description.
  for (const auto& entry : entries) {
    SCOPED_TRACE(entry->FileExt);
    EXPECT_EQ(TPicture::FindGraphicClass(entry->FileExt), entry->ClassEntry->ImageClass);
    EXPECT_EQ(PlatformDescription(entry->FileExt),
              entry->ExtText.empty() ? entry->ClassEntry->ClassText : entry->ExtText);
    EXPECT_FALSE(PlatformDescription(entry->FileExt).empty());
  }

  const auto& classes = FileFormatList().ClassEntries();
  ASSERT_GE(classes.size(), 5u);
  EXPECT_EQ(classes[0]->ClassText, "Windows bitmaps");
  EXPECT_EQ(classes[0]->UseCount, 3);
  EXPECT_EQ(classes[3]->ClassText, "JPG images");  // from "jfif"; the other JPEG rows bring none
  EXPECT_EQ(classes[3]->UseCount, 4);
  EXPECT_EQ(classes[4]->ImageClass, ClassOf<TTargaGraphic>());
  EXPECT_EQ(classes[4]->ClassText, "Truevision images");
  EXPECT_EQ(classes[4]->UseCount, 5);
}

TEST_F(FormatRegistry, PictureLoaderFindsTheReaderWhateverTheCase) {
  StartFormatLibrary();
  testing::ScratchDir dir;
  const std::string file = dir.File("picture.TGA");
  std::filesystem::copy_file(testing::DataFile("targa/rgb24_rle_top.tga"), file);
  TPicture picture;
  picture.LoadFromFile(file);
  ASSERT_NE(dynamic_cast<TTargaGraphic*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 37);
}

TEST_F(FormatRegistry, TheLatestRegistrationOfDibWins) {
  TPicture::RegisterFileFormat("dib", "something else", ClassOf<TTargaGraphic>());
  StartFormatLibrary();
  testing::ScratchDir dir;
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(3, 2);
  const std::string file = dir.File("picture.dib");
  bitmap.SaveToFile(file);
  TPicture picture;
  picture.LoadFromFile(file);
  EXPECT_STREQ(picture.Graphic()->ClassName(), "TBitmap");
}

TEST_F(FormatRegistry, IndexOfExtIgnoresCase) {
  StartFormatLibrary();
  const TFileFormatList& list = FileFormatList();
  EXPECT_EQ(list.IndexOfExt("TGA"), 13);
  EXPECT_EQ(list.IndexOfExt("Bmp"), 0);
  EXPECT_EQ(list.IndexOfExt(""), -1);
  EXPECT_EQ(list.IndexOfExt("tgax"), -1);
  EXPECT_EQ(list.IndexOfClass(ClassOf<TTargaGraphic>()), 4);
  EXPECT_EQ(list.IndexOfClass(ClassOf<OtherGraphic>()), -1);
}

TEST_F(FormatRegistry, ReplacingMovesTheExtensionAndKeepsItsOwnTexts) {
  StartFormatLibrary();
  TFileFormatList& list = FileFormatList();
  list.AddFormat("TGA", "Other images", "", {fkVector}, true, ClassOf<OtherGraphic>());
  const auto& tga = *list.ExtensionEntries()[13];
  EXPECT_EQ(tga.FileExt, "tga");
  EXPECT_EQ(tga.ExtText, "");
  EXPECT_EQ(tga.Kinds, TFormatKinds{fkRaster});
  EXPECT_EQ(tga.ClassEntry->ImageClass, ClassOf<OtherGraphic>());
  EXPECT_EQ(TPicture::FindGraphicClass("tga"), ClassOf<OtherGraphic>());
  EXPECT_EQ(PlatformDescription("TGA"), "Other images");
  // The Targa class stays while its other extensions use it.
  const int targa = list.IndexOfClass(ClassOf<TTargaGraphic>());
  ASSERT_GE(targa, 0);
  EXPECT_EQ(list.ClassEntries()[static_cast<size_t>(targa)]->UseCount, 4);

  // An extension with a text of its own keeps it under the new class.
  list.AddFormat("emf", "Other images", "", {}, true, ClassOf<OtherGraphic>());
  EXPECT_EQ(PlatformDescription("emf"), "Windows enhanced meta files");

  for (const char* ext : {"win", "vst", "vda", "icb"}) list.AddFormat(ext, "", "", {}, true, ClassOf<OtherGraphic>());
  EXPECT_EQ(list.IndexOfClass(ClassOf<TTargaGraphic>()), -1);
  EXPECT_EQ(list.ClassEntries()[static_cast<size_t>(list.IndexOfClass(ClassOf<OtherGraphic>()))]->UseCount, 6);
}

TEST_F(FormatRegistry, RegisteringTwiceIsRefused) {
  StartFormatLibrary();
  try {
    FileFormatList().AddFormat("tga", "", "", {fkRaster}, false, ClassOf<OtherGraphic>());
    FAIL() << "registered twice";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Attempt to register tga twice.");
  }
  EXPECT_EQ(TPicture::FindGraphicClass("tga"), ClassOf<TTargaGraphic>());

  // An empty extension registers nothing.
  FileFormatList().AddFormat("", "x", "", {}, false, ClassOf<OtherGraphic>());
  EXPECT_EQ(FileFormatList().IndexOfClass(ClassOf<OtherGraphic>()), -1);
}

TEST_F(FormatRegistry, RemovingFormats) {
  TFileFormatList list;
  list.AddFormat("aaa", "Others", "", {fkRaster}, false, ClassOf<OtherGraphic>());
  list.AddFormat("bbb", "", "B files", {fkRaster}, false, ClassOf<OtherGraphic>());
  list.AddFormat("tga", "Truevision images", "", {fkRaster}, false, ClassOf<TTargaGraphic>());
  list.AddFormat("ccc", "", "", {fkRaster}, false, ClassOf<OtherGraphic>());

  list.RemoveFormat("zzz", ClassOf<OtherGraphic>());  // unknown: nothing happens
  EXPECT_EQ(list.ExtensionEntries().size(), 4u);

  // One extension: the class stays registered, also with the picture loader.
  list.RemoveFormat("BBB", nullptr);
  EXPECT_EQ(list.IndexOfExt("bbb"), -1);
  EXPECT_EQ(list.ClassEntries()[0]->UseCount, 2);
  EXPECT_TRUE(PlatformKnowsClass(ClassOf<OtherGraphic>()));

  // The last extension of a class takes the class along.
  list.RemoveFormat("tga", nullptr);
  EXPECT_EQ(list.IndexOfClass(ClassOf<TTargaGraphic>()), -1);
  EXPECT_FALSE(PlatformKnowsClass(ClassOf<TTargaGraphic>()));

  // No extension: the class with all its extensions.
  list.RemoveFormat("", ClassOf<OtherGraphic>());
  EXPECT_TRUE(list.ExtensionEntries().empty());
  EXPECT_TRUE(list.ClassEntries().empty());
  EXPECT_FALSE(PlatformKnowsClass(ClassOf<OtherGraphic>()));
  list.RemoveFormat("", ClassOf<OtherGraphic>());  // no longer registered: nothing happens
}

TEST_F(FormatRegistry, StartsAndStopsRepeatedly) {
  StartFormatLibrary();
  const size_t extensionCount = FileFormatList().ExtensionEntries().size();
  std::vector<TGraphicClass> classes;
  for (const auto& entry : FileFormatList().ClassEntries()) classes.push_back(entry->ImageClass);
  StopFormatLibrary();

  for (int round = 0; round < 3; ++round) {
    StartFormatLibrary();
    StartFormatLibrary();  // a second start changes nothing
    EXPECT_EQ(FileFormatList().ExtensionEntries().size(), extensionCount);
    EXPECT_EQ(TPicture::FindGraphicClass("icb"), ClassOf<TTargaGraphic>());
    StopFormatLibrary();
    for (TGraphicClass imageClass : classes) EXPECT_FALSE(PlatformKnowsClass(imageClass)) << imageClass->ClassName;
    EXPECT_TRUE(FileFormatList().ExtensionEntries().empty());
  }
}

}  // namespace
}  // namespace lumra
