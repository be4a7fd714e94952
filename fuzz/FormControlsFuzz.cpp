// The form controls' message data: one message holds the data of a form of every control kind in
// turn, read big-endian through the store. A short message flags the store and leaves bound values as
// they were; what a control accepted it writes back, and a fresh control reading that writes it again.

#include <memory>
#include <vector>

#include "FuzzHarness.h"
#include "flash/FlashControls.h"
#include "qvStore/qvStore.h"

namespace {

constexpr uint16_t kFormMessageId = 0x0102;
const uint64_t kChoiceIds[3] = {5781797, 5881797, 5981797};

// The kinds of one form, in message order.
std::vector<std::unique_ptr<FlashControl>> MakeForm() {
    std::vector<std::unique_ptr<FlashControl>> form;
    form.push_back(std::make_unique<FlashControlTime>());
    form.push_back(std::make_unique<FlashControlDistance>());
    form.push_back(std::make_unique<FlashControlWeather>());
    form.push_back(std::make_unique<FlashControlCheckBox>());
    form.push_back(std::make_unique<FlashControlLevel>());
    form.push_back(std::make_unique<FlashControlInputText>());
    form.push_back(std::make_unique<FlashControlNumber>());
    form.push_back(std::make_unique<FlashControlInt>(-5, 500, 7));
    form.push_back(std::make_unique<FlashControlVersion>());
    form.push_back(std::make_unique<FlashControlPosition>());
    auto choice = std::make_unique<FlashControlChoice>();
    choice->SetList(0, 2, 1, kChoiceIds);
    form.push_back(std::move(choice));
    return form;
}

struct Bound {
    int32_t word = 0x5A5A5A5A;
    int32_t block[kBoundBlockWords] = {};
};

FuzzBytes Written(std::vector<std::unique_ptr<FlashControl>>& form, Bound& bound) {
    qvStore out;
    out.begin_write(kFormMessageId);
    for (auto& control : form) {
        control->WriteData(out);
    }
    BoundInt(&bound.word).WriteData(out);
    BoundBlock(bound.block).WriteData(out);
    FUZZ_CHECK(out.has_error() == 0, "a form does not write");
    return FuzzBytes(out.data, out.data + out.size);
}

// False when the store flagged the message (short or not a form message).
bool Read(std::vector<std::unique_ptr<FlashControl>>& form, Bound& bound, const uint8_t* data, size_t size) {
    FuzzBytes image(data, data + size);
    image.push_back(0);  // an external image holds one byte less than its capacity
    qvStore in;
    in.set_external_buffer(image.data(), static_cast<int>(image.size()));
    if (in.begin_read_id(kFormMessageId) != 0) {
        return false;
    }
    for (auto& control : form) {
        control->ReadData(in);
    }
    const Bound before = bound;
    BoundInt(&bound.word).ReadData(in);
    if (in.has_error()) {
        FUZZ_CHECK(bound.word == before.word, "a short message changed the bound integer");
    }
    BoundBlock(bound.block).ReadData(in);
    if (in.has_error()) {
        for (int32_t i = 0; i < kBoundBlockWords; ++i) {
            FUZZ_CHECK(bound.block[i] == before.block[i], "a short message changed word %d of the block", i);
        }
    }
    return in.has_error() == 0;
}

}  // namespace

bool FuzzFormControls(const uint8_t* data, size_t size) {
    if (size > INT32_MAX - 2) {
        return false;
    }
    auto form = MakeForm();
    Bound bound;
    if (!Read(form, bound, data, size)) {
        return false;
    }
    const FuzzBytes written = Written(form, bound);
    auto fresh = MakeForm();
    Bound freshBound;
    FUZZ_CHECK(Read(fresh, freshBound, written.data(), written.size()), "a written form does not read");
    FUZZ_CHECK(Written(fresh, freshBound) == written, "a written form reads back otherwise");
    return true;
}

void SeedFormControls(FuzzSeeds& out) {
    auto form = MakeForm();
    Bound bound;
    out.push_back({"defaults.form", Written(form, bound)});
    form[0]->SetValue(61000, false);
    form[7]->SetValue(-5, false);
    static_cast<FlashControlPosition&>(*form[9]).position[0] = 12.5f;
    form[10]->SetValue(2, false);
    bound.word = -1;
    bound.block[15] = 0x01020304;
    out.push_back({"values.form", Written(form, bound)});
}
