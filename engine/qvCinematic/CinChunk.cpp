/*
 * Steps through a buffer of tagged chunks and gathers the few that a cut-scene file is read from.
 * CinReadFileChunks calls Next until it answers false and stores payload spans that point into the
 * caller's buffer, so the buffer must outlive the result.
 */
#include "qvCinematic/CinChunk.h"

#include "qvCinematic/qvCinematicLibrary.h"
#include "qvSys/qvSysLog.h"

bool CinChunkWalker::Next(CinChunk& chunk) {
    if (offset >= buffer.size) {
        return false;
    }
    if (!buffer.Has(offset, kCinChunkHeaderSize)) {
        QV_CIN_REPORT("chunk header past the end of the file");
        // Moving to the end makes later calls answer false without reporting again.
        offset = buffer.size;
        return false;
    }
    const uint32_t tag = CinReadU32(buffer.data + offset);
    const uint32_t size = CinReadU32(buffer.data + offset + 4);
    // The sum is 64-bit so that an offset near the 32-bit limit cannot wrap and pass the check.
    if (!buffer.Has(uint64_t{offset} + kCinChunkHeaderSize, size)) {
        QV_CIN_REPORT("chunk size past the end of the file");
        offset = buffer.size;
        return false;
    }
    chunk.tag = tag;
    chunk.payload = buffer.Sub(offset + kCinChunkHeaderSize, size);
    offset += kCinChunkHeaderSize + size;
    return true;
}

CinFileChunks CinReadFileChunks(CinSpan buffer, uint32_t identityTag) {
    CinFileChunks file;
    CinChunkWalker walker(buffer);
    CinChunk chunk;
    while (walker.Next(chunk)) {
        if (chunk.tag == identityTag) {
            if (chunk.payload.size < 4) {
                QV_CIN_REPORT("identity chunk too short");
                continue;
            }
            file.hasIdentity = true;
            file.version = CinReadU32(chunk.payload.data);
            file.second = chunk.payload.size >= 8 ? CinReadU32(chunk.payload.data + 4) : 0;
        } else if (chunk.tag == kCinTagData) {
            // A repeated chunk replaces the earlier one, so the last DATA in the file counts.
            file.data = chunk.payload;
            file.hasData = true;
        } else if (chunk.tag == kCinTagRefs) {
            file.refs = chunk.payload;
            file.hasRefs = true;
        }
    }
    return file;
}
