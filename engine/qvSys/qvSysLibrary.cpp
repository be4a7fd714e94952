/*
 * Keeps the text pointers uncopied: the texts must outlive the object.
 */
#include "qvSys/qvSysLibrary.h"

qvLibrary::qvLibrary(const char* name_, int major, int minor, int patch, const char* date, const char* time)
    : name(name_), version{major, minor, patch}, buildDate(date), buildTime(time) {}
