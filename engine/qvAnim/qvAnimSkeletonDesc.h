#pragma once
// The description side of a skeleton: bones with names, parents and reference posture, as the tools
// read and write them; a bone's run-time id is qvAnimNameId of its name.

#include <cstdint>
#include <vector>

#include "qvMath/qvMathTypes.h"

constexpr int kAnimBoneNameText = 128;  // a bone name: 127 characters and the zero

// The 32-bit id of a bone name: byte (i mod 4) sums the characters i (8-bit wrap), read as a
// little-endian word; 0 for an empty name.
uint32_t qvAnimNameId(const char* name);

struct qvAnimBoneDesc {
    char name[kAnimBoneNameText] = {};
    bool hasRotation = false;
    qvMathQuat rotation;
    bool hasTranslation = false;
    qvVec3 translation;
    bool hasScale = false;
    qvVec3 scale{1.0f, 1.0f, 1.0f};
    int32_t parent = -1;
    int32_t childCount = 0;
};

class qvAnimSkeletonDesc {
public:
    // Appends a bone (its rotation and translation set, scale (1, 1, 1) unset); the new index, or -1
    // when the parent is not an earlier bone. A name longer than 127 characters is cut.
    int AddBone(const char* name, const qvMathQuat& rotation, const qvVec3& translation, int parent);
    int GetBoneCount() const { return static_cast<int>(bones.size()); }
    const qvAnimBoneDesc* GetBones() const { return bones.data(); }
    qvAnimBoneDesc* GetBones() { return bones.data(); }
    const char* GetName(int bone) const;  // "" for a bad index
    int GetParent(int bone) const;        // -1 for a root or a bad index
    uint32_t GetId(int bone) const;       // 0 for a bad index
    void Clear() { bones.clear(); }

private:
    std::vector<qvAnimBoneDesc> bones;
};

// Index of the first bone record whose name equals `name` without regard to case, -1 when absent.
int qvAnimFindNodeByName(const qvAnimBoneDesc* records, int count, const char* name);
