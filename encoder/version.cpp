/*
 * Reports the library's version as a fixed C string.
 */
#include "oriel.h"

extern "C" const char *oriel_version(void) { return "1.5.11"; }
