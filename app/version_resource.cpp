// The program's version resource, read back from the program file by the about box.
#include "platform/version_info.h"

// Puts each name under the same string-table path, so every value below lands in one block; a
// string entry written without this macro would sit outside that block.
#define LUMRA_STRING_VALUE(name, value) LUMRA_VERSION_ENTRY("\\StringFileInfo\\040904E4\\" name, value)

// FileVersion and ProductVersion each appear twice, as top-level entries and as strings, and the
// string ProductVersion ("3.0") already differs from the top-level one, so each place must be
// edited on its own.
LUMRA_VERSION_RESOURCE(kLumraVersionResource) =
    LUMRA_VERSION_MAGIC
    LUMRA_VERSION_ENTRY("\\FileVersion", "3.0.0.0")
    LUMRA_VERSION_ENTRY("\\ProductVersion", "3.0.0.0")
    LUMRA_VERSION_ENTRY("\\VarFileInfo\\Translation", "0409 04E4")
    LUMRA_STRING_VALUE("FileVersion", "3.0.0.0")
    LUMRA_STRING_VALUE("ProductVersion", "3.0")
    LUMRA_STRING_VALUE("FileDescription", "Image viewer for Windows 95")
    LUMRA_STRING_VALUE("Comments", "BMP & JPEG Viewer for Windows 95")
    LUMRA_STRING_VALUE("InternalName", "Lumra")
    LUMRA_STRING_VALUE("ProductName", "Pelto")
    LUMRA_STRING_VALUE("CompanyName", "Korvaline");
