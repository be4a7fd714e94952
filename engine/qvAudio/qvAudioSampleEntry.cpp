/*
 * Finds the sound file's bytes in an XMB entry image by walking from its root, and writes both
 * outputs only after the last check has passed.
 */
#include "qvAudio/qvAudioSampleEntry.h"

#include "qvXMB/qvXMB.h"

bool qvAudioFindSampleData(void* image, size_t size, const uint8_t** data, uint32_t* bytes) {
    if (!image || size == 0 || !data || !bytes) {
        return false;
    }
    const qvXMBNode root = qvXMBNode::Open(image, size);
    qvXMBNode buffers = root.GetChild("Buffers");
    if (buffers.IsArray()) {
        if (buffers.GetCount() == 0) {
            return false;
        }
        buffers = buffers.GetElement(0);
    }
    const qvXMBNode file = buffers.GetChild("Data");
    const uint32_t code = file.GetValueCode();
    // Signed elements pass too, since they are handed on as raw bytes.
    if (!file.IsArray() || (code != XMB_UINT8 && code != XMB_SINT8) || file.GetCount() == 0 || !file.GetData()) {
        return false;
    }
    *data = static_cast<const uint8_t*>(file.GetData());
    *bytes = file.GetCount();
    return true;
}
