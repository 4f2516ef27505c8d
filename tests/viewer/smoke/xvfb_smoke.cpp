// The real lumra program on a virtual X server (run under xvfb-run, with openbox managing the
// windows where it is installed): the image named on the command line is on screen pixel for
// pixel at 100 %, then fitted to the pane through the pop-up menu, and the window closes
// through its Exit command; the configuration dialog changes the pane's colour, and the
// settings outlive the program; the playlist editor keeps its edits in the default playlist
// and opens the directory picker. Under the window manager, full screen gives the window back
// where and as it was.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "platform/bitmap.h"
#include "platform/scanner.h"
#include "tests/support/reader_checks.h"
#include "tests/support/sane_test_device.h"
#include "tests/support/test_files.h"

extern char** environ;

namespace lumra::testing {
namespace {

using namespace std::chrono_literals;

struct Rgb {
  uint8_t r, g, b;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A screenshot, read from ImageMagick's binary PPM.
class Screen {
 public:
  static std::optional<Screen> Capture(const std::string& file) {
    if (RunProgram({"import", "-window", "root", "-depth", "8", "ppm:" + file}) != 0) return std::nullopt;
    const std::vector<uint8_t> bytes = ReadFileBytes(file);
    Screen screen;
    int maxValue = 0, consumed = 0;
    if (std::sscanf(reinterpret_cast<const char*>(bytes.data()), "P6 %d %d %d%n", &screen.width, &screen.height,
                    &maxValue, &consumed) != 3 || maxValue != 255)
      return std::nullopt;
    const size_t start = static_cast<size_t>(consumed) + 1;
    if (bytes.size() < start + size_t{3} * screen.width * screen.height) return std::nullopt;
    screen.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end());
    return screen;
  }

  Rgb At(int x, int y) const {
    const size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return {pixels[i], pixels[i + 1], pixels[i + 2]};
  }

  // The smallest rectangle holding every pixel of the colour, and how many there are.
  struct Region {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1, count = 0;
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
    bool Solid() const { return count > 0 && count == Width() * Height(); }
  };
  // Within the rectangle from (left, top) to (right, bottom), the whole screen by default.
  Region Find(Rgb colour, int left = 0, int top = 0, int right = 1 << 30, int bottom = 1 << 30) const {
    Region region;
    for (int y = std::max(top, 0); y < std::min(height, bottom + 1); ++y)
      for (int x = std::max(left, 0); x < std::min(width, right + 1); ++x)
        if (At(x, y) == colour) {
          region.left = std::min(region.left, x), region.right = std::max(region.right, x);
          region.top = std::min(region.top, y), region.bottom = std::max(region.bottom, y);
          ++region.count;
        }
    return region;
  }

  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
};

constexpr Rgb kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255}, kYellow{255, 255, 0}, kBlack{0, 0, 0};

// The quadrants as found on screen: four solid blocks side by side. Stretched to a size that
// is no multiple of the image's, a block may be one pixel longer than its neighbour.
// The other three are looked for beside and below the red one, so that a pixel of the same
// colour in a tool button's icon is not taken for part of a block.
struct Quadrants {
  Screen::Region red, green, blue, yellow;
  static Quadrants On(const Screen& screen) {
    const Screen::Region red = screen.Find(kRed);
    if (red.count == 0) return {};
    const auto near = [&](Rgb colour) {
      return screen.Find(colour, red.left, red.top, red.right + 2 * red.Width(), red.bottom + 2 * red.Height());
    };
    return {red, near(kGreen), near(kBlue), near(kYellow)};
  }
  bool Whole() const {
    for (const Screen::Region* region : {&red, &green, &blue, &yellow})
      if (!region->Solid() || std::abs(region->Width() - red.Width()) > 1 ||
          std::abs(region->Height() - red.Height()) > 1)
        return false;
    return green.left == red.right + 1 && green.top == red.top && blue.top == red.bottom + 1 &&
           blue.left == red.left && yellow.left == green.left && yellow.top == blue.top;
  }
};

bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(100ms);
  }
  return true;
}

void Xdotool(const std::vector<std::string>& arguments) {
  std::vector<std::string> argv{"xdotool"};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  ASSERT_EQ(RunProgram(argv), 0);
}

// Opens the window's pop-up menu with a right click on the image pane. A left click first
// gives the window the input focus, which no window manager hands out here.
void OpenPopUpMenu(int x, int y) {
  Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
  std::this_thread::sleep_for(200ms);
  Xdotool({"click", "1"});
  std::this_thread::sleep_for(200ms);
  Xdotool({"mousedown", "3"});
  std::this_thread::sleep_for(100ms);
  Xdotool({"mouseup", "3"});
  std::this_thread::sleep_for(400ms);
}

void Keys(const std::vector<std::string>& keys) {
  for (const std::string& key : keys) {
    Xdotool({"key", key});
    std::this_thread::sleep_for(150ms);
  }
}

// The program's environment with some variables added ("NAME=value").
std::vector<char*> Environment(std::vector<std::string>& extra) {
  std::vector<char*> variables;
  for (char** variable = environ; *variable != nullptr; ++variable) variables.push_back(*variable);
  for (std::string& variable : extra) variables.push_back(variable.data());
  variables.push_back(nullptr);
  return variables;
}

// Zoom to Fit: the last item but one of the menu, the last of its sub-menu.
void ChooseZoomToFit(int x, int y) {
  OpenPopUpMenu(x, y);
  Keys({"Up", "Up", "Right", "Down", "Down", "Down", "Down", "Down", "Return"});
}

void ChooseExit(int x, int y) {
  OpenPopUpMenu(x, y);
  Keys({"x"});  // E&xit
}

bool WaitForViewerWindow() {
  return WaitFor([] { return RunProgram({"xdotool", "search", "--name", "^Lumra - .*four quadrants"}) == 0; }, 20s);
}

struct ClientSize {
  int width = 0, height = 0;
};

// The stored window placement: the lines of "wy", "wx", "ww" and "wh".
std::string PlacementLines(const std::string& hive) {
  std::string lines;
  for (size_t at = hive.find("\n\"w"); at != std::string::npos; at = hive.find("\n\"w", at + 1))
    lines += hive.substr(at + 1, hive.find('\n', at + 1) - at);
  return lines;
}

class Viewer {
 public:
  explicit Viewer(const std::string& image, std::vector<std::string> environment = {},
                  const std::string& program = LUMRA_VIEWER_PATH) {
    std::vector<std::string> argv{program, image};
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<char*> variables = Environment(environment);
    started_ = posix_spawn(&pid_, args[0], nullptr, nullptr, args.data(), variables.data()) == 0;
  }
  ~Viewer() {
    if (running_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return started_; }
  // The exit status once the program has ended by itself, nullopt while it runs.
  std::optional<int> ExitStatus(std::chrono::milliseconds limit) {
    int status = 0;
    const bool ended = WaitFor([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; }, limit);
    if (!ended) return std::nullopt;
    running_ = false;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = 0;
  bool started_ = false;
  bool running_ = true;
};

// The program started and its window, titled after the image, is up.
::testing::AssertionResult CameUp(const Viewer& viewer) {
  if (!viewer.Started()) return ::testing::AssertionFailure() << "the program did not start";
  if (!WaitForViewerWindow()) return ::testing::AssertionFailure() << "no window titled after the image";
  return ::testing::AssertionSuccess();
}

// Exit from the pop-up menu opened at (x, y); the exit status once the program has ended.
std::optional<int> ExitThroughMenu(Viewer& viewer, int x, int y) {
  ChooseExit(x, y);
  return viewer.ExitStatus(10s);
}

// True once no visible window's title matches.
bool WindowGone(const std::string& title) {
  return WaitFor([&] { return RunProgram({"xdotool", "search", "--onlyvisible", "--name", title}) != 0; }, 5s);
}

// Every run keeps its settings to itself, and a window manager frames the windows where one
// is installed, as on a desktop.
class XvfbSmoke : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under xvfb-run";
    for (const char* tool : {"import", "xdotool"}) ASSERT_TRUE(HaveProgram(tool)) << tool;
    std::filesystem::copy_file(DataFile("viewer/quadrants.tga"), image);
    if (HaveProgram("openbox")) {
      char name[] = "openbox";
      char* args[] = {name, nullptr};
      windowManager_ = posix_spawnp(&windowManagerPid_, name, nullptr, nullptr, args, environ) == 0;
      std::this_thread::sleep_for(1s);
    }
  }
  void TearDown() override {
    if (windowManager_) {
      ::kill(windowManagerPid_, SIGTERM);
      ::waitpid(windowManagerPid_, nullptr, 0);
    }
  }

  ScratchDir dir;
  const std::string image = dir.File("four quadrants.tga");  // a name the shell would split
  const std::string shot = dir.File("shot.ppm");
  ScopedEnvironment registry{"LUMRA_REGISTRY_DIR", dir.File("registry")};
  ScopedEnvironment config{"XDG_CONFIG_HOME", dir.File("config")};
  ScopedEnvironment data{"XDG_DATA_HOME", dir.File("data")};

  // Takes screenshots until one shows what is looked for; false when none does in time.
  bool ScreenShows(const std::function<bool(const Screen&)>& shows, std::chrono::milliseconds limit = 10s) const {
    return WaitFor([&] {
      const std::optional<Screen> screen = Screen::Capture(shot);
      return screen && shows(*screen);
    }, limit);
  }
  // Waits for the quadrants whole on screen and tells where they are.
  bool QuadrantsShown(Quadrants& found) const {
    return ScreenShows([&](const Screen& screen) { return (found = Quadrants::On(screen)).Whole(); });
  }

  std::string HiveText() const {
    const std::vector<uint8_t> bytes = ReadFileBytes(dir.File("registry/HKEY_CURRENT_USER.reg"));
    return {bytes.begin(), bytes.end()};
  }

 private:
  bool windowManager_ = false;
  pid_t windowManagerPid_ = 0;
};

TEST_F(XvfbSmoke, ImageIsOnScreenAtFullSizeAndFittedThenTheWindowCloses) {
  Viewer viewer(image);
  ASSERT_TRUE(CameUp(viewer));

  Quadrants at100;
  ASSERT_TRUE(ScreenShows([&](const Screen& screen) {
    return (at100 = Quadrants::On(screen)).Whole() && at100.red.Width() == 40;
  })) << "the 80 x 60 image is not on screen pixel for pixel";
  for (const Screen::Region* block : {&at100.red, &at100.green, &at100.blue, &at100.yellow}) {
    EXPECT_EQ(block->Width(), 40);
    EXPECT_EQ(block->Height(), 30);
  }

  ChooseZoomToFit(at100.red.left + 300, at100.red.top + 300);
  std::optional<Screen> fitted;
  Quadrants atFit;
  ASSERT_TRUE(WaitFor([&] {
    fitted = Screen::Capture(shot);
    return fitted && (atFit = Quadrants::On(*fitted)).Whole() && atFit.red.Width() > 40;
  }, 10s)) << "the image was not fitted";
  // The picture keeps its shape and meets the pane on one side: what lies right of it or
  // below it within a pixel or two is no longer the pane's black background.
  const int fittedWidth = atFit.green.right - atFit.red.left + 1, fittedHeight = atFit.blue.bottom - atFit.red.top + 1;
  EXPECT_NEAR(fittedWidth * 3, fittedHeight * 4, 8);
  const int right = atFit.green.right, bottom = atFit.blue.bottom, middleY = atFit.green.bottom, middleX = atFit.blue.right;
  const bool meetsRight = fitted->At(right + 3, middleY) != kBlack;
  const bool meetsBottom = fitted->At(middleX, bottom + 3) != kBlack;
  EXPECT_TRUE(meetsRight || meetsBottom);

  EXPECT_EQ(ExitThroughMenu(viewer, atFit.red.left + 20, atFit.red.top + 20), std::optional<int>(0));
}

constexpr Rgb kTeal{0, 128, 128};

// The client size of the visible window whose title matches, once it is there.
std::optional<ClientSize> VisibleWindowSize(const std::string& title) {
  std::optional<ClientSize> size;
  WaitFor([&] {
    std::string output;
    if (RunProgram({"xdotool", "search", "--onlyvisible", "--name", title, "getwindowgeometry", "--shell"}, &output) != 0)
      return false;
    ClientSize found;
    const size_t width = output.find("WIDTH="), height = output.find("HEIGHT=");
    if (width == std::string::npos || height == std::string::npos) return false;
    found.width = std::atoi(output.c_str() + width + 6);
    found.height = std::atoi(output.c_str() + height + 7);
    size = found;
    return true;
  }, 10s);
  return size;
}

TEST_F(XvfbSmoke, TheDialogColoursThePaneAndTheSettingsOutliveTheProgram) {
  const auto quadrantsFitted = [&](const Screen& screen) {
    const Quadrants found = Quadrants::On(screen);
    return found.Whole() && found.red.Width() > 40;
  };
  std::optional<ClientSize> dialog;
  {
    Viewer viewer(image);
    ASSERT_TRUE(CameUp(viewer));
    Quadrants at100;
    ASSERT_TRUE(QuadrantsShown(at100));
    ChooseZoomToFit(at100.red.left + 300, at100.red.top + 300);
    ASSERT_TRUE(ScreenShows(quadrantsFitted));

    OpenPopUpMenu(at100.red.left + 20, at100.red.top + 20);
    Keys({"c"});  // &Configure Lumra...
    dialog = VisibleWindowSize("^Lumra - General$");
    ASSERT_TRUE(dialog) << "no configuration dialog";
    EXPECT_GE(dialog->width, 457);
    EXPECT_GE(dialog->height, 340);
    // The page tabs have the focus and the colour button is next; its palette opens on the
    // pane's black, and teal lies one row down and four along.
    Keys({"Tab", "space"});
    std::this_thread::sleep_for(300ms);
    Keys({"Down", "Right", "Right", "Right", "Right", "Return"});
    std::optional<Screen> picked;
    ASSERT_TRUE(WaitFor([&] { return (picked = Screen::Capture(shot)) && picked->Find(kTeal).count > 0; }, 5s))
        << "the colour button does not show the picked colour";
    EXPECT_LT(picked->Find(kTeal).count, 5000) << "the pane took the colour before OK";
    Keys({"alt+o"});
    ASSERT_TRUE(ScreenShows([&](const Screen& screen) {
      return screen.Find(kTeal).count > 20000;
    }, 5s)) << "OK did not colour the pane";
    EXPECT_EQ(ExitThroughMenu(viewer, at100.red.left + 20, at100.red.top + 20), std::optional<int>(0));
  }
  const std::string stored = HiveText();
  for (const char* line : {"\"zoom\"=dword:00000000\r\n", "\"bgcolor\"=dword:00808000\r\n", "\"Maximized\"=dword:00000000\r\n"})
    EXPECT_NE(stored.find(line), std::string::npos) << line << stored;

  // Started again, the pane is teal and the window stays where it was. The settings are read
  // after the command-line image is laid out, so Zoom to Fit shows from the next layout on:
  // hiding the file-finder makes one.
  {
    Viewer again(image);
    ASSERT_TRUE(CameUp(again));
    Quadrants shown;
    ASSERT_TRUE(ScreenShows([&](const Screen& screen) {
      return (shown = Quadrants::On(screen)).Whole() && screen.Find(kTeal).count > 20000;
    })) << "the pane's colour is not back";
    OpenPopUpMenu(shown.red.left + 20, shown.red.top + 20);
    Keys({"h"});  // &Hide File-finder
    ASSERT_TRUE(ScreenShows([&](const Screen& screen) {
      return quadrantsFitted(screen) && (shown = Quadrants::On(screen)).Whole();
    })) << "the zoom is not back";
    EXPECT_EQ(ExitThroughMenu(again, shown.red.left + 20, shown.red.top + 20), std::optional<int>(0));
  }
  EXPECT_EQ(PlacementLines(HiveText()), PlacementLines(stored)) << "the window moved between runs";

  // At one and a half times the font size the dialog grows with its texts.
  Viewer larger(image, {"QT_ENABLE_HIGHDPI_SCALING=0", "QT_FONT_DPI=144"});
  ASSERT_TRUE(CameUp(larger));
  Quadrants fitted;
  ASSERT_TRUE(QuadrantsShown(fitted));
  OpenPopUpMenu(fitted.red.left + 20, fitted.red.top + 20);
  Keys({"c"});
  const std::optional<ClientSize> largerDialog = VisibleWindowSize("^Lumra - General$");
  ASSERT_TRUE(largerDialog);
  EXPECT_GT(largerDialog->width, dialog->width);
  EXPECT_GT(largerDialog->height, dialog->height);
  EXPECT_LE(largerDialog->width, 1024);
  EXPECT_LE(largerDialog->height, 768);
  Keys({"alt+c"});  // &Cancel
  ASSERT_TRUE(WindowGone("^Lumra - General$"));
  EXPECT_EQ(ExitThroughMenu(larger, fitted.red.left + 20, fitted.red.top + 20), std::optional<int>(0));
}

// Save As from the pop-up menu's keyboard: the desktop's save dialog comes up on the first
// type, the name typed gets the default extension, and the file holds the picture on view.
TEST_F(XvfbSmoke, SaveAsFromThePopUpMenuWritesTheImage) {
  Viewer viewer(image);
  ASSERT_TRUE(CameUp(viewer));
  Quadrants shown;
  ASSERT_TRUE(QuadrantsShown(shown));
  OpenPopUpMenu(shown.red.left + 20, shown.red.top + 20);
  Keys({"s"});  // &Save As...
  ASSERT_TRUE(VisibleWindowSize("^Save As$")) << "no save dialog";
  std::this_thread::sleep_for(500ms);
  Xdotool({"type", "--delay", "20", dir.File("saved copy")});
  Keys({"Return"});
  const std::string saved = dir.File("saved copy.bmp");
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(saved); }, 10s)) << "nothing written";
  TBitmap written;
  written.LoadFromFile(saved);  // written whole or not at all: the name appears by a rename
  ASSERT_EQ(written.Width(), 80);
  ASSERT_EQ(written.Height(), 60);
  written.SetPixelFormat(pf24bit);
  const uint8_t* topLeft = written.ScanLine(0);
  const uint8_t* bottomRight = written.ScanLine(59) + 3 * 79;
  EXPECT_EQ(Rgb({topLeft[2], topLeft[1], topLeft[0]}), kRed);
  EXPECT_EQ(Rgb({bottomRight[2], bottomRight[1], bottomRight[0]}), kYellow);
  EXPECT_EQ(ExitThroughMenu(viewer, shown.red.left + 20, shown.red.top + 20), std::optional<int>(0));
}

// ---- Slideshow ----

// A hive value's line set to a new value; the line must be there (every run writes them all).
void SetHiveValue(std::string& hive, const std::string& name, const std::string& value) {
  const size_t at = hive.find("\"" + name + "\"=");
  ASSERT_NE(at, std::string::npos) << name;
  hive.replace(at, hive.find("\r\n", at) - at, "\"" + name + "\"=" + value);
}

// A timed, shuffled, looping show over the folder on view: each slide in the middle of the
// black screen at its own size, with its counter, and a click ends it.
TEST_F(XvfbSmoke, ATimedShuffledLoopingShowRunsOverTheFolder) {
  {  // a first run writes every setting
    Viewer first(image);
    ASSERT_TRUE(CameUp(first));
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(ExitThroughMenu(first, 300, 300), std::optional<int>(0));
  }
  const ScratchDir slides;
  const Rgb colours[] = {{200, 40, 40}, {40, 200, 40}, {40, 40, 200}};
  for (int i = 0; i < 3; ++i) {
    TBitmap slide;
    slide.SetPixelFormat(pf24bit);
    slide.SetSize(200, 150);
    for (int row = 0; row < 150; ++row)
      for (uint8_t* pixel = slide.ScanLine(row); pixel < slide.ScanLine(row) + 600; pixel += 3)
        pixel[0] = colours[i].b, pixel[1] = colours[i].g, pixel[2] = colours[i].r;
    slide.SaveToFile(slides.File("slide" + std::to_string(i + 1) + ".bmp"));
  }
  std::string hive = HiveText();
  for (const char* on : {"ssauto", "sscont", "ssrndplaylist", "ssshowpath"}) SetHiveValue(hive, on, "dword:00000001");
  SetHiveValue(hive, "ssdelay", "dword:00000001");
  SetHiveValue(hive, "LastDir", "\"" + slides.Path().string() + "\"");
  WriteFileBytes(dir.File("registry/HKEY_CURRENT_USER.reg"), {hive.begin(), hive.end()});

  Viewer viewer(image);
  ASSERT_TRUE(CameUp(viewer));
  std::this_thread::sleep_for(1s);
  OpenPopUpMenu(300, 300);
  Keys({"Down", "Return"});  // Slideshow, the menu's first item

  // The slide on screen: one of the three, whole and centred, the counter's white text at the
  // top left, and black elsewhere.
  const auto slideOn = [&](const Screen& screen) -> int {
    if (screen.width != 1024 || screen.height != 768 || screen.At(2, 2) != kBlack ||
        screen.At(1020, 764) != kBlack)
      return -1;
    bool counter = false;
    for (int y = 8; y < 24 && !counter; ++y)
      for (int x = 8; x < 80 && !counter; ++x) counter = screen.At(x, y) == Rgb{255, 255, 255};
    for (int i = 0; i < 3; ++i) {
      const Screen::Region found = screen.Find(colours[i]);
      if (counter && found.Solid() && found.Width() == 200 && found.Height() == 150 && found.left == 412 &&
          found.top == 309)
        return i;
    }
    return -1;
  };
  int first = -1, second = -1;
  ASSERT_TRUE(ScreenShows([&](const Screen& screen) {
    return (first = slideOn(screen)) >= 0;
  }, 15s)) << "no slide on screen";
  ASSERT_TRUE(ScreenShows([&](const Screen& screen) {
    return (second = slideOn(screen)) >= 0 && second != first;
  }, 15s)) << "the show did not move on";

  Xdotool({"mousemove", "512", "384"});
  Xdotool({"click", "1"});
  ASSERT_TRUE(ScreenShows([&](const Screen& screen) {
    return slideOn(screen) < 0 && Quadrants::On(screen).Whole();
  })) << "a click did not bring the main window back";
  EXPECT_EQ(ExitThroughMenu(viewer, 300, 300), std::optional<int>(0));
}

// ---- Scanning ----

// True when the screen shows the bitmap at 100 % with its top left corner at (left, top).
bool ShowsAt(const Screen& screen, const TBitmap& bitmap, int left, int top) {
  const std::vector<uint8_t> rgba = OurRgba(bitmap);
  if (left + bitmap.Width() > screen.width || top + bitmap.Height() > screen.height) return false;
  for (int y = 0; y < bitmap.Height(); ++y)
    for (int x = 0; x < bitmap.Width(); ++x) {
      const uint8_t* pixel = &rgba[(static_cast<size_t>(y) * bitmap.Width() + x) * 4];
      if (!(screen.At(left + x, top + y) == Rgb{pixel[0], pixel[1], pixel[2]})) return false;
    }
  return true;
}

// Scanning enabled and the source chosen in the configuration dialog, a colour page scanned
// from SANE's test device through the pop-up menu, on screen pixel for pixel; Exit asks to
// save it, Save As writes it, and the program shows the file as it showed the scan.
TEST_F(XvfbSmoke, AScanIsOnScreenCountsAsChangedAndSavesThroughSaveAs) {
  if (!SaneTestDevice::Available()) GTEST_SKIP() << "SANE is not usable here (package libsane1 missing, or a leak-checking build)";
  const SaneTestDevice device(std::string(kSaneTestConf) + "mode Color\nresolution 50.0\n");
  std::unique_ptr<TBitmap> expected;
  {
    TScannerKit kit;
    TScanSession session(kit, "test:0");
    expected = session.ScanPage();
  }
  ASSERT_NE(expected, nullptr);
  ASSERT_EQ(expected->Width(), 157);  // 80 x 100 mm at 50 dpi

  const std::string saved = dir.File("scanned.bmp");
  Quadrants at100;
  {
    Viewer viewer(image);
    ASSERT_TRUE(CameUp(viewer));
    ASSERT_TRUE(QuadrantsShown(at100));
    const int x = at100.red.left + 300, y = at100.red.top + 300;
    OpenPopUpMenu(x, y);
    Keys({"c"});  // &Configure Lumra...
    ASSERT_TRUE(VisibleWindowSize("^Lumra - General$")) << "no configuration dialog";
    // Past the colour button, Play animations, Colour management, the checkerboard and Preload
    // images: Enable TWAIN Scanning, Select Source.
    Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space", "Tab", "space"});
    ASSERT_TRUE(VisibleWindowSize("^Select Source$")) << "no source list";
    Keys({"Return", "alt+o"});
    OpenPopUpMenu(x, y);
    Keys({"a"});  // &Aquire...
    ASSERT_TRUE(VisibleWindowSize("^Scan$")) << "no scan options";
    Keys({"Return"});
    ASSERT_TRUE(ScreenShows([&](const Screen& screen) {
      return ShowsAt(screen, *expected, at100.red.left, at100.red.top);
    })) << "the scan is not on screen";

    ChooseExit(x, y);
    ASSERT_TRUE(VisibleWindowSize("^Warning$")) << "Exit did not ask about the scan";
    Keys({"Return"});  // Yes
    ASSERT_TRUE(VisibleWindowSize("^Save As$")) << "no save dialog";
    std::this_thread::sleep_for(500ms);
    Xdotool({"type", "--delay", "20", saved});
    Keys({"Return"});
    EXPECT_EQ(viewer.ExitStatus(10s), std::optional<int>(0));
  }
  TBitmap written;
  written.LoadFromFile(saved);
  EXPECT_EQ(OurRgba(written), OurRgba(*expected));

  Viewer reloaded(saved);
  ASSERT_TRUE(reloaded.Started());
  ASSERT_TRUE(ScreenShows([&](const Screen& screen) {
    return ShowsAt(screen, *expected, at100.red.left, at100.red.top);
  })) << "the saved scan is not on screen";
  // A file opened is no change to ask about.
  EXPECT_EQ(ExitThroughMenu(reloaded, at100.red.left + 300, at100.red.top + 300), std::optional<int>(0));
}

// A language library beside the program changes the texts of its windows: the pop-up menu's
// access keys and the configuration dialog's page are German.
TEST_F(XvfbSmoke, TheGermanLibraryBesideTheProgramChangesTheTexts) {
  const std::filesystem::path folder = dir.Path() / "program";
  std::filesystem::create_directory(folder);
  std::filesystem::copy_file(LUMRA_VIEWER_PATH, folder / "lumra");
  std::filesystem::copy_file(std::filesystem::path(LUMRA_GERMAN_LANGUAGE_DIR) / "langres.dll", folder / "langres.dll");
  Viewer viewer(image, {}, (folder / "lumra").string());
  ASSERT_TRUE(CameUp(viewer));
  Quadrants shown;
  ASSERT_TRUE(QuadrantsShown(shown));
  OpenPopUpMenu(shown.red.left + 20, shown.red.top + 20);
  Keys({"k"});  // Lumra &konfigurieren...
  ASSERT_TRUE(VisibleWindowSize("^Lumra - Allgemein$")) << "no German configuration dialog";
  Keys({"alt+a"});  // &Abbrechen
  ASSERT_TRUE(WindowGone("^Lumra - Allgemein$"));
  OpenPopUpMenu(shown.red.left + 20, shown.red.top + 20);
  Keys({"b"});  // &Beenden
  EXPECT_EQ(viewer.ExitStatus(10s), std::optional<int>(0));
}

// ---- Under a window manager ----

// A window's client area as xdotool reports it.
struct Placement {
  int x = 0, y = 0, width = 0, height = 0;
  friend bool operator==(const Placement&, const Placement&) = default;
};

std::ostream& operator<<(std::ostream& out, const Placement& p) {
  return out << p.width << " x " << p.height << " at " << p.x << ", " << p.y;
}

std::optional<Placement> PlacementOf(const std::string& window) {
  std::string shell;
  if (RunProgram({"xdotool", "getwindowgeometry", "--shell", window}, &shell) != 0) return std::nullopt;
  Placement p;
  if (std::sscanf(shell.c_str(), "WINDOW=%*d X=%d Y=%d WIDTH=%d HEIGHT=%d", &p.x, &p.y, &p.width, &p.height) != 4)
    return std::nullopt;
  return p;
}

// The first window whose title matches, as xdotool names it.
std::string FindWindow(const std::string& title) {
  std::string found;
  if (RunProgram({"xdotool", "search", "--name", title}, &found) != 0) return {};
  return found.substr(0, found.find('\n'));
}

// Waits until the window stands where it should; false when it does not within the limit.
bool SettlesAt(const std::string& window, const std::function<bool(const Placement&)>& wanted, Placement& now) {
  return WaitFor([&] {
    const std::optional<Placement> p = PlacementOf(window);
    if (p) now = *p;
    return p && wanted(*p);
  }, 10s);
}

// "Full Screen", or "Window" during it: the menu's third command, after "Slideshow" and
// "Set as Wallpaper" (by position: "&Window" and "Set as &Wallpaper" share their key).
void ToggleFullScreen(const Placement& window) {
  OpenPopUpMenu(window.x + window.width / 3, window.y + window.height / 2);
  Keys({"Down", "Down", "Down", "Return"});
}

// The title bar lies just above the client area, in the window manager's frame.
void DoubleClickTitleBar(const std::string& window) {
  Xdotool({"mousemove", "--window", window, "200", "0"});
  Xdotool({"mousemove_relative", "--", "0", "-9"});
  std::this_thread::sleep_for(200ms);
  Xdotool({"click", "--repeat", "2", "--delay", "80", "1"});
}

// Openbox takes the window frame off a maximised window, so the frame's position differs in
// and out of full screen; the window must still come back exactly where it was.
TEST_F(XvfbSmoke, FullScreenComesBackToTheSamePlaceUnderAWindowManager) {
  ASSERT_TRUE(HaveProgram("openbox")) << "openbox";  // the fixture starts it
  ASSERT_TRUE(WaitFor([] { return RunProgram({"xdotool", "search", "--classname", "openbox"}) == 0; }, 10s))
      << "openbox did not come up";

  Viewer viewer(image);
  ASSERT_TRUE(viewer.Started());
  std::string window;
  ASSERT_TRUE(WaitFor([&] { return !(window = FindWindow("^Lumra - .*quadrants")).empty(); }, 20s));
  Placement normal, now;
  ASSERT_TRUE(SettlesAt(window, [](const Placement& p) { return p.width == 753 && p.height == 598; }, normal))
      << "the window opened as " << normal;

  for (int trip = 1; trip <= 4; ++trip) {
    SCOPED_TRACE(trip);
    ToggleFullScreen(normal);
    ASSERT_TRUE(SettlesAt(window, [&](const Placement& p) { return p.width > normal.width; }, now)) << now;
    ToggleFullScreen(now);
    EXPECT_TRUE(SettlesAt(window, [&](const Placement& p) { return p == normal; }, now)) << now << ", not " << normal;
  }

  // Maximised by a double click on the title bar, the window stays maximised through full screen.
  DoubleClickTitleBar(window);
  Placement maximised;
  ASSERT_TRUE(SettlesAt(window, [&](const Placement& p) { return p.width > normal.width; }, maximised)) << maximised;
  ToggleFullScreen(maximised);
  ToggleFullScreen(maximised);
  std::this_thread::sleep_for(1s);  // time to go wrong: back to the normal size
  EXPECT_EQ(PlacementOf(window), std::optional<Placement>(maximised));
  // Still maximised, the window goes back to its normal place on the next double click.
  DoubleClickTitleBar(window);
  EXPECT_TRUE(SettlesAt(window, [&](const Placement& p) { return p == normal; }, now)) << now << ", not " << normal;
}

// The about box chosen from the Help menu takes Return for OK at once, with no click in it
// first.
TEST_F(XvfbSmoke, TheAboutBoxFromTheHelpMenuClosesOnReturn) {
  Viewer viewer(image);
  ASSERT_TRUE(CameUp(viewer));
  Quadrants shown;
  ASSERT_TRUE(QuadrantsShown(shown));
  // Help, the last tool button, and About, its menu's last item.
  Xdotool({"mousemove", "--window", FindWindow("^Lumra - .*quadrants"), "212", "18"});
  std::this_thread::sleep_for(200ms);
  Xdotool({"click", "1"});
  std::this_thread::sleep_for(400ms);
  Keys({"Up", "Return"});
  ASSERT_TRUE(VisibleWindowSize("^About\\.\\.\\.$")) << "no about box";
  std::this_thread::sleep_for(500ms);
  Keys({"Return"});
  EXPECT_TRUE(WindowGone("^About\\.\\.\\.$")) << "Return did not close the about box";
  EXPECT_EQ(ExitThroughMenu(viewer, shown.red.left + 20, shown.red.top + 20), std::optional<int>(0));
}

// The playlist editor as a user works it: the default playlist, read when the dialog shows,
// is listed sorted; Delete removes the entry picked with the keyboard; "Add Directory" opens
// the directory picker; closing the dialog writes the list back, sorted, with CR LF.
TEST_F(XvfbSmoke, ThePlaylistEditorWritesItsEditsAndOpensTheDirectoryPicker) {
  std::filesystem::create_directories(dir.File("data/lumra"));
  const std::string playlist = dir.File("data/lumra/playlist.lpl");
  WriteFileBytes(playlist, {'/', 'z', '.', 'j', 'p', 'g', '\n', '/', 'B', '.', 't', 'g', 'a', '\n', '/', 'a', '.', 'b', 'm', 'p'});
  Viewer viewer(image);
  ASSERT_TRUE(CameUp(viewer));
  Quadrants shown;
  ASSERT_TRUE(QuadrantsShown(shown));
  OpenPopUpMenu(shown.red.left + 20, shown.red.top + 20);
  Keys({"c"});  // &Configure Lumra...
  ASSERT_TRUE(VisibleWindowSize("^Lumra - General$"));
  std::this_thread::sleep_for(500ms);  // the keys go to the dialog once it has the focus
  Keys({"Right"});  // the page tabs have the focus
  ASSERT_TRUE(VisibleWindowSize("^Lumra - Slideshow$"));
  std::this_thread::sleep_for(300ms);
  // Past the six check boxes (the delay is greyed) to the list; Space selects its first entry,
  // which Delete removes.
  Keys({"Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "Tab", "space", "Delete"});

  // "Add Directory", the third tool button above the list.
  const std::string dialog = FindWindow("^Lumra - Slideshow$");
  Xdotool({"mousemove", "--window", dialog, "305", "70"});
  std::this_thread::sleep_for(200ms);
  Xdotool({"click", "1"});
  const std::optional<ClientSize> picker = VisibleWindowSize("^Select Directory$");
  ASSERT_TRUE(picker) << "no directory picker";
  EXPECT_EQ(picker->width, 313);
  EXPECT_EQ(picker->height, 313);
  Keys({"Escape"});
  ASSERT_TRUE(WindowGone("^Select Directory$"));
  std::this_thread::sleep_for(500ms);  // the focus back on the dialog

  Keys({"alt+o"});
  const std::vector<uint8_t> expected{'/', 'B', '.', 't', 'g', 'a', '\r', '\n', '/', 'z', '.', 'j', 'p', 'g', '\r', '\n'};
  EXPECT_TRUE(WaitFor([&] { return ReadFileBytes(playlist) == expected; }, 5s)) << "the edited list was not written";
  EXPECT_EQ(ExitThroughMenu(viewer, shown.red.left + 20, shown.red.top + 20), std::optional<int>(0));
}

}  // namespace
}  // namespace lumra::testing
