// Recording the progress a graphic reports while it loads or saves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/graphic.h"

namespace lumra::testing {

struct ProgressEvent {
  TProgressStage stage;
  int percent;
  bool redraw;
  TRect rect;
  std::string message;
  friend bool operator==(const ProgressEvent&, const ProgressEvent&) = default;
};

// Takes the graphic's progress handler for its own life; the graphic must outlive it.
class ProgressRecorder {
 public:
  explicit ProgressRecorder(TGraphic& graphic) {
    graphic.OnProgress = [this](TObject&, TProgressStage stage, uint8_t percent, bool redraw, const TRect& rect,
                                const std::string& message) {
      events_.push_back({stage, percent, redraw, rect, message});
    };
  }
  ProgressRecorder(const ProgressRecorder&) = delete;
  ProgressRecorder& operator=(const ProgressRecorder&) = delete;

  const std::vector<ProgressEvent>& Events() const { return events_; }

  // Each event in short, "stage percent [redraw] top right message", for tables of expected
  // events.
  std::vector<std::string> Lines() const {
    std::vector<std::string> lines;
    for (const ProgressEvent& e : events_) {
      lines.push_back(std::to_string(e.stage) + " " + std::to_string(e.percent) + (e.redraw ? " redraw " : " ") +
                      std::to_string(e.rect.Top) + " " + std::to_string(e.rect.Right) + " " + e.message);
    }
    return lines;
  }

 private:
  std::vector<ProgressEvent> events_;
};

}  // namespace lumra::testing
