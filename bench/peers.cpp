/*
 * Collects the Targa decoders of the peer libraries this build was compiled with, each as a name
 * and a decode function; stb_image's output is converted here to blue, green, red rows.
 */
#include "bench/peers.h"

#include <cstdlib>

#if LUMRA_BENCH_HAVE_STB
#include <stb_image.h>
#endif

namespace lumra::bench {

namespace {

#if LUMRA_BENCH_HAVE_STB
bool DecodeWithStb(const std::vector<uint8_t>& file, std::vector<uint8_t>* bgr) {
  int width = 0, height = 0, channels = 0;
  // Asking for 0 channels keeps the file's own count, so channels may be 1 to 4.
  stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 0);
  if (pixels == nullptr) return false;
  // With no bgr, only the decode runs.
  if (bgr != nullptr) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    bgr->resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
      // Pixels stride by channels: with 4, pixel 2 starts at byte 8. Alpha is dropped, and grey
      // fills all three bytes.
      const stbi_uc* rgb = pixels + i * static_cast<size_t>(channels);
      (*bgr)[i * 3] = channels >= 3 ? rgb[2] : rgb[0];
      (*bgr)[i * 3 + 1] = channels >= 3 ? rgb[1] : rgb[0];
      (*bgr)[i * 3 + 2] = rgb[0];
    }
  }
  stbi_image_free(pixels);
  return true;
}
#endif

}  // namespace

std::vector<TPeer> TargaPeers() {
  std::vector<TPeer> peers;
#if LUMRA_BENCH_HAVE_STB
  peers.push_back({"stb_image", DecodeWithStb});
#endif
#if LUMRA_BENCH_HAVE_FREEIMAGE
  peers.push_back({"FreeImage", FreeImageDecoder(FIF_TARGA)});
#endif
  return peers;
}

}  // namespace lumra::bench
