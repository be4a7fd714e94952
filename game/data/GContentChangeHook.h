#pragma once
// Called when the installed content may have changed. Empty at start-up, the file service's content
// refresh once the game has started, null after the file service ends.

using GContentChangeHook = void (*)();

extern GContentChangeHook g_contentChangeHook;

void ContentChangeHookNone();
