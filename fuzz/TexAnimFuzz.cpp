// Texture animations: the record run is loaded in place from a buffer that ends with the image. A
// refusal leaves the handle empty; a loaded animation points inside the image, and written again by
// the animation writer with its key and data it loads back the same.

#include <cstring>

#include "FuzzHarness.h"
#include "qvRender/qvRender.h"
#include "resimagebuilder/ResImageBuilder.h"

namespace {

bool Inside(const uint8_t* p, uint32_t bytes, const uint8_t* image, uint32_t size) {
    return p >= image && p <= image + size && bytes <= static_cast<uint32_t>(image + size - p);
}

}  // namespace

bool FuzzTexAnim(const uint8_t* data, size_t size) {
    if (size > UINT32_MAX) {
        return false;
    }
    const uint32_t length = static_cast<uint32_t>(size);
    ResImageBuffer buffer(FuzzBytes(data, data + size));
    qvRenderTexAnim animation;
    if (!animation.Load(buffer.Image(), length)) {
        FUZZ_CHECK(!animation.animation && !animation.data && animation.dataSize == 0,
                   "a refused animation keeps its records");
        return false;
    }
    FUZZ_CHECK(Inside(animation.animation, kRenderTexAnimHeaderBody, buffer.Image(), length) &&
                   Inside(animation.data, animation.dataSize, buffer.Image(), length),
               "a loaded animation points outside its image");
    const hashcode key = animation.Key();
    const FuzzBytes body(animation.data, animation.data + animation.dataSize);

    TexAnimWriter writer;
    writer.Header(kRenderTexAnimVersion, key);
    writer.Record(qvRenderTag("DATA"), body);
    writer.End();
    ResImageBuffer again(writer.Bytes());
    qvRenderTexAnim back;
    FUZZ_CHECK(back.Load(again.Image(), static_cast<uint32_t>(writer.Bytes().size())), "a rewritten animation is refused");
    FUZZ_CHECK(back.Key() == key && back.dataSize == body.size() &&
                   (body.empty() || memcmp(back.data, body.data(), body.size()) == 0),
               "a rewritten animation loads back otherwise");
    return true;
}

void SeedTexAnim(FuzzSeeds& out) {
    TexAnimWriter plain;
    plain.Header(kRenderTexAnimVersion, 0x1122334455667788ull);
    plain.Record(qvRenderTag("DATA"), FuzzBytes(24, 0xAB));
    plain.End();
    out.push_back({"plain.anm", plain.Bytes()});

    TexAnimWriter dataFirst;  // records in any order, no end record: the run ends with the image
    dataFirst.Record(qvRenderTag("DATA"), FuzzBytes{1, 2, 3, 4, 5, 6, 7, 8});
    dataFirst.Header(kRenderTexAnimVersion, 42);
    out.push_back({"datafirst.anm", dataFirst.Bytes()});

    TexAnimWriter empty;
    empty.Header(kRenderTexAnimVersion, 7);
    empty.Record(qvRenderTag("DATA"), {});
    empty.End();
    out.push_back({"emptydata.anm", empty.Bytes()});
}
