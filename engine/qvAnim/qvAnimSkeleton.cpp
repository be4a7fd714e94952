#include "qvAnim/qvAnimSkeleton.h"

#include <cstring>
#include <strings.h>

#include "qvAnim/qvAnimLibrary.h"
#include "qvSys/qvSysBytes.h"
#include "qvSys/qvSysLog.h"

int qvAnimSkeleton::PeekBoneCount(const uint8_t* image, size_t size) {
    if (!image || size < 2) {
        return 0;
    }
    return qvSysReadLE16(image);
}

bool qvAnimSkeleton::Attach(const uint8_t* image, size_t imageSize) {
    data = nullptr;
    size = 0;
    boneCount = 0;
    QV_GUARD_RET(qvAnimGetLibrary(), image && imageSize >= kAnimSkeletonHeaderSize, false,
                 "qvAnimSkeleton::Attach: image of %zu bytes shorter than kAnimSkeletonHeaderSize=%zu", imageSize,
                 kAnimSkeletonHeaderSize);
    const int count = PeekBoneCount(image, imageSize);
    QV_GUARD_RET(qvAnimGetLibrary(), ImageSize(count) <= imageSize, false,
                 "qvAnimSkeleton::Attach: %d bones need %zu bytes, the image has %zu", count, ImageSize(count), imageSize);
    data = image;
    size = imageSize;
    boneCount = count;
    return true;
}

bool qvAnimSkeleton::GetName(int bone, char (&name)[kAnimNodeNameSize]) const {
    name[0] = '\0';
    if (bone < 0 || bone >= boneCount) {
        return false;
    }
    memcpy(name, data + kAnimSkeletonHeaderSize + kAnimNodeRecordSize * static_cast<size_t>(bone), kAnimNodeNameSize);
    name[kAnimNodeNameSize - 1] = '\0';
    return true;
}

int qvAnimSkeleton::GetParent(int bone) const {
    if (bone < 0 || bone >= boneCount) {
        return -1;
    }
    const uint8_t* record = data + kAnimSkeletonHeaderSize + kAnimNodeRecordSize * static_cast<size_t>(bone);
    return static_cast<int32_t>(qvSysReadLE32(record, kAnimNodeParentOffset));
}

int qvAnimFindNodeByName(const qvAnimSkeleton& skeleton, const char* name) {
    if (!name) {
        return -1;
    }
    for (int i = 0; i < skeleton.GetBoneCount(); ++i) {
        char boneName[kAnimNodeNameSize];
        if (skeleton.GetName(i, boneName) && strcasecmp(boneName, name) == 0) {
            return i;
        }
    }
    return -1;
}
