#pragma once
// Paths that must stay inside a folder: names a stored file gives for files beside it, and the folders
// of content packs, which may be links.

// A relative path that stays inside the folder it is put under: not empty, no leading separator, no
// segment "..", no drive or device prefix (no ":"), no byte below 0x20.
bool qvFileIsInnerPath(const char* path);

// Whether a content pack's folder (a qvFile path in the packs folder `packs`) stays inside that folder:
// a real folder, one not made yet, or a link to a folder inside it. What a pack brings never reaches
// the rest of the disk through a link. Logged when it does not.
bool qvFilePackFolderStaysInside(const char* packs, const char* pack);
