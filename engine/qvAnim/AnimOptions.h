#pragma once
// Animation options files: how animations are exported and filtered (key tolerances, export mode,
// relativizing, scale clamping), for the whole file, per listed animation, and per bone by name
// pattern or by sub-tree. ApplyToBone merges, for one bone, a set's options with every override that
// applies to it. Arrays and names live in the animation allocator; Release gives them back.

#include <cstdint>

#include "qvMemMaster/qvDynArray.h"
#include "xmldoc/XmlDoc.h"

class qvAnimSkeletonDesc;

enum AnimOptionsMask : uint32_t {
    kAnimOptRotFilter = 0x01,
    kAnimOptTransFilter = 0x02,
    kAnimOptScaleFilter = 0x04,
    kAnimOptRelativize = 0x08,
    kAnimOptClampScales = 0x10,
    kAnimOptExport = 0x20,
};

enum AnimExportMode : int32_t { kAnimExportNo = 0, kAnimExportForce = 1, kAnimExportDefault = 2 };
enum AnimRelativizeMode : int32_t { kAnimRelativeNo = 0, kAnimRelativeBindPose = 1, kAnimRelativeFirstFrame = 2 };
enum AnimBoneSelector : int32_t { kAnimSelectByPattern = 0, kAnimSelectSubTree = 1 };

constexpr float kAnimDefaultFilter = 0.0001f;
constexpr int kAnimPatternText = 261;    // a bone pattern or bone name: 260 characters and the zero
constexpr int kAnimEntryNameText = 129;  // an animation entry's name: 128 characters and the zero

struct AnimOptionsRecord {
    int32_t exportMode = kAnimExportDefault;
    float rotFilter = kAnimDefaultFilter;
    float transFilter = kAnimDefaultFilter;
    float scaleFilter = kAnimDefaultFilter;
    int32_t relativize = kAnimRelativeNo;
    uint8_t clampScales = 1;
    uint32_t mask = 0;  // the fields this record sets (AnimOptionsMask)
};

// Copies the fields whose bits are set in the source's mask and sets those bits in the target.
void AnimOptionsMerge(AnimOptionsRecord& target, const AnimOptionsRecord& source);

struct AnimBoneOverride {
    int32_t selector = kAnimSelectByPattern;
    qvDynArray name;  // char, with its zero
    AnimOptionsRecord options;
};

struct AnimOptionsSet {
    AnimOptionsRecord options;
    qvDynArray name;       // char, with its zero; empty for the file's defaults
    qvDynArray overrides;  // AnimBoneOverride
};

struct AnimOptionsFile {
    AnimOptionsSet defaults;
    qvDynArray entries;  // AnimOptionsSet, one per listed animation
};

class AnimOptions {
public:
    static bool Load(const char* path, AnimOptionsFile& result);
    static bool Read(XmlNode* element, AnimOptionsFile& result);
    static bool ReadOptionsAndBones(XmlNode* element, AnimOptionsSet& set);
    static bool ReadOptions(XmlNode* element, AnimOptionsRecord& options);
    static bool ReadBoneOverride(XmlNode* element, AnimBoneOverride& override);
    // Reads the option elements of a file's "Options" element into the record.
    static bool ReadOptionsFile(const char* path, AnimOptionsRecord& options);
    static void ApplyToBone(const qvAnimSkeletonDesc* skeleton, const AnimOptionsSet& set, AnimOptionsRecord& result,
                            const char* boneName);

    static void Release(AnimOptionsFile& file);
    static void ReleaseSet(AnimOptionsSet& set);

    // Typed views of the arrays.
    static const char* GetName(const qvDynArray& name);  // "" when empty
    static AnimBoneOverride* GetOverrides(const AnimOptionsSet& set) { return static_cast<AnimBoneOverride*>(set.overrides.data); }
    static AnimOptionsSet* GetEntries(const AnimOptionsFile& file) { return static_cast<AnimOptionsSet*>(file.entries.data); }
};
