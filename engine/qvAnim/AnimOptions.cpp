// AnimOptions: reading options files and merging the options that apply to a bone.

#include "qvAnim/AnimOptions.h"

#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>
#include <strings.h>

#include "qvAnim/qvAnimLibrary.h"
#include "qvAnim/qvAnimSkeletonDesc.h"
#include "qvSys/qvSysLog.h"
#include "qvXMB/CXmlDom.h"

namespace {

// Reads animation options from XML and works out which of them hold for a given bone. Load opens a
// document and hands its root to Read, which fills the file's defaults and then one set per
// animation entry; a set holds its own options and a list of bone overrides. Each options record
// has a mask of the fields that were given, and merging copies only those. ApplyToBone lays a
// set's options and then its matching overrides over a result. Names and lists live in the
// library's allocator, so a filled file has to go through Release.
const char kErrOpen[] = "Cannot xml open '%s'";
const char kErrNoRoot[] = "Anim Options file without <AnimOptions> element !";
const char kErrNoSelector[] = "Need a command for every bone params (<Mask> or <After>) !";
const char kWarnBadBone[] = "Can't read one bone param...";

constexpr int kOptionText = 64;       // an option's value text
constexpr int kTagText = 256;         // an element's tag
constexpr size_t kExportTagLength = 6;  // "Export" is recognised on its first characters
// In order of preference: Read takes the first of these that exists and ignores the others.
const char* const kAnimListNames[] = {"VirtualAnims", "LogicalAnims", "Anims", "Files"};

// Growing and clearing arrays both go through here, so memory returns to the allocator it came
// from.
qvDynArrayAllocator& Allocator() { return qvAnimGetAllocator(); }

// Numbers are read in the "C" locale whatever locale the process runs in.
float ParseNumber(const char* text) {
    // Made once and kept for the life of the process. In a locale with a decimal comma, "0.5"
    // would stop at the point and read as 0.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return static_cast<float>(cLocale ? strtod_l(text, nullptr, cLocale) : atof(text));
}

// Case is ignored and the rest of the text is free, so "no" also accepts "None".
bool StartsWith(const char* text, const char* prefix) { return strncasecmp(text, prefix, strlen(prefix)) == 0; }

// The count includes the terminator, which lets GetName hand out the data as a C string; "Arm" is
// stored with count 4, an empty name with count 1.
bool SetName(qvDynArray& name, const char* text) {
    const int32_t length = static_cast<int32_t>(strlen(text)) + 1;
    if (!qvDynArrayReserve(1, name, length, Allocator())) {
        return false;
    }
    memcpy(name.data, text, static_cast<size_t>(length));
    name.count = length;
    return true;
}

// The element's text; empty when it has none.
void ElementText(XmlNode* element, char* buffer, int size) {
    if (!CXmlDom::GetText(element, buffer, size)) {
        buffer[0] = '\0';
    }
}

// "no" or "none" gives 0, and so does text without a number; "0.25" gives 0.25.
float ParseFilter(const char* text) { return StartsWith(text, "no") ? 0.0f : ParseNumber(text); }

int32_t ParseExport(const char* text) {
    if (StartsWith(text, "no")) {
        return kAnimExportNo;
    }
    if (StartsWith(text, "force")) {
        return kAnimExportForce;
    }
    return kAnimExportDefault;  // "default", "if_not_bindposed" and anything else
}

int32_t ParseRelativize(const char* text) {
    if (StartsWith(text, "first_frame")) {
        return kAnimRelativeFirstFrame;
    }
    if (StartsWith(text, "bind_pose")) {
        return kAnimRelativeBindPose;
    }
    return kAnimRelativeNo;
}

// Whole words only, in any case; other text leaves clamp as it was.
void ParseClamp(const char* text, uint8_t& clamp) {
    if (strcasecmp(text, "true") == 0 || strcasecmp(text, "yes") == 0) {
        clamp = 1;
    } else if (strcasecmp(text, "false") == 0 || strcasecmp(text, "no") == 0) {
        clamp = 0;
    }
}

// Applies one child element when its tag names an option.
void ApplyOption(XmlNode* element, const char* tag, AnimOptionsRecord& options) {
    // Any tag that begins with "Export" counts, whatever follows it.
    const bool isExport = strlen(tag) >= kExportTagLength && strncasecmp(tag, "Export", kExportTagLength) == 0;
    const bool known = strcasecmp(tag, "RotFilter") == 0 || strcasecmp(tag, "TransFilter") == 0 ||
                       strcasecmp(tag, "ScaleFilter") == 0 || strcasecmp(tag, "Relativize") == 0 ||
                       strcasecmp(tag, "Relative") == 0 || strcasecmp(tag, "ClampScales") == 0 || isExport;
    // Elements such as Bones or Name come through here too, and must leave both the fields and the
    // mask alone.
    if (!known) {
        return;
    }
    char text[kOptionText];
    ElementText(element, text, sizeof text);
    if (strcasecmp(tag, "RotFilter") == 0) {
        options.rotFilter = ParseFilter(text);
        options.mask |= kAnimOptRotFilter;
    } else if (strcasecmp(tag, "TransFilter") == 0) {
        options.transFilter = ParseFilter(text);
        options.mask |= kAnimOptTransFilter;
    } else if (strcasecmp(tag, "ScaleFilter") == 0) {
        options.scaleFilter = ParseFilter(text);
        options.mask |= kAnimOptScaleFilter;
    } else if (isExport) {
        options.exportMode = ParseExport(text);
        // The bit is set for "default" as well, so an override can bring a bone back from a
        // set-wide "force".
        options.mask |= kAnimOptExport;
    } else if (strcasecmp(tag, "ClampScales") == 0) {
        ParseClamp(text, options.clampScales);
        options.mask |= kAnimOptClampScales;
    } else {
        // Only Relativize and Relative get this far, since the test above turned other tags away.
        options.relativize = ParseRelativize(text);
        options.mask |= kAnimOptRelativize;
    }
}

// Appends a copy of the override (its name copied); false when out of memory.
bool AppendOverride(AnimOptionsSet& set, const AnimBoneOverride& source) {
    if (!qvDynArrayReserve(sizeof(AnimBoneOverride), set.overrides, set.overrides.count + 1, Allocator())) {
        return false;
    }
    // Constructed in the reserved slot, so that its name is a valid empty array before SetName
    // grows it.
    AnimBoneOverride* copy = new (AnimOptions::GetOverrides(set) + set.overrides.count) AnimBoneOverride();
    copy->selector = source.selector;
    copy->options = source.options;
    if (source.name.count > 0 && !SetName(copy->name, AnimOptions::GetName(source.name))) {
        return false;
    }
    // Counted last, so an override whose name could not be copied never shows up in the list.
    ++set.overrides.count;
    return true;
}

// Copies names and overrides into storage of the target's own. The target must be freshly
// constructed, because overrides are appended to what it holds.
bool CopySet(AnimOptionsSet& target, const AnimOptionsSet& source) {
    target.options = source.options;
    if (!SetName(target.name, AnimOptions::GetName(source.name))) {
        return false;
    }
    for (int i = 0; i < source.overrides.count; ++i) {
        if (!AppendOverride(target, AnimOptions::GetOverrides(source)[i])) {
            return false;
        }
    }
    return true;
}

// The entry is a deep copy, so the caller still owns its set and has to release it.
bool AppendEntry(AnimOptionsFile& file, const AnimOptionsSet& set) {
    if (!qvDynArrayReserve(sizeof(AnimOptionsSet), file.entries, file.entries.count + 1, Allocator())) {
        return false;
    }
    AnimOptionsSet* copy = new (AnimOptions::GetEntries(file) + file.entries.count) AnimOptionsSet();
    ++file.entries.count;  // counted at once so a partial copy is released with the file
    return CopySet(*copy, set);
}

// Reads one animation entry; false when it could not be read.
bool ReadEntry(XmlNode* element, AnimOptionsFile& result) {
    AnimOptionsSet set;
    char name[kAnimEntryNameText];
    // The element's tag is the name unless a Name child replaces it: a Walk element is called
    // "Walk", or "Run" if it holds a Name with the text Run.
    if (!CXmlDom::GetNodeName(element, name, sizeof name)) {
        name[0] = '\0';
    }
    XmlNode* nameElement;
    if (CXmlDom::FindChild(element, "Name", &nameElement)) {
        ElementText(nameElement, name, sizeof name);
    }
    bool ok = SetName(set.name, name) && AnimOptions::ReadOptionsAndBones(element, set) && AppendEntry(result, set);
    // Runs on success and failure alike, as the file holds its own copy by now.
    AnimOptions::ReleaseSet(set);
    return ok;
}

// A pattern is matched against the bone's name alone. A subtree override needs the skeleton, and
// without one it matches nothing.
bool AppliesToBone(const qvAnimSkeletonDesc* skeleton, const AnimBoneOverride& override, const char* boneName) {
    const char* name = AnimOptions::GetName(override.name);
    if (override.selector == kAnimSelectByPattern) {
        return CXmlDom::MatchName(boneName, name, true);
    }
    if (!skeleton) {
        return false;
    }
    const int top = qvAnimFindNodeByName(skeleton->GetBones(), skeleton->GetBoneCount(), name);
    int bone = qvAnimFindNodeByName(skeleton->GetBones(), skeleton->GetBoneCount(), boneName);
    // A name the skeleton doesn't have, on either side, means no match.
    if (top < 0 || bone < 0) {
        return false;
    }
    // A parent chain is never longer than the bone count; a longer one is a broken skeleton.
    for (int steps = 0; bone >= 0 && steps <= skeleton->GetBoneCount(); ++steps) {
        // Tested before stepping to the parent, so the named bone belongs to its own subtree. With
        // Hand under Arm under Spine, "After Arm" covers Arm and Hand but not Spine.
        if (bone == top) {
            return true;
        }
        bone = skeleton->GetParent(bone);
    }
    return false;
}

}  // namespace

// Only fields flagged in the source are copied. If the target has a rotFilter of 0.1 and the
// source gives just an export mode, the filter stays 0.1.
void AnimOptionsMerge(AnimOptionsRecord& target, const AnimOptionsRecord& source) {
    if (source.mask & kAnimOptRotFilter) {
        target.rotFilter = source.rotFilter;
    }
    if (source.mask & kAnimOptTransFilter) {
        target.transFilter = source.transFilter;
    }
    if (source.mask & kAnimOptScaleFilter) {
        target.scaleFilter = source.scaleFilter;
    }
    if (source.mask & kAnimOptRelativize) {
        target.relativize = source.relativize;
    }
    if (source.mask & kAnimOptClampScales) {
        target.clampScales = source.clampScales;
    }
    if (source.mask & kAnimOptExport) {
        target.exportMode = source.exportMode;
    }
    // The union keeps the target's earlier fields flagged, so the result can itself be merged into
    // another record.
    target.mask |= source.mask;
}

const char* AnimOptions::GetName(const qvDynArray& name) { return name.count > 0 ? static_cast<const char*>(name.data) : ""; }

// The result is added to, not cleared first. It stays valid after the document is released,
// because names are copied out of it.
bool AnimOptions::Load(const char* path, AnimOptionsFile& result) {
    XmlDocument* document = nullptr;
    if (!CXmlDom::Load(&document, path)) {
        QV_LOG_ERR(qvAnimGetLibrary(), kErrOpen, path ? path : "");
        return false;
    }
    XmlNode* element;
    bool ok = CXmlDom::GetRequiredNode(document, "AnimOptions", &element);
    if (!ok) {
        QV_LOG_ERR(qvAnimGetLibrary(), "%s", kErrNoRoot);
    } else {
        ok = Read(element, result);
    }
    // Reached with or without the root element, so the document is released on both paths.
    CXmlDom::Release(document);
    return ok;
}

bool AnimOptions::Read(XmlNode* element, AnimOptionsFile& result) {
    if (!ReadOptionsAndBones(element, result.defaults)) {
        return false;
    }
    XmlNode* list = nullptr;
    for (const char* name : kAnimListNames) {
        if (CXmlDom::FindChild(element, name, &list)) {
            break;
        }
        // Drops whatever a failed search left here, so that null below reliably means no list was
        // found.
        list = nullptr;
    }
    // A file with defaults and no animation list is valid.
    if (!list) {
        return true;
    }
    for (XmlNode* entry = XmlNodeFirstChild(list); entry; entry = XmlNodeNextSibling(entry)) {
        if (CXmlDom::IsElementNode(entry)) {
            // An entry that can't be read is passed over, and neither stops the others nor changes
            // the result.
            ReadEntry(entry, result);
        }
    }
    return true;
}

// Fills the set's own options from the direct children, then gathers overrides from every Bones
// child, not just the first. A bone that can't be read costs a warning only; the return value
// speaks for the set's options.
bool AnimOptions::ReadOptionsAndBones(XmlNode* element, AnimOptionsSet& set) {
    const bool ok = ReadOptions(element, set.options);
    for (XmlNode* bones = XmlNodeFirstChild(element); bones; bones = XmlNodeNextSibling(bones)) {
        if (!CXmlDom::IsElementNode(bones) || strcasecmp(XmlNodeGetName(bones), "Bones") != 0) {
            continue;
        }
        for (XmlNode* child = XmlNodeFirstChild(bones); child; child = XmlNodeNextSibling(child)) {
            if (!CXmlDom::IsElementNode(child)) {
                continue;
            }
            AnimBoneOverride override;
            if (!ReadBoneOverride(child, override) || !AppendOverride(set, override)) {
                QV_LOG_WARN(qvAnimGetLibrary(), "%s", kWarnBadBone);
            }
            // AppendOverride copied the name, so this one is freed whether or not the bone was
            // kept.
            qvDynArrayClear(override.name, Allocator());
        }
    }
    return ok;
}

// Looks at direct children only. When an option is repeated, the last one wins.
bool AnimOptions::ReadOptions(XmlNode* element, AnimOptionsRecord& options) {
    for (XmlNode* child = XmlNodeFirstChild(element); child; child = XmlNodeNextSibling(child)) {
        char tag[kTagText];
        if (CXmlDom::IsElementNode(child) && CXmlDom::GetNodeName(child, tag, sizeof tag)) {
            ApplyOption(child, tag, options);
        }
    }
    return true;
}

bool AnimOptions::ReadBoneOverride(XmlNode* element, AnimBoneOverride& override) {
    struct Selector {
        const char* tag;
        int32_t selector;
    };
    // The order is the priority: an element with both Mask and After is selected by its Mask.
    static const Selector kSelectors[] = {
        {"Mask", kAnimSelectByPattern}, {"ID", kAnimSelectByPattern}, {"Name", kAnimSelectByPattern}, {"After", kAnimSelectSubTree}};
    char text[kAnimPatternText];
    const Selector* found = nullptr;
    for (const Selector& s : kSelectors) {
        if (CXmlDom::GetChildText(element, s.tag, text, sizeof text)) {
            found = &s;
            break;
        }
    }
    if (!found) {
        QV_LOG_WARN(qvAnimGetLibrary(), "%s", kErrNoSelector);
        return false;
    }
    override.selector = found->selector;
    if (!SetName(override.name, text)) {
        return false;
    }
    override.options = AnimOptionsRecord{};
    // The selector's own element is visited again here, but its tag names no option, so it is
    // ignored.
    return ReadOptions(element, override.options);
}

// For a document whose root is Options: just the options, with no bones or entries. They are laid
// over the caller's record, and fields the file doesn't name keep their values.
bool AnimOptions::ReadOptionsFile(const char* path, AnimOptionsRecord& options) {
    XmlDocument* document = nullptr;
    if (!CXmlDom::Load(&document, path)) {
        QV_LOG_ERR(qvAnimGetLibrary(), kErrOpen, path ? path : "");
        return false;
    }
    XmlNode* element;
    const bool ok = CXmlDom::GetRequiredNode(document, "Options", &element) && ReadOptions(element, options);
    CXmlDom::Release(document);
    return ok;
}

// Merges into the result without resetting it, so a caller can layer one set over another. A null
// bone name takes the set-wide options only.
void AnimOptions::ApplyToBone(const qvAnimSkeletonDesc* skeleton, const AnimOptionsSet& set, AnimOptionsRecord& result,
                              const char* boneName) {
    AnimOptionsMerge(result, set.options);
    if (!boneName) {
        return;
    }
    // Overrides apply in list order and later ones win: a set-wide rotFilter of 0.1 with matching
    // overrides of 0.2 and then 0.3 ends at 0.3.
    for (int i = 0; i < set.overrides.count; ++i) {
        const AnimBoneOverride& override = GetOverrides(set)[i];
        if (AppliesToBone(skeleton, override, boneName)) {
            AnimOptionsMerge(result, override.options);
        }
    }
}

void AnimOptions::ReleaseSet(AnimOptionsSet& set) {
    for (int i = 0; i < set.overrides.count; ++i) {
        // The names go first, because they can only be reached through the array cleared below.
        qvDynArrayClear(GetOverrides(set)[i].name, Allocator());
    }
    qvDynArrayClear(set.overrides, Allocator());
    qvDynArrayClear(set.name, Allocator());
}

void AnimOptions::Release(AnimOptionsFile& file) {
    ReleaseSet(file.defaults);
    for (int i = 0; i < file.entries.count; ++i) {
        // Each entry's names and overrides have to be freed before the array that holds the
        // entries.
        ReleaseSet(GetEntries(file)[i]);
    }
    qvDynArrayClear(file.entries, Allocator());
    // Options are plain values that clearing the arrays doesn't touch; without this, old defaults
    // would show through if the file were filled again.
    file.defaults.options = AnimOptionsRecord{};
}
