// The scanner kit over SANE. SANE's headers are only needed to build this file; the library
// itself is opened with dlopen when a kit starts.
#include "platform/scanner.h"

#include <dlfcn.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#include "platform/scanner_texts.h"

#if __has_include(<sane/sane.h>)
#include <sane/sane.h>
#include <sane/saneopts.h>
// Set only when SANE's headers are found; it picks between the real kit below and the stubs at the
// end of the file.
#define LUMRA_HAVE_SANE 1
#endif

namespace lumra {

namespace {

// Guards libraryName, which each new kit reads and each TSaneLibraryOverride swaps and later
// restores.
std::mutex libraryNameLock;
std::string libraryName = DefaultSaneLibrary;

}  // namespace

// Returns a copy taken under the lock, so a caller never sees the name while an override is
// changing it.
std::string SaneLibraryName() {
  const std::lock_guard<std::mutex> hold(libraryNameLock);
  return libraryName;
}

// Saves the name in force and installs the new one; the destructor puts the saved name back.
// Nested overrides restore correctly only when destroyed in reverse order. A kit that is already
// running keeps the library it loaded, since the name is read only when a kit is constructed.
TSaneLibraryOverride::TSaneLibraryOverride(std::string name) {
  const std::lock_guard<std::mutex> hold(libraryNameLock);
  previous_ = std::exchange(libraryName, std::move(name));
}

TSaneLibraryOverride::~TSaneLibraryOverride() {
  const std::lock_guard<std::mutex> hold(libraryNameLock);
  libraryName = std::move(previous_);
}

#ifdef LUMRA_HAVE_SANE

// Entry points resolved by name from the loaded library. Each is typed with decltype of SANE's own
// prototype, so calls through them are checked like direct calls. Library is the name the library
// was opened under and appears in error texts.
struct TSaneApi {
  std::string Library;
  decltype(&sane_init) init;
  decltype(&sane_exit) exit;
  decltype(&sane_get_devices) get_devices;
  decltype(&sane_open) open;
  decltype(&sane_close) close;
  decltype(&sane_get_option_descriptor) get_option_descriptor;
  decltype(&sane_control_option) control_option;
  decltype(&sane_get_parameters) get_parameters;
  decltype(&sane_start) start;
  decltype(&sane_read) read;
  decltype(&sane_cancel) cancel;
  decltype(&sane_strstatus) strstatus;
};

namespace {

namespace t = scanner_texts;

// Size of the buffer handed to each sane_read call; a call may return fewer bytes.
constexpr size_t kReadChunk = 64 * 1024;
// Resolutions offered when a source takes any value in a range.
constexpr int kCommonResolutions[] = {50, 75, 100, 150, 200, 300, 400, 600, 1200, 2400, 4800};

// A symbol that dlsym cannot find leaves the pointer null, which OpenLibrary checks for
// afterwards.
template <class Function>
void Bind(void* library, const char* symbol, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, symbol));
}

// Each library stays loaded once opened: backends it loads may keep threads of their own.
std::unique_ptr<TSaneApi> OpenLibrary(const std::string& name) {
  // RTLD_NOW resolves every symbol at load time, so a library with unresolvable dependencies fails
  // here rather than on a later call.
  void* library = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return nullptr;
  auto api = std::make_unique<TSaneApi>();
  api->Library = name;
  Bind(library, "sane_init", api->init);
  Bind(library, "sane_exit", api->exit);
  Bind(library, "sane_get_devices", api->get_devices);
  Bind(library, "sane_open", api->open);
  Bind(library, "sane_close", api->close);
  Bind(library, "sane_get_option_descriptor", api->get_option_descriptor);
  Bind(library, "sane_control_option", api->control_option);
  Bind(library, "sane_get_parameters", api->get_parameters);
  Bind(library, "sane_start", api->start);
  Bind(library, "sane_read", api->read);
  Bind(library, "sane_cancel", api->cancel);
  Bind(library, "sane_strstatus", api->strstatus);
  // If any entry point is missing, the library is closed and nullptr is returned, which LoadSane
  // turns into a LoadFailed error.
  const bool complete = api->init && api->exit && api->get_devices && api->open && api->close &&
                        api->get_option_descriptor && api->control_option && api->get_parameters &&
                        api->start && api->read && api->cancel && api->strstatus;
  if (!complete) {
    dlclose(library);
    return nullptr;
  }
  return api;
}

// Loads each library name at most once, under a process-wide lock, and caches its table for the
// rest of the run. operator[] leaves an empty entry after a failed load, so the next kit retries
// it. The returned reference stays valid because cached entries are never removed.
const TSaneApi& LoadSane(const std::string& name) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<TSaneApi>> loaded;
  const std::lock_guard<std::mutex> hold(lock);
  std::unique_ptr<TSaneApi>& api = loaded[name];
  if (!api) api = OpenLibrary(name);
  if (!api) throw ETwainError(Format(t::LoadFailed, {name}));
  return *api;
}

// SANE may hand back null strings; these become empty texts.
std::string Text(SANE_String_Const text) { return text != nullptr ? text : ""; }

// Marked noreturn, so FrameKind may end in this call without returning a value.
[[noreturn]] void RaiseSourceFailed(const TSaneApi& api, SANE_Status status) {
  throw ETwainError(Format(t::SourceFailed, {Text(api.strstatus(status))}));
}

// A format value outside the five known ones is reported as an unsupported-operation failure.
TScanFrameKind FrameKind(const TSaneApi& api, SANE_Frame format) {
  switch (format) {
    case SANE_FRAME_GRAY: return sfGray;
    case SANE_FRAME_RGB: return sfRGB;
    case SANE_FRAME_RED: return sfRed;
    case SANE_FRAME_GREEN: return sfGreen;
    case SANE_FRAME_BLUE: return sfBlue;
  }
  RaiseSourceFailed(api, SANE_STATUS_UNSUPPORTED);
}

bool IsSingleColour(TScanFrameKind kind) { return kind == sfRed || kind == sfGreen || kind == sfBlue; }

// Fixed-point words are converted and rounded (a fixed 299.6 gives 300); integer words pass
// through unchanged.
int WordValue(const SANE_Option_Descriptor& option, SANE_Word word) {
  return option.type == SANE_TYPE_FIXED ? static_cast<int>(std::lround(SANE_UNFIX(word))) : word;
}

// Builds the resolutions a user may pick. A word list is taken whole. For a range, the common
// values inside it are kept and both ends are added; for 75..1200 this gives 75, 100, 150, 200,
// 300, 400, 600 and 1200. The current value is always included when positive; for example, 250
// would be added to that list. Any other constraint type yields only the current value.
std::vector<int> ResolutionList(const SANE_Option_Descriptor& option, int current) {
  std::vector<int> list;
  if (option.constraint_type == SANE_CONSTRAINT_WORD_LIST) {
    const SANE_Word* words = option.constraint.word_list;
    // The first word holds the count; the values follow it at indexes 1 to count.
    for (SANE_Word i = 1; i <= words[0]; ++i) list.push_back(WordValue(option, words[i]));
  } else if (option.constraint_type == SANE_CONSTRAINT_RANGE) {
    const int lowest = WordValue(option, option.constraint.range->min);
    const int highest = WordValue(option, option.constraint.range->max);
    for (int dpi : kCommonResolutions)
      if (dpi >= lowest && dpi <= highest) list.push_back(dpi);
    list.push_back(lowest);
    list.push_back(highest);
  }
  if (current > 0) list.push_back(current);
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

// Booleans accept exactly "yes" or "no". A number must fill the whole text, so a leading space or
// any trailing text fails. Integer options are rounded, so "150.4" sets 150. Returns false and
// leaves word untouched on any rejection.
bool ParseWord(const SANE_Option_Descriptor& option, const std::string& text, SANE_Word& word) {
  if (option.type == SANE_TYPE_BOOL) {
    if (text != "yes" && text != "no") return false;
    word = text == "yes" ? SANE_TRUE : SANE_FALSE;
    return true;
  }
  double value = 0;
  const auto [end, failed] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (failed != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return false;
  // The same bound applies to integer options as well as fixed ones.
  if (std::fabs(value) > 32000.0) return false;  // the fixed-point range
  word = option.type == SANE_TYPE_FIXED ? SANE_FIX(value) : static_cast<SANE_Word>(std::lround(value));
  return true;
}

}  // namespace

// ---- The kit ----

TScannerKit::TScannerKit() : api_(&LoadSane(SaneLibraryName())) {
  // Starts SANE with no authorisation callback. When this fails the constructor throws, so the
  // destructor, and therefore exit, never runs for this kit.
  SANE_Int version = 0;
  if (api_->init(&version, nullptr) != SANE_STATUS_GOOD)
    throw ETwainError(Format(t::StartFailed, {api_->Library}));
}

// Stops SANE for this kit; the loaded library itself stays cached by LoadSane.
TScannerKit::~TScannerKit() { api_->exit(); }

// Passing SANE_FALSE for local-only asks for network devices too. Each name is copied into a
// std::string, so the result does not depend on SANE's list after the call.
std::vector<TImageSource> TScannerKit::Sources() {
  const SANE_Device** devices = nullptr;
  const SANE_Status status = api_->get_devices(&devices, SANE_FALSE);
  if (status != SANE_STATUS_GOOD) RaiseSourceFailed(*api_, status);
  std::vector<TImageSource> sources;
  for (const SANE_Device** device = devices; device != nullptr && *device != nullptr; ++device)
    sources.push_back({Text((*device)->name), Text((*device)->vendor), Text((*device)->model), Text((*device)->type)});
  return sources;
}

// ---- A source ----

TScanSession::TScanSession(TScannerKit& kit, const std::string& source) : api_(kit.Api()) {
  // The handle is stored only once open succeeds; on failure the constructor throws and close is
  // never called.
  SANE_Handle handle = nullptr;
  const SANE_Status status = api_.open(source.c_str(), &handle);
  if (status != SANE_STATUS_GOOD) throw ETwainError(Format(t::OpenFailed, {source, Text(api_.strstatus(status))}));
  handle_ = handle;
}

TScanSession::~TScanSession() { api_.close(handle_); }

// Option 0 is skipped; the scan runs until the descriptor call returns null, giving -1 when
// nothing matches. The name comparison is exact. Every lookup repeats the full walk.
int TScanSession::FindOption(const std::string& name) const {
  for (SANE_Int index = 1;; ++index) {
    const SANE_Option_Descriptor* option = api_.get_option_descriptor(handle_, index);
    if (option == nullptr) return -1;
    if (option->name != nullptr && name == option->name) return index;
  }
}

// A mode is offered only for an active string option with a fixed list of names. Resolution is
// read only when it is a single integer or fixed word. Resolution stays 0 if reading it fails, and
// the list is left empty when the option cannot be set.
TScanChoices TScanSession::Choices() {
  TScanChoices choices;
  const int mode = FindOption(SANE_NAME_SCAN_MODE);
  const SANE_Option_Descriptor* option = mode > 0 ? api_.get_option_descriptor(handle_, mode) : nullptr;
  if (option != nullptr && option->type == SANE_TYPE_STRING && SANE_OPTION_IS_ACTIVE(option->cap) &&
      option->constraint_type == SANE_CONSTRAINT_STRING_LIST && option->size > 0) {
    for (const SANE_String_Const* name = option->constraint.string_list; *name != nullptr; ++name)
      choices.Modes.emplace_back(*name);
    // One byte beyond the option's size, zero-filled, so the text is terminated even when the
    // device fills the whole size.
    std::vector<char> value(static_cast<size_t>(option->size) + 1, '\0');
    if (api_.control_option(handle_, mode, SANE_ACTION_GET_VALUE, value.data(), nullptr) == SANE_STATUS_GOOD)
      choices.Mode = value.data();
  }
  const int resolution = FindOption(SANE_NAME_SCAN_RESOLUTION);
  option = resolution > 0 ? api_.get_option_descriptor(handle_, resolution) : nullptr;
  if (option != nullptr && (option->type == SANE_TYPE_INT || option->type == SANE_TYPE_FIXED) &&
      option->size == sizeof(SANE_Word) && SANE_OPTION_IS_ACTIVE(option->cap)) {
    SANE_Word word = 0;
    if (api_.control_option(handle_, resolution, SANE_ACTION_GET_VALUE, &word, nullptr) == SANE_STATUS_GOOD)
      choices.Resolution = WordValue(*option, word);
    if (SANE_OPTION_IS_SETTABLE(option->cap)) choices.Resolutions = ResolutionList(*option, choices.Resolution);
  }
  return choices;
}

void TScanSession::SetOptions(const TScanOptions& options) {
  // In order: a mode may change which other options are active.
  for (const TScanOption& option : options) {
    // Names the device does not report are skipped without error.
    const int index = FindOption(option.Name);
    if (index > 0) SetOption(index, option.Value);
  }
}

// Inactive or read-only options are passed over. A string longer than the option's size is cut to
// size minus one, keeping the terminator; with a size of 8, "Automatic" becomes "Automat". Numbers
// that do not parse are passed over, as are option types other than string, bool, int and fixed.
// Only a failure reported by the device raises.
void TScanSession::SetOption(int index, const std::string& value) {
  const SANE_Option_Descriptor* option = api_.get_option_descriptor(handle_, index);
  if (option == nullptr || !SANE_OPTION_IS_ACTIVE(option->cap) || !SANE_OPTION_IS_SETTABLE(option->cap)) return;
  SANE_Status status = SANE_STATUS_GOOD;
  SANE_Int info = 0;
  if (option->type == SANE_TYPE_STRING) {
    if (option->size <= 0) return;
    std::vector<char> text(static_cast<size_t>(option->size), '\0');
    std::copy_n(value.begin(), std::min(value.size(), text.size() - 1), text.begin());
    status = api_.control_option(handle_, index, SANE_ACTION_SET_VALUE, text.data(), &info);
  } else if (option->type == SANE_TYPE_BOOL || option->type == SANE_TYPE_INT || option->type == SANE_TYPE_FIXED) {
    SANE_Word word = 0;
    if (option->size != sizeof(SANE_Word) || !ParseWord(*option, value, word)) return;
    status = api_.control_option(handle_, index, SANE_ACTION_SET_VALUE, &word, &info);
  }
  if (status != SANE_STATUS_GOOD) RaiseSourceFailed(api_, status);
}

// Reads one frame after sane_start. The frame's shape comes from the parameters. The data is read
// in chunks until EOF, returning false on cancellation. When the line count is known, data is
// capped at lines times bytes per line, and any further bytes are dropped. When it is unknown, the
// allocation limit caps the data and exceeding it raises TooLarge.
bool TScanSession::ReadFrame(TScanFrame& frame, int frameIndex, int& frameCount,
                             const std::function<void(int)>& progress) {
  SANE_Parameters parameters{};
  SANE_Status status = api_.get_parameters(handle_, &parameters);
  if (status != SANE_STATUS_GOOD) RaiseSourceFailed(api_, status);
  frame.Kind = FrameKind(api_, parameters.format);
  // frameCount is widened so that ScanPage starts two more frames, and so that progress divides
  // over three.
  if (IsSingleColour(frame.Kind)) frameCount = 3;  // red, green and blue, one after the other
  frame.Depth = parameters.depth;
  frame.Width = parameters.pixels_per_line;
  frame.BytesPerLine = parameters.bytes_per_line;
  if (frame.Width <= 0 || frame.BytesPerLine <= 0) RaiseSourceFailed(api_, SANE_STATUS_INVAL);
  // A hand scanner does not know its lines (-1) until the end.
  const uint64_t limit = TBitmap::AllocationLimit();
  // Computed in 64 bits; for example, 3508 lines of 7440 bytes gives 26,099,520 bytes, which is
  // checked against the limit before any memory is reserved.
  const uint64_t expected = parameters.lines > 0 ? uint64_t{static_cast<unsigned>(parameters.lines)} *
                                                       static_cast<unsigned>(frame.BytesPerLine)
                                                 : 0;
  if (expected > limit) throw ETwainError(t::TooLarge);
  frame.Data.reserve(expected);
  std::vector<SANE_Byte> chunk(kReadChunk);
  for (;;) {
    // Cancel takes effect only between reads, because a read already under way runs to completion.
    if (cancelled_) return false;
    SANE_Int length = 0;
    status = api_.read(handle_, chunk.data(), static_cast<SANE_Int>(chunk.size()), &length);
    if (status == SANE_STATUS_EOF) break;
    if (status == SANE_STATUS_CANCELLED) return false;
    if (status != SANE_STATUS_GOOD) RaiseSourceFailed(api_, status);
    // With a known size, room is what is left before expected; once it is zero, further chunks are
    // discarded.
    const size_t room = expected > 0 ? expected - frame.Data.size() : limit - frame.Data.size();
    if (expected == 0 && static_cast<size_t>(length) > room) throw ETwainError(t::TooLarge);
    frame.Data.insert(frame.Data.end(), chunk.begin(), chunk.begin() + std::min<size_t>(length, room));
    // Progress is the share of frames done plus this frame's share. For the second of three
    // frames, half read: (1*100 + 50)/3 = 50.
    if (progress && expected > 0)
      progress(static_cast<int>((frameIndex * 100 + frame.Data.size() * 100 / expected) / frameCount));
  }
  return true;
}

// frameCount starts at 1 and becomes 3 after a first single-colour frame, so the loop starts SANE
// once per frame. The guard cancels on every exit, including exceptions raised by reading or by
// BitmapFromFrames.
std::unique_ptr<TBitmap> TScanSession::ScanPage(const std::function<void(int)>& progress) {
  // Every way out stops the source, which also stops a document feeder after one page.
  struct TStopSource {
    const TSaneApi& api;
    SANE_Handle handle;
    ~TStopSource() { api.cancel(handle); }
  } stop{api_, handle_};
  std::vector<TScanFrame> frames;
  int frameCount = 1;
  while (static_cast<int>(frames.size()) < frameCount) {
    if (cancelled_) return nullptr;
    const SANE_Status status = api_.start(handle_);
    if (status == SANE_STATUS_CANCELLED) return nullptr;
    if (status != SANE_STATUS_GOOD) RaiseSourceFailed(api_, status);
    TScanFrame& frame = frames.emplace_back();
    if (!ReadFrame(frame, static_cast<int>(frames.size()) - 1, frameCount, progress)) return nullptr;
  }
  // 100 is reported once every frame has been read, before the bitmap is built.
  if (progress) progress(100);
  return BitmapFromFrames(frames);
}

#else  // built without SANE's headers: the kit reports the library as not loadable

// Without SANE the constructor always throws, so no kit can exist and the session stubs below
// cannot be reached.
struct TSaneApi {};

TScannerKit::TScannerKit() : api_(nullptr) {
  throw ETwainError(Format(scanner_texts::LoadFailed, {SaneLibraryName()}));
}
TScannerKit::~TScannerKit() = default;
std::vector<TImageSource> TScannerKit::Sources() { return {}; }
TScanSession::TScanSession(TScannerKit& kit, const std::string&) : api_(kit.Api()) {}
TScanSession::~TScanSession() = default;
TScanChoices TScanSession::Choices() { return {}; }
void TScanSession::SetOptions(const TScanOptions&) {}
std::unique_ptr<TBitmap> TScanSession::ScanPage(const std::function<void(int)>&) { return nullptr; }

#endif

}  // namespace lumra
