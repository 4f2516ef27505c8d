// Objects that a format's C library makes and frees, owned like any other resource:
// TLibraryHandle<avifDecoder, avifDecoderDestroy> frees the decoder on every path.
#pragma once

#include <memory>

namespace lumra {

template <auto Free>
struct TFreeWith {
  template <class T>
  void operator()(T* object) const {
    Free(object);
  }
};

template <class T, auto Free>
using TLibraryHandle = std::unique_ptr<T, TFreeWith<Free>>;

}  // namespace lumra
