# The Debian package: `cpack -G DEB` in the build folder (scripts/package) packs what
# `cmake --install` installs, under /usr; dpkg-shlibdeps computes the run-time dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME lumra)
set(CPACK_PACKAGE_VENDOR Korvaline)
set(CPACK_PACKAGE_CONTACT "Korvaline <lumra@korvaline.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "fast image viewer for old and new raster formats")
set(CPACK_PACKAGE_DESCRIPTION
    "Lumra shows pictures of about twenty raster formats, old and new, through\n"
    "its own reader library: JPEG, PNG, GIF, TIFF, Windows bitmaps and icons,\n"
    "Targa, PCX, SGI, Photoshop, Paint Shop Pro, Autodesk cel/pic, Dr. Halo,\n"
    "portable maps, RLA, Photo-CD and EPS previews. lumra-convert converts them\n"
    "from the command line.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://korvaline.example/lumra/)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
