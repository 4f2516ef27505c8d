// The wallpaper setter: which desktop runs, the exact commands each desktop's tool is given,
// and that a tool's failure is a failure.
#include "platform/wallpaper.h"

#include <gmock/gmock.h>

#include "tests/platform/fake_desktop.h"

namespace lumra {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using testing::FakeDesktop;

// The image path contains spaces. GNOME and Cinnamon are given kUri, where each space is %20,
// while MATE and KDE are given the plain path.
constexpr const char* kImage = "/data/my pictures/Lumra Wallpaper.bmp";
constexpr const char* kUri = "file:///data/my%20pictures/Lumra%20Wallpaper.bmp";

// CurrentDesktop is the value FakeDesktop is made with, and Kind is what RunningDesktop must
// answer. Calls holds every tool run expected, in order, with its arguments joined by " | ".
struct DesktopCase {
  const char* CurrentDesktop;
  TDesktopKind Kind;
  std::vector<std::string> Calls;
};

// One gsettings call that sets `key` of org.gnome.desktop.background to the file URI.
std::string GnomeCall(const std::string& key) {
  return "gsettings | set | org.gnome.desktop.background | " + key + " | " + kUri;
}

TEST(WallpaperTest, EachDesktopGetsItsOwnCommands) {
  // "ubuntu:GNOME" and "Budgie:GNOME" show that a colon-separated desktop list with GNOME after
  // another name still counts as GNOME.
  const std::vector<DesktopCase> cases{
      {"GNOME", dkGnome, {GnomeCall("picture-uri"), GnomeCall("picture-uri-dark")}},
      {"ubuntu:GNOME", dkGnome, {GnomeCall("picture-uri"), GnomeCall("picture-uri-dark")}},
      {"Budgie:GNOME", dkGnome, {GnomeCall("picture-uri"), GnomeCall("picture-uri-dark")}},
      {"X-Cinnamon", dkCinnamon, {std::string("gsettings | set | org.cinnamon.desktop.background | picture-uri | ") + kUri}},
      {"MATE", dkMate, {std::string("gsettings | set | org.mate.background | picture-filename | ") + kImage}},
      {"KDE", dkKde, {std::string("plasma-apply-wallpaperimage | ") + kImage}},
  };
  for (const DesktopCase& test : cases) {
    SCOPED_TRACE(test.CurrentDesktop);
    // Each case makes its own FakeDesktop inside the loop, so Calls() can hold that case's
    // commands alone, as the exact match below requires.
    const FakeDesktop desktop(test.CurrentDesktop);
    EXPECT_EQ(RunningDesktop(), test.Kind);
    EXPECT_TRUE(SetDesktopWallpaper(kImage));
    EXPECT_THAT(desktop.Calls(), ElementsAreArray(test.Calls));
  }
}

TEST(WallpaperTest, XfceSetsEveryMonitorsImage) {
  const FakeDesktop desktop("XFCE");
  // The image-style property is listed but never set: only the two last-image properties get a -s
  // call, each after the single -l listing.
  desktop.SetXfceProperties({"/backdrop/screen0/monitorHDMI-1/workspace0/last-image",
                             "/backdrop/screen0/monitorHDMI-1/workspace0/image-style",
                             "/backdrop/screen0/monitoreDP-1/workspace0/last-image"});
  EXPECT_TRUE(SetDesktopWallpaper(kImage));
  const std::string set = "xfconf-query | -c | xfce4-desktop | -p | ";
  EXPECT_THAT(desktop.Calls(),
              ElementsAre("xfconf-query | -c | xfce4-desktop | -l",
                          set + "/backdrop/screen0/monitorHDMI-1/workspace0/last-image | -s | " + kImage,
                          set + "/backdrop/screen0/monitoreDP-1/workspace0/last-image | -s | " + kImage));

  // This FakeDesktop has no properties set, so the listing finds no last-image property and the
  // setter reports failure.
  const FakeDesktop noMonitors("XFCE");  // nothing to set is no success
  EXPECT_FALSE(SetDesktopWallpaper(kImage));
}

TEST(WallpaperTest, AToolThatFailsOrNoKnownDesktopIsAFailure) {
  {
    const FakeDesktop desktop("GNOME");
    // gsettings exits with 1 on its first call, so picture-uri-dark is never attempted.
    desktop.ExitWith("gsettings", 1);
    EXPECT_FALSE(SetDesktopWallpaper(kImage));
    EXPECT_THAT(desktop.Calls(), ElementsAre(GnomeCall("picture-uri")));  // stops at the first failure
  }
  // An empty name, Hyprland and sway:wlroots all map to dkUnknown, and no tool is run for them.
  for (const char* unknown : {"", "Hyprland", "sway:wlroots"}) {
    const FakeDesktop desktop(unknown);
    EXPECT_EQ(RunningDesktop(), dkUnknown) << unknown;
    EXPECT_FALSE(SetDesktopWallpaper(kImage));
    EXPECT_THAT(desktop.Calls(), IsEmpty());
  }
  const FakeDesktop kde("KDE");
  // With PATH pointing nowhere, plasma-apply-wallpaperimage cannot be found.
  const testing::ScopedEnvironment noTools("PATH", "/nonexistent");
  EXPECT_FALSE(SetDesktopWallpaper(kImage));  // a tool that cannot start
}

TEST(WallpaperTest, FileUriEscapesEverythingButUnreservedCharacters) {
  // Space becomes %20, # becomes %23, % becomes %25, ; becomes %3B, ' becomes %27 and " becomes
  // %22. Slashes and dots stay as they are.
  EXPECT_EQ(FileUri("/home/ann/a b#c%d;e'f\"g.bmp"), "file:///home/ann/a%20b%23c%25d%3Be%27f%22g.bmp");
  // Non-ASCII bytes are escaped one byte at a time in upper-case hex, so each two-byte sequence
  // becomes two %XX groups.
  EXPECT_EQ(FileUri("/tmp/\xC3\xA9t\xC3\xA9.bmp"), "file:///tmp/%C3%A9t%C3%A9.bmp");
}

}  // namespace
}  // namespace lumra
