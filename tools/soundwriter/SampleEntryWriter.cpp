/*
 * Wraps a sound file's bytes, unchanged, in a small XMB tree and serialises it into the caller's
 * vector.
 */
#include "soundwriter/SampleEntryWriter.h"

#include "xmbwriter/XMBWriter.h"

bool SoundWriteSampleEntry(const std::vector<uint8_t>& soundFile, bool buffersAsArray, std::vector<uint8_t>* image,
                           std::string* error) {
    XMBWriter writer;
    const XMBWriter::NodeId root = writer.Root("Sample");
    XMBWriter::NodeId buffer;
    if (buffersAsArray) {
        const XMBWriter::NodeId buffers = writer.Array(root, "Buffers", XMB_OBJECT);
        buffer = writer.Object(buffers, "");
    } else {
        buffer = writer.Object(root, "Buffers");
    }
    // The tree is written only if adding the bytes succeeded. image must not be null, as it is
    // dereferenced here; error may be null.
    const bool written = writer.Bytes(buffer, "Data", soundFile.data(), soundFile.size()) != XMBWriter::kInvalid &&
                         writer.Write(*image, false);
    if (!written && error) {
        *error = writer.Error();
    }
    return written;
}
