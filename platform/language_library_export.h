/* The interface of a language library ("langres.dll"): the two functions it exports.
   Plain C, so that a translation can be built with any compiler that makes a shared object;
   a library includes this header, so its definitions must match these declarations. */
#ifndef LUMRA_LANGUAGE_LIBRARY_EXPORT_H
#define LUMRA_LANGUAGE_LIBRARY_EXPORT_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The library's file name, kept from the program's first platform. */
#define LUMRA_LANGUAGE_LIBRARY_FILE "langres.dll"

/* Returns the string number of text 0; the library is used only when it is above 0. */
#define LUMRA_LANGRES_START_EXPORT "GetLangResStart"
int32_t GetLangResStart(void);
typedef int32_t (*TGetLangResStart)(void);

/* Returns string number `number` as NUL-terminated UTF-8, or NULL when the library has no
   such string. The text must stay valid while the library is loaded; the program copies it
   at once and uses at most 254 characters of it. */
#define LUMRA_LANGRES_STRING_EXPORT "GetLangResString"
const char* GetLangResString(int32_t number);
typedef const char* (*TGetLangResString)(int32_t number);

#ifdef __cplusplus
}
#endif

#endif
