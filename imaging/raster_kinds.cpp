/*
 * Maps raw TIFF compression tag values to the library's compression kinds. The enum order does not
 * follow the tag numbers (tag 2 gives ckFaxHuffman, tag 3 gives ckFaxGroup3), so each value needs
 * its own case rather than a cast. ckRunLength and ckPhotoCDHuffman are never returned here.
 */
#include "imaging/raster_kinds.h"

namespace lumra {

TCompressionKind CompressionKindFromTiffTag(uint32_t tagValue) {
  switch (tagValue) {
    case 1: return ckNone;
    case 2: return ckFaxHuffman;
    case 3: return ckFaxGroup3;
    case 4: return ckFaxGroup4;
    case 5: return ckLZW;
    case 6: return ckOldJpeg;
    case 7: return ckJpeg;
    case 8: return ckDeflate;
    case 32771: return ckFaxHuffmanWord;
    case 32773: return ckPackBits;
    case 32766: return ckNeXT;
    case 32809: return ckThunderscan;
    case 32895: return ckIT8CTPad;
    case 32896: return ckIT8LineWork;
    case 32897: return ckIT8Monochrome;
    case 32898: return ckIT8BinaryLineArt;
    case 32908: return ckPixarFilm;
    case 32909: return ckPixarLog;
    // A second tag value that also yields ckDeflate, so callers cannot tell it apart from tag 8.
    case 32946: return ckDeflate;
    case 32947: return ckKodakDCS;
    case 34661: return ckJBIG;
    // Zero and every unlisted value, including values above 65535, come back as ckUnknown.
    default: return ckUnknown;
  }
}

}  // namespace lumra
