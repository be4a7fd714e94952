/*
 * Owns the render targets that pictures are shown through. The constructor publishes the instance,
 * Init creates the targets, and the destructor withdraws the published pointer, destroys the
 * targets and clears the linked back pointer.
 */
#include "hud/MngCollection.h"

#include "frame/GraphicsOptions.h"

namespace {

MngCollection* g_collection = nullptr;

}  // namespace

MngCollection* GetCollectionManager() { return g_collection; }

MngCollection::MngCollection() { g_collection = this; }

MngCollection::~MngCollection() {
    // A later instance may have replaced this one, and its pointer must then stay.
    if (g_collection == this) {
        g_collection = nullptr;
    }
    MngPhotoMode::DestroyRenderTarget(fullSize);
    for (PhotoCaptureBuffer& thumbnail : thumbnails) {
        MngPhotoMode::DestroyRenderTarget(thumbnail);
    }
    if (linked) {
        *linked = nullptr;
        linked = nullptr;
    }
}

void MngCollection::Init() {
    for (PhotoCaptureBuffer& thumbnail : thumbnails) {
        MngPhotoMode::CreateRenderTarget(thumbnail, kCollectionThumbnailWidth, kCollectionThumbnailHeight,
                                         kCollectionFormat);
    }
    const GraphicsOptions& options = GetGraphicsOptions();
    MngPhotoMode::CreateRenderTarget(fullSize, options.displayWidth, options.displayHeight, kCollectionFormat);
}
