/*
 * Tests the image format registry. StartFormatLibrary fills FileFormatList with extension entries,
 * and each entry points at a shared class entry that counts how many extensions use it. Every
 * extension is also mirrored into TPicture's own format table, which is what picture loading
 * consults. The tests check the exact order and texts after a start, lookups that ignore case,
 * replacing and refusing duplicates, removal by extension or by class, and repeated start and
 * stop. The fixture stops the library and resets the picture formats before and after each test,
 * so the global state does not leak from one test to the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/raster_formats.h"
#include "imaging/readers/autodesk.h"
#include "imaging/readers/cut.h"
#include "imaging/readers/eps.h"
#include "imaging/readers/gif.h"
#include "imaging/readers/pcd.h"
#include "imaging/readers/pcx.h"
#include "imaging/readers/png.h"
#if LUMRA_HAVE_AVIF
#include "imaging/readers/avif.h"
#endif
#include "imaging/readers/ppm.h"
#include "imaging/readers/psd.h"
#include "imaging/readers/psp.h"
#include "imaging/readers/rla.h"
#include "imaging/readers/sgi.h"
#include "imaging/readers/targa.h"
#include "imaging/readers/tiff.h"
#if LUMRA_HAVE_HEIF
#include "imaging/readers/heif.h"
#endif
#if LUMRA_HAVE_JXL
#include "imaging/readers/jxl.h"
#endif
#if LUMRA_HAVE_WEBP
#include "imaging/readers/webp.h"
#endif
#include "platform/bitmap.h"
#include "platform/icon.h"
#include "platform/jpeg_image.h"
#include "platform/metafile.h"
#include "platform/picture.h"
#include "tests/support/test_files.h"

namespace lumra {
namespace {

// Derives from TBitmap but is never registered by StartFormatLibrary, so it can take over
// extensions, be added to private lists, and be looked up without a match.
class OtherGraphic : public TBitmap {
 public:
  LUMRA_GRAPHIC_CLASS(OtherGraphic)
};

// The description the picture loader holds for an extension (its latest registration).
std::string PlatformDescription(const std::string& extension) {
  // A later match overwrites an earlier one, so the description from the last registration of the
  // extension is returned. The result is an empty string when no format matches.
  std::string description;
  for (const TPictureFormat& format : TPicture::RegisteredFormats()) {
    if (format.Extension == extension) description = format.Description;
  }
  return description;
}

// Returns true as soon as any registered picture format names the class.
bool PlatformKnowsClass(TGraphicClass imageClass) {
  for (const TPictureFormat& format : TPicture::RegisteredFormats()) {
    if (format.GraphicClass == imageClass) return true;
  }
  return false;
}

class FormatRegistry : public ::testing::Test {
 protected:
  // Stopping first clears registrations left by an earlier start, and resetting the picture
  // formats clears the loader's table too, so every test begins from the same state.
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
  // Named kind sets that the rows below reuse; the rows that need other combinations spell them
  // out.
  constexpr TFormatKinds raster{fkRaster}, vector{fkVector}, layered{fkRaster, fkLayered},
      multiImage{fkRaster, fkMultiImage};
  struct Row {
    const char* ext;
    TGraphicClass imageClass;
    TFormatKinds kinds;
    const char* description;  // what the picture loader shows for the extension
  };
  // Every row in its place: the platform's classes and Targa first, then the readers.
  const Row expected[] = {
      {"bmp", ClassOf<TBitmap>(), raster, "Windows bitmaps"},
      {"ico", ClassOf<TIcon>(), raster, "Windows icons"},
      {"wmf", ClassOf<TMetafile>(), vector, "Windows metafiles"},
      {"emf", ClassOf<TMetafile>(), vector, "Windows enhanced meta files"},
      {"jfif", ClassOf<TJPEGImage>(), raster, "JFIF images"},
      {"jpg", ClassOf<TJPEGImage>(), raster, "JPG images"},
      {"jpe", ClassOf<TJPEGImage>(), raster, "JPE images"},
      {"jpeg", ClassOf<TJPEGImage>(), raster, "JPEG images"},
      {"rle", ClassOf<TBitmap>(), raster, "Run length encoded Windows bitmaps"},
      {"dib", ClassOf<TBitmap>(), raster, "Device independant Windows bitmaps"},
      {"win", ClassOf<TTargaGraphic>(), raster, "Truevision images"},
      {"vst", ClassOf<TTargaGraphic>(), raster, "Truevision images"},
      {"vda", ClassOf<TTargaGraphic>(), raster, "Truevision images"},
      {"tga", ClassOf<TTargaGraphic>(), raster, "Truevision images"},
      {"icb", ClassOf<TTargaGraphic>(), raster, "Truevision images"},
      {"tiff", ClassOf<TTIFFGraphic>(), multiImage, "Macintosh TIFF images"},
      {"tif", ClassOf<TTIFFGraphic>(), multiImage, "PC TIF images"},
      {"fax", ClassOf<TTIFFGraphic>(), multiImage, "GFI fax images"},
      {"eps", ClassOf<TEPSGraphic>(), raster, "Encapsulated Postscript images"},
      {"pcx", ClassOf<TPCXGraphic>(), raster, "ZSoft Paintbrush images"},
      {"pcc", ClassOf<TPCXGraphic>(), raster, "ZSoft Paintbrush images"},
      {"scr", ClassOf<TPCXGraphic>(), raster, "Word 5.x screen capture images"},
      {"rpf", ClassOf<TRLAGraphic>(), raster, "Alias/Wavefront images"},
      {"rla", ClassOf<TRLAGraphic>(), raster, "Alias/Wavefront images"},
      {"sgi", ClassOf<TSGIGraphic>(), raster, "SGI true color images"},
      {"rgba", ClassOf<TSGIGraphic>(), raster, "SGI true color images with alpha"},
      {"rgb", ClassOf<TSGIGraphic>(), raster, "SGI true color images"},
      {"bw", ClassOf<TSGIGraphic>(), raster, "SGI black/white images"},
      {"psd", ClassOf<TPSDGraphic>(), layered, "Photoshop images"},
      {"pdd", ClassOf<TPSDGraphic>(), layered, "Photoshop images"},
      {"ppm", ClassOf<TPPMGraphic>(), raster, "Portable pixel map images"},
      {"pgm", ClassOf<TPPMGraphic>(), raster, "Portable gray map images"},
      {"pbm", ClassOf<TPPMGraphic>(), raster, "Portable bitmap images"},
      {"cel", ClassOf<TAutodeskGraphic>(), raster, "Autodesk images"},
      {"pic", ClassOf<TAutodeskGraphic>(), raster, "Autodesk images"},
      {"pcd", ClassOf<TPCDGraphic>(), raster, "Kodak Photo-CD images"},
      {"gif", ClassOf<TGIFGraphic>(), TFormatKinds{fkRaster, fkMultiImage, fkAnimated}, "CompuServe images"},
      {"cut", ClassOf<TCUTGraphic>(), raster, "Dr. Halo images"},
      {"psp", ClassOf<TPSPGraphic>(), TFormatKinds{fkRaster, fkVector}, "Paintshop Pro images"},
      {"png", ClassOf<TPNGGraphic>(), raster, "Portable network graphic images"},
#if LUMRA_HAVE_WEBP
      {"webp", ClassOf<TWebPGraphic>(), TFormatKinds{fkRaster, fkMultiImage, fkAnimated}, "WebP images"},
#endif
#if LUMRA_HAVE_HEIF
      {"heif", ClassOf<THEIFGraphic>(), multiImage, "HEIF images"},
      {"heic", ClassOf<THEIFGraphic>(), multiImage, "HEIC images"},
      {"hif", ClassOf<THEIFGraphic>(), multiImage, "HEIF images"},
#endif
#if LUMRA_HAVE_JXL
      {"jxl", ClassOf<TJXLGraphic>(), TFormatKinds{fkRaster, fkMultiImage, fkAnimated}, "JPEG XL images"},
#endif
#if LUMRA_HAVE_AVIF
      {"avif", ClassOf<TAVIFGraphic>(), TFormatKinds{fkRaster, fkMultiImage, fkAnimated}, "AVIF images"},
#endif
  };
  // Entries are compared by position, so an extension registered out of order fails even if every
  // extension is present.
  const auto& entries = FileFormatList().ExtensionEntries();
  ASSERT_EQ(entries.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].ext);
    EXPECT_EQ(entries[i]->FileExt, expected[i].ext);
    EXPECT_EQ(entries[i]->ClassEntry->ImageClass, expected[i].imageClass);
    EXPECT_EQ(entries[i]->Kinds, expected[i].kinds);
    // The picture loader holds each extension with its class and the same description.
    EXPECT_EQ(TPicture::FindGraphicClass(entries[i]->FileExt), expected[i].imageClass);
    EXPECT_EQ(PlatformDescription(expected[i].ext), expected[i].description);
    // The loader's description is the extension's own text, or the class text when the extension
    // has none. For example, "emf" shows its own "Windows enhanced meta files" rather than its
    // class text "Windows metafiles".
    EXPECT_EQ(PlatformDescription(expected[i].ext),
              entries[i]->ExtText.empty() ? entries[i]->ClassEntry->ClassText : entries[i]->ExtText);
  }

  // The classes in the order of their first extension, with the text the first brought.
  struct ClassRow {
    TGraphicClass imageClass;
    const char* text;
    int useCount;
  };
  // UseCount is the number of extensions that point at the class. TBitmap has bmp, rle and dib, so
  // 3. Targa has win, vst, vda, tga and icb, so 5.
  const ClassRow expectedClasses[] = {
      {ClassOf<TBitmap>(), "Windows bitmaps", 3},
      {ClassOf<TIcon>(), "Windows icons", 1},
      {ClassOf<TMetafile>(), "Windows metafiles", 2},
      {ClassOf<TJPEGImage>(), "JPG images", 4},  // from "jfif"; the other JPEG rows bring none
      {ClassOf<TTargaGraphic>(), "Truevision images", 5},
      {ClassOf<TTIFFGraphic>(), "Tagged image file format images", 3},
      {ClassOf<TEPSGraphic>(), "Encapsulated Postscript images", 1},
      {ClassOf<TPCXGraphic>(), "ZSoft Paintbrush images", 3},
      {ClassOf<TRLAGraphic>(), "Alias/Wavefront images", 2},
      {ClassOf<TSGIGraphic>(), "SGI images", 4},
      {ClassOf<TPSDGraphic>(), "Photoshop images", 2},
      {ClassOf<TPPMGraphic>(), "Portable map images", 3},
      {ClassOf<TAutodeskGraphic>(), "Autodesk images", 2},
      {ClassOf<TPCDGraphic>(), "Kodak Photo-CD images", 1},
      {ClassOf<TGIFGraphic>(), "CompuServe images", 1},
      {ClassOf<TCUTGraphic>(), "Dr. Halo images", 1},
      {ClassOf<TPSPGraphic>(), "Paintshop Pro images", 1},
      {ClassOf<TPNGGraphic>(), "Portable network graphic images", 1},
#if LUMRA_HAVE_WEBP
      {ClassOf<TWebPGraphic>(), "WebP images", 1},
#endif
#if LUMRA_HAVE_HEIF
      {ClassOf<THEIFGraphic>(), "HEIF images", 3},
#endif
#if LUMRA_HAVE_JXL
      {ClassOf<TJXLGraphic>(), "JPEG XL images", 1},
#endif
#if LUMRA_HAVE_AVIF
      {ClassOf<TAVIFGraphic>(), "AVIF images", 1},
#endif
  };
  const auto& classes = FileFormatList().ClassEntries();
  // Each class appears once, however many extensions share it.
  ASSERT_EQ(classes.size(), std::size(expectedClasses));
  for (size_t i = 0; i < std::size(expectedClasses); ++i) {
    SCOPED_TRACE(expectedClasses[i].text);
    EXPECT_EQ(classes[i]->ImageClass, expectedClasses[i].imageClass);
    EXPECT_EQ(classes[i]->ClassText, expectedClasses[i].text);
    EXPECT_EQ(classes[i]->UseCount, expectedClasses[i].useCount);
  }
}

TEST_F(FormatRegistry, PictureLoaderFindsTheReaderWhateverTheCase) {
  StartFormatLibrary();
  testing::ScratchDir dir;
  // The upper-case extension shows that the picture loader matches extensions without regard to
  // case when it picks the reader.
  const std::string file = dir.File("picture.TGA");
  std::filesystem::copy_file(testing::DataFile("targa/rgb24_rle_top.tga"), file);
  TPicture picture;
  picture.LoadFromFile(file);
  ASSERT_NE(dynamic_cast<TTargaGraphic*>(picture.Graphic()), nullptr);
  EXPECT_EQ(picture.Width(), 37);
}

TEST_F(FormatRegistry, TheLatestRegistrationOfDibWins) {
  // This registration comes before the library starts, so the library's own "dib" registration
  // comes later and should win. Loading must then produce TBitmap rather than the Targa reader.
  TPicture::RegisterFileFormat("dib", "something else", ClassOf<TTargaGraphic>());
  StartFormatLibrary();
  testing::ScratchDir dir;
  TBitmap bitmap;
  bitmap.SetPixelFormat(pf24bit);
  bitmap.SetSize(3, 2);
  const std::string file = dir.File("picture.dib");
  // Saving a small 24-bit bitmap gives a real Windows bitmap file under the "dib" name.
  bitmap.SaveToFile(file);
  TPicture picture;
  picture.LoadFromFile(file);
  EXPECT_STREQ(picture.Graphic()->ClassName(), "TBitmap");
}

TEST_F(FormatRegistry, IndexOfExtIgnoresCase) {
  StartFormatLibrary();
  const TFileFormatList& list = FileFormatList();
  // The indices follow the order of the first test: tga is the fourteenth extension, so index 13,
  // and bmp is the first. Targa is the fifth class, at index 4, after TBitmap, TIcon, TMetafile
  // and TJPEGImage.
  EXPECT_EQ(list.IndexOfExt("TGA"), 13);
  EXPECT_EQ(list.IndexOfExt("Bmp"), 0);
  // An empty string, or a longer string that starts with a known extension, finds nothing, so only
  // whole matches count.
  EXPECT_EQ(list.IndexOfExt(""), -1);
  EXPECT_EQ(list.IndexOfExt("tgax"), -1);
  EXPECT_EQ(list.IndexOfClass(ClassOf<TTargaGraphic>()), 4);
  EXPECT_EQ(list.IndexOfClass(ClassOf<OtherGraphic>()), -1);
}

TEST_F(FormatRegistry, ReplacingMovesTheExtensionAndKeepsItsOwnTexts) {
  StartFormatLibrary();
  TFileFormatList& list = FileFormatList();
  // With replace set to true, the existing "tga" entry is handed to OtherGraphic. The checks show
  // it keeps its position, its lower-case name, its empty own text and its old kinds, while the
  // new class text becomes what the picture loader shows.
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
  // Targa drops from 5 extensions to 4 and keeps its class entry.
  EXPECT_EQ(list.ClassEntries()[static_cast<size_t>(targa)]->UseCount, 4);

  // An extension with a text of its own keeps it under the new class.
  list.AddFormat("emf", "Other images", "", {}, true, ClassOf<OtherGraphic>());
  // The new class text does not replace this description, because emf has a text of its own.
  EXPECT_EQ(PlatformDescription("emf"), "Windows enhanced meta files");

  // Moving Targa's last four extensions leaves it with none, so its class entry disappears.
  // OtherGraphic then counts tga, emf and these four, which is 6.
  for (const char* ext : {"win", "vst", "vda", "icb"}) list.AddFormat(ext, "", "", {}, true, ClassOf<OtherGraphic>());
  EXPECT_EQ(list.IndexOfClass(ClassOf<TTargaGraphic>()), -1);
  EXPECT_EQ(list.ClassEntries()[static_cast<size_t>(list.IndexOfClass(ClassOf<OtherGraphic>()))]->UseCount, 6);
}

TEST_F(FormatRegistry, RegisteringTwiceIsRefused) {
  StartFormatLibrary();
  try {
    // With replace set to false, an extension that already exists throws EInvalidGraphic instead
    // of being taken over.
    FileFormatList().AddFormat("tga", "", "", {fkRaster}, false, ClassOf<OtherGraphic>());
    FAIL() << "registered twice";
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Attempt to register tga twice.");
  }
  // The refused call leaves the existing mapping to Targa in place.
  EXPECT_EQ(TPicture::FindGraphicClass("tga"), ClassOf<TTargaGraphic>());

  // An empty extension registers nothing.
  FileFormatList().AddFormat("", "x", "", {}, false, ClassOf<OtherGraphic>());
  // OtherGraphic gets no class entry, so the empty extension added nothing at all.
  EXPECT_EQ(FileFormatList().IndexOfClass(ClassOf<OtherGraphic>()), -1);
}

TEST_F(FormatRegistry, RemovingFormats) {
  // This is a private list, yet its changes reach TPicture's table, as the PlatformKnowsClass
  // checks below show.
  TFileFormatList list;
  list.AddFormat("aaa", "Others", "", {fkRaster}, false, ClassOf<OtherGraphic>());
  list.AddFormat("bbb", "", "B files", {fkRaster}, false, ClassOf<OtherGraphic>());
  list.AddFormat("tga", "Truevision images", "", {fkRaster}, false, ClassOf<TTargaGraphic>());
  list.AddFormat("ccc", "", "", {fkRaster}, false, ClassOf<OtherGraphic>());

  // The extension matches no entry, so nothing is removed even though the class is known.
  list.RemoveFormat("zzz", ClassOf<OtherGraphic>());  // unknown: nothing happens
  EXPECT_EQ(list.ExtensionEntries().size(), 4u);

  // One extension: the class stays registered, also with the picture loader.
  list.RemoveFormat("BBB", nullptr);
  EXPECT_EQ(list.IndexOfExt("bbb"), -1);
  // OtherGraphic is the first class entry, and it drops from three extensions (aaa, bbb and ccc)
  // to two.
  EXPECT_EQ(list.ClassEntries()[0]->UseCount, 2);
  EXPECT_TRUE(PlatformKnowsClass(ClassOf<OtherGraphic>()));

  // The last extension of a class takes the class along.
  list.RemoveFormat("tga", nullptr);
  // tga was Targa's only extension here, so both the entry and the class go.
  EXPECT_EQ(list.IndexOfClass(ClassOf<TTargaGraphic>()), -1);
  EXPECT_FALSE(PlatformKnowsClass(ClassOf<TTargaGraphic>()));

  // No extension: the class with all its extensions.
  list.RemoveFormat("", ClassOf<OtherGraphic>());
  // With an empty extension, the class is removed together with its remaining aaa and ccc entries.
  EXPECT_TRUE(list.ExtensionEntries().empty());
  EXPECT_TRUE(list.ClassEntries().empty());
  EXPECT_FALSE(PlatformKnowsClass(ClassOf<OtherGraphic>()));
  list.RemoveFormat("", ClassOf<OtherGraphic>());  // no longer registered: nothing happens
}

TEST_F(FormatRegistry, StartsAndStopsRepeatedly) {
  StartFormatLibrary();
  // The extension count and the classes from a first start are the baseline that every later round
  // must match.
  const size_t extensionCount = FileFormatList().ExtensionEntries().size();
  std::vector<TGraphicClass> classes;
  for (const auto& entry : FileFormatList().ClassEntries()) classes.push_back(entry->ImageClass);
  StopFormatLibrary();

  for (int round = 0; round < 3; ++round) {
    StartFormatLibrary();
    StartFormatLibrary();  // a second start changes nothing
    // The double start must not have added duplicate entries.
    EXPECT_EQ(FileFormatList().ExtensionEntries().size(), extensionCount);
    EXPECT_EQ(TPicture::FindGraphicClass("icb"), ClassOf<TTargaGraphic>());
    StopFormatLibrary();
    // After each stop, none of the classes from the baseline may remain known to the picture
    // loader.
    for (TGraphicClass imageClass : classes) EXPECT_FALSE(PlatformKnowsClass(imageClass)) << imageClass->ClassName;
    EXPECT_TRUE(FileFormatList().ExtensionEntries().empty());
  }
}

}  // namespace
}  // namespace lumra
