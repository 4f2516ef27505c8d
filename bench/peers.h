// The peer libraries that read Targa files, measured next to ours on the same files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace lumra::bench {

struct TPeer {
  std::string Name;
  // Decodes a whole Targa file; false when the peer refuses it. When bgr is given it receives
  // the pixels as rows of blue, green, red, top row first (for checking, not timed).
  std::function<bool(const std::vector<uint8_t>& file, std::vector<uint8_t>* bgr)> Decode;
};

// The peers this build found (stb_image, FreeImage); empty when none.
std::vector<TPeer> TargaPeers();

// Called once at start and end (FreeImage wants it).
void InitialisePeers();
void ShutDownPeers();

}  // namespace lumra::bench
