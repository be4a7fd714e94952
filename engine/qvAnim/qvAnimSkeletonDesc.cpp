/*
 * Builds the editable bone list of a skeleton and answers lookups by index or name from it. A bone
 * can only name an already added bone as its parent, so the list stays ordered parent first, and
 * each append also raises the parent's child count. Ids are not stored: they are computed from the
 * name on each request, so they follow a renamed bone.
 */
#include "qvAnim/qvAnimSkeletonDesc.h"

#include <cstdio>
#include <strings.h>

// "abcde" sums 'a' and 'e' into byte 0 (97 + 101 = 198) and gives 0x646362C6. Different names can
// share an id, for example when two characters four places apart are swapped.
uint32_t qvAnimNameId(const char* name) {
    uint8_t bytes[4] = {};
    for (size_t i = 0; name && name[i] != '\0'; ++i) {
        bytes[i % 4] = static_cast<uint8_t>(bytes[i % 4] + static_cast<uint8_t>(name[i]));
    }
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 | static_cast<uint32_t>(bytes[2]) << 16 |
           static_cast<uint32_t>(bytes[3]) << 24;
}

int qvAnimSkeletonDesc::AddBone(const char* name, const qvMathQuat& rotation, const qvVec3& translation, int parent) {
    if (parent < -1 || parent >= GetBoneCount()) {
        return -1;
    }
    qvAnimBoneDesc bone;
    snprintf(bone.name, sizeof bone.name, "%s", name ? name : "");
    bone.hasRotation = true;
    bone.rotation = rotation;
    bone.hasTranslation = true;
    bone.translation = translation;
    bone.parent = parent;
    if (parent >= 0) {
        ++bones[static_cast<size_t>(parent)].childCount;
    }
    bones.push_back(bone);
    return GetBoneCount() - 1;
}

const char* qvAnimSkeletonDesc::GetName(int bone) const {
    return bone >= 0 && bone < GetBoneCount() ? bones[static_cast<size_t>(bone)].name : "";
}

int qvAnimSkeletonDesc::GetParent(int bone) const {
    return bone >= 0 && bone < GetBoneCount() ? bones[static_cast<size_t>(bone)].parent : -1;
}

uint32_t qvAnimSkeletonDesc::GetId(int bone) const {
    return bone >= 0 && bone < GetBoneCount() ? qvAnimNameId(bones[static_cast<size_t>(bone)].name) : 0;
}

int qvAnimFindNodeByName(const qvAnimBoneDesc* records, int count, const char* name) {
    if (!records || !name) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (strcasecmp(records[i].name, name) == 0) {
            return i;
        }
    }
    return -1;
}
