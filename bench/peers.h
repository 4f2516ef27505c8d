// The peer libraries that read Targa files, measured next to ours on the same files.
#pragma once

#include <string>
#include <vector>

#include "bench/bench_harness.h"

namespace lumra::bench {

struct TPeer {
  std::string Name;
  // Decodes a whole Targa file; the pixels it gives are rows of blue, green, red, top row first.
  TDecode Decode;
};

// The peers this build found (stb_image, FreeImage); empty when none.
std::vector<TPeer> TargaPeers();

}  // namespace lumra::bench
