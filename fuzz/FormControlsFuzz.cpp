// The form controls' message data: one message holds the data of a form of every control kind in
// turn, read big-endian through the store (the choices over the database's texts find none here). A
// short message flags the store and leaves bound values as they were; what a control accepted it
// writes back, and a fresh control reading that writes it again.

#include <memory>
#include <vector>

#include "FuzzHarness.h"
#include "data/GServiceDatabase.h"
#include "flash/FlashControls.h"
#include "qvStore/qvStore.h"

namespace {

constexpr uint16_t kFormMessageId = 0x0102;
const uint64_t kChoiceIds[3] = {5781797, 5881797, 5981797};

// The kinds of one form, in message order: the first kinds, the bound values, then the kinds added
// since (so the stored inputs keep their meaning): a table choice, a garage car and a vehicle group
// with its six choices.
struct Form {
    std::vector<std::unique_ptr<FlashControl>> first;
    std::vector<std::unique_ptr<FlashControl>> later;
    std::unique_ptr<FlashControlVehicleGroup> vehicles = std::make_unique<FlashControlVehicleGroup>();
    FlashForm vehicleForm;
};

Form MakeForm() {
    Form form;
    form.first.push_back(std::make_unique<FlashControlTime>());
    form.first.push_back(std::make_unique<FlashControlDistance>());
    form.first.push_back(std::make_unique<FlashControlWeather>());
    form.first.push_back(std::make_unique<FlashControlCheckBox>());
    form.first.push_back(std::make_unique<FlashControlLevel>());
    form.first.push_back(std::make_unique<FlashControlInputText>());
    form.first.push_back(std::make_unique<FlashControlNumber>());
    form.first.push_back(std::make_unique<FlashControlInt>(-5, 500, 7));
    form.first.push_back(std::make_unique<FlashControlVersion>());
    form.first.push_back(std::make_unique<FlashControlPosition>());
    auto choice = std::make_unique<FlashControlChoice>();
    choice->SetList(0, 2, 1, kChoiceIds);
    form.first.push_back(std::move(choice));
    form.later.push_back(std::make_unique<FlashControlTableChoice>(DB_BRANDS));
    form.later.push_back(std::make_unique<FlashControlGarageCar>());
    form.vehicles->groupId = 40;
    AddToForm(form.vehicleForm, form.vehicles.get());
    return form;
}

struct Bound {
    int32_t word = 0x5A5A5A5A;
    int32_t block[kBoundBlockWords] = {};
};

void WriteLater(Form& form, qvStore& out) {
    for (auto& control : form.later) {
        control->WriteData(out);
    }
    for (FlashControl* c = form.vehicleForm.first; c; c = c->next) {
        c->WriteData(out);
    }
}

void ReadLater(Form& form, qvStore& in) {
    for (auto& control : form.later) {
        control->ReadData(in);
    }
    for (FlashControl* c = form.vehicleForm.first; c; c = c->next) {
        c->ReadData(in);
    }
}

FuzzBytes Written(Form& form, Bound& bound) {
    qvStore out;
    out.begin_write(kFormMessageId);
    for (auto& control : form.first) {
        control->WriteData(out);
    }
    BoundInt(&bound.word).WriteData(out);
    BoundBlock(bound.block).WriteData(out);
    WriteLater(form, out);
    FUZZ_CHECK(out.has_error() == 0, "a form does not write");
    return FuzzBytes(out.data, out.data + out.size);
}

// False when the store flagged the message (short or not a form message).
bool Read(Form& form, Bound& bound, const uint8_t* data, size_t size) {
    FuzzBytes image(data, data + size);
    image.push_back(0);  // an external image holds one byte less than its capacity
    qvStore in;
    in.set_external_buffer(image.data(), static_cast<int>(image.size()));
    if (in.begin_read_id(kFormMessageId) != 0) {
        return false;
    }
    for (auto& control : form.first) {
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
    ReadLater(form, in);
    return in.has_error() == 0;
}

}  // namespace

bool FuzzFormControls(const uint8_t* data, size_t size) {
    if (size > INT32_MAX - 2) {
        return false;
    }
    Form form = MakeForm();
    Bound bound;
    if (!Read(form, bound, data, size)) {
        return false;
    }
    const FuzzBytes written = Written(form, bound);
    Form fresh = MakeForm();
    Bound freshBound;
    FUZZ_CHECK(Read(fresh, freshBound, written.data(), written.size()), "a written form does not read");
    FUZZ_CHECK(Written(fresh, freshBound) == written, "a written form reads back otherwise");
    return true;
}

void SeedFormControls(FuzzSeeds& out) {
    Form form = MakeForm();
    Bound bound;
    out.push_back({"defaults.form", Written(form, bound)});
    form.first[0]->SetValue(61000, false);
    form.first[7]->SetValue(-5, false);
    static_cast<FlashControlPosition&>(*form.first[9]).position[0] = 12.5f;
    form.first[10]->SetValue(2, false);
    bound.word = -1;
    bound.block[15] = 0x01020304;
    form.later[1]->SetValue(3, false);
    form.vehicles->SetValue(0x01020304, false);
    out.push_back({"values.form", Written(form, bound)});
}
