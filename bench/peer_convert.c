/* lumra_peer_convert: the yardstick of lumra-convert's whole path. Decodes one file with a peer
 * library into one image buffer, as a program that keeps the picture does, then writes the
 * same Windows bitmap lumra-convert writes (info header, bottom row first, 24-bit BGR or
 * 8-bit grey with its 256-entry table), a row at a time through a 1 MiB buffer.
 *
 *   lumra_peer_convert LIBRARY INPUT OUTPUT.bmp
 *
 * LIBRARY is libtiff, libpng, stb or freeimage, whichever this program was built with.
 * 16-bit samples keep their high byte (lumra-convert divides them by 257, which is at most 1
 * apart). Exit status 0 on success,
 * 1 when the input cannot be decoded or the output written, 2 on a usage error. */

#include <fcntl.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#ifdef LUMRA_PEER_HAVE_TIFF
#include <tiffio.h>
#endif
#ifdef LUMRA_PEER_HAVE_PNG
#include <png.h>
#endif
#ifdef LUMRA_PEER_HAVE_STB
#include <stb_image.h>
#endif
#ifdef LUMRA_PEER_HAVE_FREEIMAGE
#include <FreeImage.h>
#endif

/* A decoded picture: rows from the top one, `stride` bytes apart (negative for bottom-up
 * stores), 1 (grey) or 3 channels in RGB or BGR order. */
struct Picture {
  uint8_t* top;
  ptrdiff_t stride;
  int width, height, channels, bgr;
  void (*release)(struct Picture*);
  void* owner;
};

static int Fail(const char* what, const char* name) {
  fprintf(stderr, "lumra_peer_convert: %s: %s\n", what, name);
  return 1;
}

static uint8_t* AllocatePixels(struct Picture* picture, int width, int height, int channels) {
  picture->width = width;
  picture->height = height;
  picture->channels = channels;
  picture->stride = (ptrdiff_t)width * channels;
  picture->top = malloc((size_t)picture->stride * (size_t)height);
  picture->owner = picture->top;
  return picture->top;
}

static void FreeOwner(struct Picture* picture) { free(picture->owner); }

/* ---- libtiff: every strip straight into the image buffer ---- */
#ifdef LUMRA_PEER_HAVE_TIFF
static int DecodeTiff(const char* name, struct Picture* picture) {
  TIFF* tiff = TIFFOpen(name, "r");
  if (!tiff) return 0;
  uint32_t width = 0, height = 0;
  uint16_t channels = 0, bits = 0, compression = 0;
  TIFFGetField(tiff, TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tiff, TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_SAMPLESPERPIXEL, &channels);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff, TIFFTAG_COMPRESSION, &compression);
  if (compression == COMPRESSION_JPEG) TIFFSetField(tiff, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
  int ok = bits == 8 && (channels == 1 || channels == 3) && !TIFFIsTiled(tiff);
  uint8_t* pixels = ok ? AllocatePixels(picture, (int)width, (int)height, channels) : NULL;
  ok = ok && pixels;
  const tmsize_t stripBytes = TIFFStripSize(tiff);
  const tmsize_t imageBytes = (tmsize_t)picture->stride * height;
  for (tstrip_t strip = 0; ok && strip < TIFFNumberOfStrips(tiff); ++strip) {
    const tmsize_t offset = (tmsize_t)strip * stripBytes;
    const tmsize_t left = imageBytes - offset;
    ok = TIFFReadEncodedStrip(tiff, strip, pixels + offset, left < stripBytes ? left : stripBytes) >= 0;
  }
  TIFFClose(tiff);
  picture->release = FreeOwner;
  return ok;
}
#endif

/* ---- libpng: BGR order and 8-bit samples asked of libpng itself ---- */
#ifdef LUMRA_PEER_HAVE_PNG
static int DecodePng(const char* name, struct Picture* picture) {
  FILE* file = fopen(name, "rb");
  if (!file) return 0;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
  png_infop info = png ? png_create_info_struct(png) : NULL;
  /* Set between setjmp and a longjmp that may come back to it. */
  png_bytep* volatile rows = NULL;
  volatile int ok = 0;
  picture->owner = NULL;
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_read_info(png, info);
    const int type = png_get_color_type(png, info);
    if (type == PNG_COLOR_TYPE_RGB || type == PNG_COLOR_TYPE_GRAY) {
      png_set_strip_16(png);
      png_set_bgr(png);
      png_read_update_info(png, info);
      const int width = (int)png_get_image_width(png, info), height = (int)png_get_image_height(png, info);
      uint8_t* pixels = AllocatePixels(picture, width, height, type == PNG_COLOR_TYPE_RGB ? 3 : 1);
      rows = malloc(sizeof *rows * (size_t)height);
      if (pixels && rows) {
        for (int y = 0; y < height; ++y) rows[y] = pixels + (size_t)y * (size_t)picture->stride;
        png_read_image(png, rows);
        picture->bgr = 1;
        ok = 1;
      }
    }
  }
  free(rows);
  png_destroy_read_struct(&png, &info, NULL);
  fclose(file);
  picture->release = FreeOwner;
  return ok;
}
#endif

/* ---- stb_image: its own buffer, the file's channels ---- */
#ifdef LUMRA_PEER_HAVE_STB
static void FreeStb(struct Picture* picture) { stbi_image_free(picture->owner); }

static int DecodeStb(const char* name, struct Picture* picture) {
  int width = 0, height = 0, channels = 0;
  uint8_t* pixels = stbi_load(name, &width, &height, &channels, 0);
  if (!pixels || (channels != 1 && channels != 3)) {
    stbi_image_free(pixels);
    return 0;
  }
  *picture = (struct Picture){pixels, (ptrdiff_t)width * channels, width, height, channels, 0, FreeStb, pixels};
  return 1;
}
#endif

/* ---- FreeImage: its bitmap is bottom-up BGR already ---- */
#ifdef LUMRA_PEER_HAVE_FREEIMAGE
static void FreeFreeImage(struct Picture* picture) { FreeImage_Unload(picture->owner); }

static int DecodeFreeImage(const char* name, struct Picture* picture) {
  const FREE_IMAGE_FORMAT format = FreeImage_GetFileType(name, 0);
  FIBITMAP* bitmap = format == FIF_UNKNOWN ? NULL : FreeImage_Load(format, name, 0);
  if (!bitmap) return 0;
  const unsigned bits = FreeImage_GetBPP(bitmap);
  if (FreeImage_GetImageType(bitmap) != FIT_BITMAP || (bits != 24 && bits != 8)) {
    FreeImage_Unload(bitmap);
    return 0;
  }
  const int height = (int)FreeImage_GetHeight(bitmap);
  *picture = (struct Picture){FreeImage_GetScanLine(bitmap, height - 1), -(ptrdiff_t)FreeImage_GetPitch(bitmap),
                              (int)FreeImage_GetWidth(bitmap), height, (int)bits / 8, 1, FreeFreeImage, bitmap};
  return 1;
}
#endif

/* ---- The Windows bitmap, as lumra-convert lays it out ---- */

enum { kFileHeaderBytes = 14, kInfoHeaderBytes = 40, kOutputBlock = 1 << 20 };

struct Output {
  int fd;
  uint8_t* block;
  size_t used;
  int failed;
};

static void Flush(struct Output* out) {
  size_t done = 0;
  while (!out->failed && done < out->used) {
    const ssize_t put = write(out->fd, out->block + done, out->used - done);
    if (put <= 0) out->failed = 1;
    else done += (size_t)put;
  }
  out->used = 0;
}

/* Room for `bytes` more bytes in the block. */
static uint8_t* Reserve(struct Output* out, size_t bytes) {
  if (out->used + bytes > kOutputBlock) Flush(out);
  uint8_t* at = out->block + out->used;
  out->used += bytes;
  return at;
}

static uint8_t* PutU16(uint8_t* at, uint32_t value) {
  at[0] = (uint8_t)value;
  at[1] = (uint8_t)(value >> 8);
  return at + 2;
}

static uint8_t* PutU32(uint8_t* at, uint32_t value) { return PutU16(PutU16(at, value & 0xFFFF), value >> 16); }

static void PutHeaders(struct Output* out, const struct Picture* picture, size_t rowBytes) {
  const uint32_t colours = picture->channels == 1 ? 256 : 0;
  const uint32_t offset = kFileHeaderBytes + kInfoHeaderBytes + 4 * colours;
  const uint32_t imageBytes = (uint32_t)(rowBytes * (size_t)picture->height);
  uint8_t* at = Reserve(out, offset);
  *at++ = 'B';
  *at++ = 'M';
  at = PutU32(at, offset + imageBytes);
  at = PutU32(at, 0);
  at = PutU32(at, offset);
  at = PutU32(at, kInfoHeaderBytes);
  at = PutU32(at, (uint32_t)picture->width);
  at = PutU32(at, (uint32_t)picture->height);
  at = PutU16(at, 1);
  at = PutU16(at, 8u * (uint32_t)picture->channels);
  at = PutU32(at, 0);
  at = PutU32(at, imageBytes);
  memset(at, 0, 16);
  at = PutU32(at + 8, colours);
  at = PutU32(at, 0);
  for (uint32_t i = 0; i < colours; ++i, at += 4) at[0] = at[1] = at[2] = (uint8_t)i, at[3] = 0;
}

static void PutRow(uint8_t* target, const uint8_t* row, const struct Picture* picture, size_t rowBytes) {
  const size_t pixelBytes = (size_t)picture->width * (size_t)picture->channels;
  if (picture->channels == 1 || picture->bgr) {
    memcpy(target, row, pixelBytes);
  } else {
    for (int x = 0; x < picture->width; ++x, row += 3, target += 3) {
      target[0] = row[2];
      target[1] = row[1];
      target[2] = row[0];
    }
    target -= pixelBytes;
  }
  memset(target + pixelBytes, 0, rowBytes - pixelBytes);
}

static int WriteBmp(const struct Picture* picture, const char* name) {
  const size_t rowBytes = ((size_t)picture->width * (size_t)picture->channels + 3) / 4 * 4;
  struct Output out = {open(name, O_WRONLY | O_CREAT | O_TRUNC, 0666), malloc(kOutputBlock), 0, 0};
  if (out.fd < 0 || !out.block || rowBytes > kOutputBlock) out.failed = 1;
  if (!out.failed) PutHeaders(&out, picture, rowBytes);
  for (int y = picture->height - 1; y >= 0 && !out.failed; --y) {
    PutRow(Reserve(&out, rowBytes), picture->top + y * picture->stride, picture, rowBytes);
  }
  Flush(&out);
  free(out.block);
  if (out.fd >= 0 && close(out.fd) != 0) out.failed = 1;
  return !out.failed;
}

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: lumra_peer_convert LIBRARY INPUT OUTPUT.bmp\n");
    return 2;
  }
  struct Picture picture = {0};
  int (*decode)(const char*, struct Picture*) = NULL;
#ifdef LUMRA_PEER_HAVE_TIFF
  if (strcmp(argv[1], "libtiff") == 0) decode = DecodeTiff;
#endif
#ifdef LUMRA_PEER_HAVE_PNG
  if (strcmp(argv[1], "libpng") == 0) decode = DecodePng;
#endif
#ifdef LUMRA_PEER_HAVE_STB
  if (strcmp(argv[1], "stb") == 0) decode = DecodeStb;
#endif
#ifdef LUMRA_PEER_HAVE_FREEIMAGE
  if (strcmp(argv[1], "freeimage") == 0) decode = DecodeFreeImage;
#endif
  if (!decode) return Fail("library not built in", argv[1]), 2;
  if (!decode(argv[2], &picture)) {
    if (picture.release) picture.release(&picture);
    return Fail("cannot decode", argv[2]);
  }
  const int written = WriteBmp(&picture, argv[3]);
  picture.release(&picture);
  return written ? 0 : Fail("cannot write", argv[3]);
}
