// JPEG coding in memory around the IJG library (6b interface): memory source and destinations, a quiet
// error manager that ends a failed request instead of the process, pixel conversions, comments.

#include "qvBitmapComp/qvBitmapComp.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <jerror.h>

#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"
#include "qvSys/qvSysTime.h"

namespace {

// Codes RGBA pictures to JPEG in memory and decodes them back, one request at a time. Each request
// gets a job record on the stack holding libjpeg's state, an error manager and a destination or
// source, which libjpeg reaches through callbacks. Encoding checks the request, resamples into the
// arena or packs the pixels in place, runs the coder, then widens the pixels again. Decoding reads
// the header and comment, then decodes straight into the caller's pixels or into the arena for
// resampling. A fatal libjpeg error jumps back to the setjmp in RunCompress or RunDecompress, and
// the public function destroys the coder afterwards on both outcomes.
class qvBitmapCompLibraryDescriptor : public qvLibrary {
public:
    qvBitmapCompLibraryDescriptor() : qvLibrary("qvBitmapComp", 0, 4, 0, "Apr 26 2006", "18:11:20") {}
    bool Init() override {
        initialised = true;
        return true;
    }
    void Term() override { initialised = false; }
};

constexpr int32_t kJpegMaxDimension = JPEG_MAX_DIMENSION;  // the coder's limit on each side
// The marker's 16-bit length field counts its own two bytes, which leaves 65535 - 2 = 65533 for
// text. libjpeg treats a longer marker as a fatal error, so CheckEncodeRequest refuses it earlier.
constexpr uint32_t kJpegMaxComment = 65533;                // a COM marker's payload
constexpr size_t kArenaAlignment = 8;                      // filter rows hold 64-bit sums
constexpr size_t kDiscardSize = 256;                       // where output past a full buffer goes

double Seconds(uint32_t milliseconds) { return milliseconds * 0.001; }

// ---- quiet error manager: messages are formatted and dropped; a fatal error ends the request ----

struct QuietError {
    // Must stay the first member: libjpeg knows just this part, and the callbacks cast its address
    // back to the whole QuietError. The same holds for pub in the destinations and in the source.
    jpeg_error_mgr pub;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Formats into the job's own buffer, so the text is still there after the longjmp and the public
// functions can log it. A later message overwrites an earlier one.
void QuietOutput(j_common_ptr info) {
    QuietError* error = reinterpret_cast<QuietError*>(info->err);
    (*info->err->format_message)(info, error->message);
}

// libjpeg requires error_exit not to return. The message has to be formatted before the jump, and
// the jump is valid only while the function that called setjmp is still running.
void QuietExit(j_common_ptr info) {
    QuietOutput(info);
    longjmp(reinterpret_cast<QuietError*>(info->err)->jump, 1);
}

// A job holds the coder's records and the quiet error manager they report to, all plain C data.
template <typename Job, typename Request>
void ResetJob(Job& job, Request& request) {
    // Zeroing matters beyond tidiness: it leaves the source with no bytes, so the first read calls
    // SourceFill, and it leaves dropped, full and started clear.
    memset(&job, 0, sizeof job);
    job.request = &request;
    jpeg_std_error(&job.error.pub);
    job.error.pub.output_message = QuietOutput;
    job.error.pub.error_exit = QuietExit;
    // The error manager must be in place before the coder is created, because creation itself can
    // fail and report through it.
    job.info.err = &job.error.pub;
}

// ---- destinations ----

// Writes into the caller's buffer; what does not fit is dropped and marks the request as failed.
// The coder asks for room as soon as a buffer is full, so only bytes actually dropped count.
struct MemoryDestination {
    jpeg_destination_mgr pub;
    uint8_t* buffer;
    size_t size;
    bool full;         // the caller's buffer is full; output goes to the discard buffer
    uint64_t dropped;  // bytes that did not fit
    JOCTET discard[kDiscardSize];
};

// Called by libjpeg from jpeg_start_compress, once the buffer and size have been filled in by
// RunCompress.
void MemoryInit(j_compress_ptr info) {
    MemoryDestination* d = reinterpret_cast<MemoryDestination*>(info->dest);
    d->pub.next_output_byte = d->buffer;
    d->pub.free_in_buffer = d->size;
}

// The first call means the caller's buffer has just been filled, with nothing lost yet; each later
// call means a whole discard buffer was lost. With room for 1000 bytes and 1300 produced, the
// second call adds 256 and MemoryTerm adds the last 44, giving 300 dropped. With exactly 1000
// produced, dropped stays 0 and the request succeeds.
boolean MemoryEmpty(j_compress_ptr info) {
    MemoryDestination* d = reinterpret_cast<MemoryDestination*>(info->dest);
    if (d->full) {
        d->dropped += sizeof d->discard;
    }
    d->full = true;
    d->pub.next_output_byte = d->discard;
    d->pub.free_in_buffer = sizeof d->discard;
    // TRUE tells libjpeg the buffer has room again. FALSE would suspend the coder, and the row
    // loop in RunCompress relies on every call taking its row.
    return TRUE;
}

void MemoryTerm(j_compress_ptr info) {
    MemoryDestination* d = reinterpret_cast<MemoryDestination*>(info->dest);
    // Without the full test, free_in_buffer would describe the caller's buffer rather than the
    // discard buffer.
    if (d->full) {
        d->dropped += sizeof d->discard - d->pub.free_in_buffer;
    }
}

// Counts the bytes through a one-byte scratch buffer.
struct CountDestination {
    jpeg_destination_mgr pub;
    JOCTET scratch;
    uint32_t count;
};

void CountInit(j_compress_ptr info) {
    CountDestination* d = reinterpret_cast<CountDestination*>(info->dest);
    d->count = 0;
    d->pub.next_output_byte = &d->scratch;
    d->pub.free_in_buffer = 1;
}

// With a single byte of room, libjpeg calls this after each byte it writes, so one call stands for
// one byte of output.
boolean CountEmpty(j_compress_ptr info) {
    CountDestination* d = reinterpret_cast<CountDestination*>(info->dest);
    ++d->count;
    d->pub.next_output_byte = &d->scratch;
    d->pub.free_in_buffer = 1;
    return TRUE;
}

// The byte still in the scratch buffer is part of the output too, so the count sizes a buffer exactly.
void CountTerm(j_compress_ptr info) {
    CountDestination* d = reinterpret_cast<CountDestination*>(info->dest);
    d->count += static_cast<uint32_t>(1 - d->pub.free_in_buffer);
}

// ---- source ----

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

// Hands the whole data over once; past its end, an end-of-image marker of its own.
struct MemorySource {
    jpeg_source_mgr pub;
    const uint8_t* data;
    size_t size;
    bool started;
};

// Nothing to prepare: the buffer starts out empty, which makes libjpeg ask SourceFill for the
// data.
void SourceInit(j_decompress_ptr) {}

boolean SourceFill(j_decompress_ptr info) {
    MemorySource* s = reinterpret_cast<MemorySource*>(info->src);
    if (!s->started) {
        s->started = true;
        s->pub.next_input_byte = s->data;
        s->pub.bytes_in_buffer = s->size;
    } else {
        // Running out of data is a warning, not a fatal error, so a picture cut short can still
        // finish decoding. The marker supplied next ends the image and keeps libjpeg from waiting
        // for more input.
        WARNMS(info, JWRN_JPEG_EOF);
        s->pub.next_input_byte = kEndOfImage;
        s->pub.bytes_in_buffer = sizeof kEndOfImage;
    }
    return TRUE;
}

void SourceSkip(j_decompress_ptr info, long count) {
    MemorySource* s = reinterpret_cast<MemorySource*>(info->src);
    if (count <= 0) {
        return;
    }
    // Clamped to what is left: a skip of 500 with 120 bytes remaining consumes 120, and the next
    // read then goes to SourceFill, which supplies the end marker.
    const size_t n = static_cast<size_t>(count) < s->pub.bytes_in_buffer ? static_cast<size_t>(count) : s->pub.bytes_in_buffer;
    s->pub.next_input_byte += n;
    s->pub.bytes_in_buffer -= n;
}

void SourceTerm(j_decompress_ptr) {}

// ---- pixels ----

void RgbaToRgb(uint8_t* p, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        p[3 * i] = p[4 * i];
        p[3 * i + 1] = p[4 * i + 1];
        p[3 * i + 2] = p[4 * i + 2];
    }
}

// Backwards, so that the wider pixels never overwrite narrower ones not yet moved.
void RgbToRgba(uint8_t* p, size_t count) {
    for (size_t i = count; i-- > 0;) {
        // Within a pixel the order also runs from the last byte down. For pixel 1 red moves from
        // byte 3 to byte 4, where green was, so green must already have moved to byte 5.
        p[4 * i + 3] = 255;
        p[4 * i + 2] = p[3 * i + 2];
        p[4 * i + 1] = p[3 * i + 1];
        p[4 * i] = p[3 * i];
    }
}

// ---- encoding ----

struct EncodeJob {
    qvJpegEncodeRequest* request;
    jpeg_compress_struct info;
    QuietError error;
    MemoryDestination memory;
    CountDestination counter;
    const uint8_t* rows;  // RGB rows to code
    int32_t width;
    int32_t height;
    uint32_t started;
};

// Everything between setjmp and a fatal error's longjmp is plain C data, so nothing is skipped
// that would need destroying.
bool RunCompress(EncodeJob* job) {
    qvLibrary& lib = qvBitmapCompGetLibrary();
    qvJpegEncodeRequest& r = *job->request;
    // A fatal error lands here a second time with a nonzero value. The job lives in the caller's
    // frame, so its message and coder state are still usable; locals changed since setjmp must not
    // be read on this path.
    if (setjmp(job->error.jump)) {
        return false;
    }
    // Creation clears the coder's record except for its error manager, so the destination and
    // picture fields have to be set after it.
    jpeg_create_compress(&job->info);
    if (r.countOnly) {
        job->counter.pub.init_destination = CountInit;
        job->counter.pub.empty_output_buffer = CountEmpty;
        job->counter.pub.term_destination = CountTerm;
        job->info.dest = &job->counter.pub;
    } else {
        job->memory.pub.init_destination = MemoryInit;
        job->memory.pub.empty_output_buffer = MemoryEmpty;
        job->memory.pub.term_destination = MemoryTerm;
        job->memory.buffer = r.output;
        job->memory.size = r.output ? r.outputSize : 0;
        job->info.dest = &job->memory.pub;
    }
    job->info.image_width = static_cast<JDIMENSION>(job->width);
    job->info.image_height = static_cast<JDIMENSION>(job->height);
    job->info.input_components = 3;
    job->info.in_color_space = JCS_RGB;
    // The defaults are chosen from in_color_space, which therefore has to be set first, and they
    // would overwrite a quality set earlier.
    jpeg_set_defaults(&job->info);
    jpeg_set_quality(&job->info, r.quality, TRUE);
    uint32_t step = qvSysTickCount();
    jpeg_start_compress(&job->info, TRUE);
    // A marker may be written only between jpeg_start_compress and the first scanline.
    if (r.comment) {
        jpeg_write_marker(&job->info, JPEG_COM, reinterpret_cast<const JOCTET*>(r.comment),
                          static_cast<unsigned>(strlen(r.comment)));
    }
    qvDebugLog(lib, "[JPG] init and comments writing done in %f seconds\n", Seconds(qvSysTickCount() - step));
    step = qvSysTickCount();
    const size_t stride = static_cast<size_t>(job->width) * 3;
    while (job->info.next_scanline < job->info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(job->rows + job->info.next_scanline * stride);
        jpeg_write_scanlines(&job->info, &row, 1);
    }
    jpeg_finish_compress(&job->info);
    qvDebugLog(lib, "[JPG] compression done in %f seconds\n", Seconds(qvSysTickCount() - step));
    return true;
}

// Called before any pixel is converted, so a refused request leaves the picture as it was. The
// output size is checked only when resampling will use it, and a counting request needs no output
// buffer.
bool CheckEncodeRequest(const qvJpegEncodeRequest& r, bool resample) {
    qvLibrary& lib = qvBitmapCompGetLibrary();
    QV_GUARD_RET(lib, r.pixels, false, "qvBitmapCompEncode: no picture");
    QV_GUARD_RET(lib, r.width > 0 && r.height > 0 && r.width <= kJpegMaxDimension && r.height <= kJpegMaxDimension,
                 false, "qvBitmapCompEncode: picture of %dx%d outside 1..kJpegMaxDimension (%d)", r.width, r.height,
                 kJpegMaxDimension);
    QV_GUARD_RET(lib, !resample || (r.outputWidth > 0 && r.outputHeight > 0 && r.outputWidth <= kJpegMaxDimension &&
                                    r.outputHeight <= kJpegMaxDimension),
                 false, "qvBitmapCompEncode: output size %dx%d outside 1..kJpegMaxDimension (%d)", r.outputWidth,
                 r.outputHeight, kJpegMaxDimension);
    QV_GUARD_RET(lib, r.countOnly || r.output, false, "qvBitmapCompEncode: no output buffer");
    QV_GUARD_RET(lib, !r.comment || strlen(r.comment) <= kJpegMaxComment, false,
                 "qvBitmapCompEncode: comment longer than kJpegMaxComment (%u)", kJpegMaxComment);
    return true;
}

}  // namespace

qvLibrary& qvBitmapCompGetLibrary() {
    static qvBitmapCompLibraryDescriptor library;
    return library;
}

void qvBitmapCompArenaReset(qvBitmapCompArena& arena, uint8_t* base, uint32_t size) {
    arena.base = base;
    arena.cursor = base;
    arena.size = base ? size : 0;
    arena.used = 0;
}

void* qvBitmapCompArenaAlloc(qvBitmapCompArena& arena, size_t size) {
    if (!arena.base) {
        return nullptr;
    }
    const uintptr_t at = reinterpret_cast<uintptr_t>(arena.cursor);
    // The outer remainder turns a full step into none: an address 5 past a multiple of 8 gets 3
    // bytes of padding, an aligned one gets 0 rather than 8.
    const size_t pad = (kArenaAlignment - at % kArenaAlignment) % kArenaAlignment;
    // Padding is charged to the arena as well, which keeps used at or below size and the
    // subtraction from wrapping. A refused allocation changes nothing, so a smaller one may still
    // fit.
    if (pad + size > static_cast<size_t>(arena.size - arena.used)) {
        return nullptr;
    }
    uint8_t* block = arena.cursor + pad;
    arena.cursor = block + size;
    arena.used += static_cast<uint32_t>(pad + size);
    return block;
}

bool qvBitmapCompEncode(qvJpegEncodeRequest& r) {
    qvLibrary& lib = qvBitmapCompGetLibrary();
    const uint32_t start = qvSysTickCount();
    // Cleared first so that an early failure reports no output.
    r.outputBytes = 0;
    const bool resample = r.outputWidth != -1 && r.outputWidth != r.width;
    if (!CheckEncodeRequest(r, resample)) {
        return false;
    }
    qvBitmapCompArena arena;
    qvBitmapCompArenaReset(arena, r.arena, r.arenaSize);
    EncodeJob local;
    EncodeJob* job = &local;
    ResetJob(local, r);
    const size_t pixelCount = static_cast<size_t>(r.width) * r.height;

    uint32_t step = qvSysTickCount();
    if (resample) {
        // The resampler reads the RGBA picture itself: the caller's pixels are never touched.
        const size_t bytes = static_cast<size_t>(r.outputWidth) * r.outputHeight * 3;
        uint8_t* buffer = static_cast<uint8_t*>(qvBitmapCompArenaAlloc(arena, bytes));
        if (!buffer) {
            QV_LOG_ERR(lib, "qvBitmapCompEncode: arena of %u bytes too small for a %dx%d picture", r.arenaSize,
                       r.outputWidth, r.outputHeight);
            return false;
        }
        memset(buffer, 0, bytes);
        if (!qvBitmapCompResample(r.pixels, &arena, r.width, r.height, 4, r.outputWidth, r.outputHeight, buffer, 3,
                                  r.method)) {
            return false;
        }
        qvDebugLog(lib, "[JPG] conversion rgba to rgb : NOT NEEDED (resize buffer already removed alpha channel)");
        job->rows = buffer;
        job->width = r.outputWidth;
        job->height = r.outputHeight;
    } else {
        // From here until RgbToRgba runs, the caller's buffer holds packed RGB in its first three
        // quarters, so nothing else may read it as RGBA meanwhile.
        RgbaToRgb(r.pixels, pixelCount);
        qvDebugLog(lib, "[JPG] conversion rgba to rgb in %f seconds\n", Seconds(qvSysTickCount() - step));
        job->rows = r.pixels;
        job->width = r.width;
        job->height = r.height;
    }

    const bool coded = RunCompress(job);
    // Needed after success and failure alike, since it releases libjpeg's own memory. It accepts a
    // coder that failed while being created.
    jpeg_destroy_compress(&job->info);

    step = qvSysTickCount();
    if (!resample) {
        // Done before the result is looked at, so that a failed coding also gives the caller RGBA
        // pixels back.
        RgbToRgba(r.pixels, pixelCount);
        qvDebugLog(lib, "[JPG] rgb to rgba done in %f seconds\n", Seconds(qvSysTickCount() - step));
    } else {
        qvDebugLog(lib, "[JPG] rgb to rgba : NOT NEEDED due to ressample");
    }
    if (!coded) {
        QV_LOG_ERR(lib, "qvBitmapCompEncode: %s", job->error.message);
        return false;
    }
    if (!r.countOnly && job->memory.dropped > 0) {
        r.outputBytes = r.outputSize;
        QV_LOG_ERR(lib, "qvBitmapCompEncode: output buffer of %u bytes too small", r.outputSize);
        return false;
    }
    // When the buffer was filled exactly, free_in_buffer belongs to the discard buffer, so the
    // count has to come from outputSize. Otherwise it is the size less the room left.
    r.outputBytes = r.countOnly ? job->counter.count
                    : job->memory.full ? r.outputSize
                                       : static_cast<uint32_t>(job->memory.size - job->memory.pub.free_in_buffer);
    const uint32_t total = qvSysTickCount() - start;
    qvDebugLog(lib, r.countOnly ? "[JPG] => output size estimation done in %f seconds (%f ms)\n"
                                : "[JPG] => compression done in %f seconds (%f ms)\n",
               Seconds(total), static_cast<double>(total));
    return true;
}

// ---- decoding ----

namespace {

struct DecodeJob {
    qvJpegDecodeRequest* request;
    qvBitmapCompArena* arena;
    jpeg_decompress_struct info;
    QuietError error;
    MemorySource source;
};

void CopyComment(DecodeJob* job) {
    qvJpegDecodeRequest& r = *job->request;
    // Returning on a zero size also keeps commentSize - 1 below from wrapping around.
    if (!r.comment || r.commentSize == 0) {
        return;
    }
    r.comment[0] = '\0';
    for (jpeg_saved_marker_ptr m = job->info.marker_list; m; m = m->next) {
        if (m->marker == JPEG_COM) {
            // Leaves room for the terminator: a 40-byte comment with commentSize 16 is cut to 15
            // bytes. With several COM markers each overwrites the one before, so the last remains;
            // with none the text stays empty.
            const size_t n = m->data_length < r.commentSize - 1 ? m->data_length : r.commentSize - 1;
            memcpy(r.comment, m->data, n);
            r.comment[n] = '\0';
        }
    }
}

// Rows of four-byte pixels are decoded into their first three quarters and widened in place.
void ReadRows(DecodeJob* job, uint8_t* target, int32_t pixelSize) {
    const size_t stride = static_cast<size_t>(job->info.output_width) * pixelSize;
    // libjpeg advances output_scanline by the rows it delivered. SourceFill never suspends, so
    // every pass yields one row and the loop ends.
    while (job->info.output_scanline < job->info.output_height) {
        JSAMPROW row = target + job->info.output_scanline * stride;
        jpeg_read_scanlines(&job->info, &row, 1);
        if (pixelSize == 4) {
            RgbToRgba(row, job->info.output_width);
        }
    }
}

// 0 done, 1 fatal coder error, 2 refused (arena or method; logged).
int RunDecompress(DecodeJob* job) {
    qvLibrary& lib = qvBitmapCompGetLibrary();
    qvJpegDecodeRequest& r = *job->request;
    if (setjmp(job->error.jump)) {
        return 1;
    }
    jpeg_create_decompress(&job->info);
    job->source.pub.init_source = SourceInit;
    job->source.pub.fill_input_buffer = SourceFill;
    job->source.pub.skip_input_data = SourceSkip;
    job->source.pub.resync_to_restart = jpeg_resync_to_restart;
    job->source.pub.term_source = SourceTerm;
    job->source.data = r.data;
    job->source.size = r.size;
    job->info.src = &job->source.pub;
    // Has to be requested before the header is read, because libjpeg otherwise discards comments.
    // The limit 0xFFFF is above any marker's payload, so comments are kept whole.
    jpeg_save_markers(&job->info, JPEG_COM, 0xFFFF);
    uint32_t step = qvSysTickCount();
    jpeg_read_header(&job->info, TRUE);
    CopyComment(job);
    qvDebugLog(lib, "[JPG] comment extracted in %f seconds\n", Seconds(qvSysTickCount() - step));
    if (!r.pixels) {
        return 0;
    }
    step = qvSysTickCount();
    // Set between header and start: reading the header picks a default output colour space that
    // would replace it, and starting fixes the output format.
    job->info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&job->info);
    const int32_t w = static_cast<int32_t>(job->info.output_width);
    const int32_t h = static_cast<int32_t>(job->info.output_height);
    if (w != r.width || h != r.height) {
        // The full-size picture stays in the arena while the resampler may take its accumulator
        // row behind it, so the arena must hold both.
        uint8_t* buffer = static_cast<uint8_t*>(qvBitmapCompArenaAlloc(*job->arena, static_cast<size_t>(w) * h * 3));
        if (!buffer) {
            QV_LOG_ERR(lib, "qvBitmapCompDecode: arena of %u bytes too small for a %dx%d picture", r.arenaSize, w, h);
            return 2;
        }
        ReadRows(job, buffer, 3);
        if (!qvBitmapCompResample(buffer, job->arena, w, h, 3, r.width, r.height, r.pixels, 4, r.method)) {
            return 2;
        }
    } else {
        ReadRows(job, r.pixels, 4);
    }
    jpeg_finish_decompress(&job->info);
    qvDebugLog(lib, "[JPG] pure decompression done in %f seconds\n", Seconds(qvSysTickCount() - step));
    return 0;
}

}  // namespace

bool qvBitmapCompDecode(qvJpegDecodeRequest& r) {
    qvLibrary& lib = qvBitmapCompGetLibrary();
    const uint32_t start = qvSysTickCount();
    QV_GUARD_RET(lib, r.data && r.size > 0, false, "qvBitmapCompDecode: no data");
    QV_GUARD_RET(lib, !r.pixels || (r.width > 0 && r.height > 0), false,
                 "qvBitmapCompDecode: output size %dx%d", r.width, r.height);
    qvBitmapCompArena arena;
    qvBitmapCompArenaReset(arena, r.arena, r.arenaSize);
    DecodeJob local;
    DecodeJob* job = &local;
    ResetJob(local, r);
    job->arena = &arena;
    const int result = RunDecompress(job);
    // Also cleans up after the early returns of RunDecompress, where decoding was never finished:
    // a header-only request, a refusal or a fatal error.
    jpeg_destroy_decompress(&job->info);
    if (result == 1) {
        QV_LOG_ERR(lib, "qvBitmapCompDecode: %s", job->error.message);
    }
    if (result != 0) {
        return false;
    }
    const uint32_t total = qvSysTickCount() - start;
    qvDebugLog(lib, "[JPG] => decompression done in %f seconds (%f ms)\n", Seconds(total), static_cast<double>(total));
    return true;
}

// ---- frame size and memory ----

// Walks the bytes for the first frame header (SOF0, SOF1, SOF2, SOF9, SOF10); Huffman and arithmetic
// tables are stepped over by their length; any other marker of that range ends the search.
bool qvBitmapCompGetFrameSize(const uint8_t* data, uint32_t size, int32_t* width, int32_t* height) {
    if (!data) {
        return false;
    }
    uint32_t i = 0;
    while (i + 1 < size) {
        const uint8_t marker = data[i + 1];
        if (data[i] != 0xFF || marker < 0xC0 || marker > 0xCF) {
            ++i;
            continue;
        }
        if (marker == 0xC4 || marker == 0xCC) {
            if (i + 3 >= size) {
                return false;
            }
            // The length counts its own two bytes but not the marker's. For FF C4 00 1F the step
            // is 2 + 31 = 33 bytes.
            i += 2 + ((data[i + 2] << 8) | data[i + 3]);
            continue;
        }
        const bool frame = marker == 0xC0 || marker == 0xC1 || marker == 0xC2 || marker == 0xC9 || marker == 0xCA;
        // After the marker come two length bytes and one precision byte, then the height at i + 5
        // and the width at i + 7, both high byte first. Byte i + 8 is thus the last one needed. On
        // failure the outputs are left unwritten.
        if (!frame || i + 8 >= size) {
            return false;
        }
        if (height) {
            *height = (data[i + 5] << 8) | data[i + 6];
        }
        if (width) {
            *width = (data[i + 7] << 8) | data[i + 8];
        }
        return true;
    }
    return false;
}

uint64_t qvBitmapCompGetDecodeMemory(const uint8_t* data, uint32_t size, int32_t width, int32_t height) {
    uint64_t w = width > 0 ? static_cast<uint64_t>(width) : 0;
    uint64_t extra = 0;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    if (qvBitmapCompGetFrameSize(data, size, &frameWidth, &frameHeight) && (frameWidth != width || frameHeight != height)) {
        w = static_cast<uint64_t>(frameWidth);
        // Mirrors the two arena allocations of a resampled decode: three bytes per frame pixel,
        // then three 64-bit sums per output column, plus 24 bytes that cover alignment padding. A
        // 1000x500 frame into 200x100 gives 1500000 + 4800 + 24 = 1504824. Change it together with
        // RunDecompress and BoxFilter.
        extra = 3 * (static_cast<uint64_t>(frameWidth) * frameHeight + 8 * static_cast<uint64_t>(width > 0 ? width : 0) + 8);
    }
    return 33 * w + 16 * (w / 2) + 20842 + extra;
}
