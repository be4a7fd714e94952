#pragma once
// The photo album's manager: four thumbnail buffers and one full-size buffer through which the album
// shows pictures. Published as the current collection manager while it exists. The album itself
// (listing, loading and uploading photos) comes with the photo screens.

#include <cstdint>

#include "frame/MngBase.h"
#include "hud/MngPhotoMode.h"

constexpr int32_t kCollectionThumbnails = 4;
constexpr int32_t kCollectionThumbnailWidth = 256;
constexpr int32_t kCollectionThumbnailHeight = 128;
constexpr int32_t kCollectionFormat = 2;  // X8R8G8B8

// Told when the album changes; it has nothing to do yet.
class CollectionListener {
public:
    virtual ~CollectionListener() = default;
    virtual void OnCollectionEvent(int32_t, int32_t, int32_t) {}
};

class MngCollection : public MngBase, public CollectionListener {
public:
    MngCollection();
    ~MngCollection() override;

    const char* GetName() override { return "MngCollection"; }
    // The four thumbnails at 256 x 128, then the full-size buffer at the display size in force (the
    // configured one, not the back buffer's).
    void Init() override;

    // Links the manager to an object that keeps a pointer back to it; the destructor clears it.
    void LinkTo(MngCollection** backPointer) {
        linked = backPointer;
        if (linked) {
            *linked = this;
        }
    }

    PhotoCaptureBuffer thumbnails[kCollectionThumbnails];
    PhotoCaptureBuffer fullSize;

private:
    MngCollection** linked = nullptr;
};

// The published manager, null while none exists.
MngCollection* GetCollectionManager();
