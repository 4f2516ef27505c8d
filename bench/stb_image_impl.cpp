// The one translation unit that compiles stb_image (third-party code, built without our
// warning flags).
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
