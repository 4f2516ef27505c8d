#include "bench/peers.h"

#include <cstdlib>
#include <cstring>

#if LUMRA_BENCH_HAVE_STB
#include <stb_image.h>
#endif
#if LUMRA_BENCH_HAVE_FREEIMAGE
#include <FreeImage.h>
#endif

namespace lumra::bench {

namespace {

#if LUMRA_BENCH_HAVE_STB
bool DecodeWithStb(const std::vector<uint8_t>& file, std::vector<uint8_t>* bgr) {
  int width = 0, height = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, &channels, 0);
  if (pixels == nullptr) return false;
  if (bgr != nullptr) {
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    bgr->resize(count * 3);
    for (size_t i = 0; i < count; ++i) {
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

#if LUMRA_BENCH_HAVE_FREEIMAGE
void CopyFreeImagePixels(FIBITMAP* dib, std::vector<uint8_t>& bgr) {
  FIBITMAP* rgb = FreeImage_ConvertTo24Bits(dib);
  const unsigned width = FreeImage_GetWidth(rgb);
  const unsigned height = FreeImage_GetHeight(rgb);
  bgr.resize(size_t{width} * height * 3);
  for (unsigned row = 0; row < height; ++row) {
    // FreeImage keeps the bottom row first.
    std::memcpy(bgr.data() + size_t{row} * width * 3, FreeImage_GetScanLine(rgb, static_cast<int>(height - 1 - row)),
                size_t{width} * 3);
  }
  FreeImage_Unload(rgb);
}

bool DecodeWithFreeImage(const std::vector<uint8_t>& file, std::vector<uint8_t>* bgr) {
  FIMEMORY* memory = FreeImage_OpenMemory(const_cast<BYTE*>(file.data()), static_cast<DWORD>(file.size()));
  FIBITMAP* dib = FreeImage_LoadFromMemory(FIF_TARGA, memory, 0);
  FreeImage_CloseMemory(memory);
  if (dib == nullptr) return false;
  if (bgr != nullptr) CopyFreeImagePixels(dib, *bgr);
  FreeImage_Unload(dib);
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
  peers.push_back({"FreeImage", DecodeWithFreeImage});
#endif
  return peers;
}

void InitialisePeers() {
#if LUMRA_BENCH_HAVE_FREEIMAGE
  FreeImage_Initialise(FALSE);
#endif
}

void ShutDownPeers() {
#if LUMRA_BENCH_HAVE_FREEIMAGE
  FreeImage_DeInitialise();
#endif
}

}  // namespace lumra::bench
