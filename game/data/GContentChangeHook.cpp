/*
 * Points the hook at an empty function, so early calls work.
 */
#include "data/GContentChangeHook.h"

void ContentChangeHookNone() {}

GContentChangeHook g_contentChangeHook = &ContentChangeHookNone;
