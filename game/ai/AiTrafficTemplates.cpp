/*
 * Keeps a small rotating set of car models in memory and picks from it the model for each new
 * traffic car. Build fills the table and the zone's rates; Step then moves a template from the
 * loading list to the loaded list, marks one that has been used enough, and retires it once no car
 * refers to it, which frees a slot for the next load. Both lists hold indices into the table,
 * newest first, and must change together with the resources, the marks and the marked count. The
 * rest carries a group leader's loaded set over a store and turns it into loads and unloads.
 */
#include "ai/AiTrafficTemplates.h"

#include <algorithm>
#include <cstdio>

#include "cars/CarResources.h"
#include "data/GServiceDatabase.h"
#include "qvStore/qvStore.h"

namespace {

// A model the zone does not list gets 0, which leaves it unrated and out of the traffic's own
// loading.
float ZoneFrequency(const AiTrafficZone& zone, int32_t databaseId) {
    for (const AiZoneVehicle& v : zone.vehicles) {
        if (v.databaseId == databaseId) {
            return v.frequency;
        }
    }
    return 0.0f;
}

}  // namespace

AiPoliceModelSize AiPoliceModelSheet() {
    AiPoliceModelSize out;
    const GServiceDatabase& db = GetDatabaseService();
    const uint8_t* car = db.IsLoaded() ? db.FindVehicle(kAiPoliceModel) : nullptr;
    GDatabaseCarSheet sheet;
    if (car && db.GetCarSheet(car, sheet)) {
        out.width = 0.001f * static_cast<float>(sheet.width);
        out.speed = 0.001f * static_cast<float>(sheet.topSpeed);
    }
    return out;
}

// Walks the running sum until it passes draw times the total. Weights 1, 0, 3 with draw 0.5 give
// target 2: the sum is 1 after the first, the zero is skipped, and 4 passes it, so index 2 is
// returned. Weights that are not positive take no part.
int32_t AiWeightedIndex(const float* weights, int32_t count, float draw) {
    float total = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        total += weights[i] > 0.0f ? weights[i] : 0.0f;
    }
    if (!(total > 0.0f)) {
        return -1;
    }
    const float target = draw * total;
    float accumulated = 0.0f;
    int32_t last = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (!(weights[i] > 0.0f)) {
            continue;
        }
        accumulated += weights[i];
        last = i;
        if (target < accumulated) {
            return i;
        }
    }
    // Reached when the draw is 1 or rounding leaves the target at the full sum; the last index
    // with a positive weight is then taken.
    return last;
}

int32_t AiTrafficTemplates::ListDatabaseModels(int32_t (&ids)[kAiTemplateCapacity]) {
    const GServiceDatabase& db = GetDatabaseService();
    int32_t n = 0;
    // The scan ends at the first index without a vehicle or when the array is full; vehicles that
    // fail the tests below use no slot.
    for (int32_t i = 0; n < kAiTemplateCapacity; ++i) {
        const uint8_t* car = db.GetVehicle(i);
        if (!car) {
            break;
        }
        GDatabaseCarSheet sheet;
        if (db.IsCarOfBrand(car) && db.IsVehicleEnabled(car) && db.GetCarSheet(car, sheet)) {
            ids[n++] = sheet.vehicleId;
        }
    }
    return n;
}

void AiTrafficTemplates::Build(const int32_t* databaseIds, int32_t n, const AiTrafficZone& zone) {
    // Must come before the table is overwritten: the old entries hold the only pointers through
    // which their resources can be released here.
    UnloadAll();
    count = 0;
    policeCount = 0;
    for (int32_t i = 0; i < n && count < kAiTemplateCapacity; ++i) {
        AiTrafficTemplate& t = table[count++];
        // Clears the failed flag and both use counts too, so a rebuilt table tries every model
        // afresh.
        t = AiTrafficTemplate{};
        t.databaseId = databaseIds[i];
        t.police = databaseIds[i] == kAiPoliceModel;
        policeCount += t.police ? 1 : 0;
    }
    // Set before the weights are applied, because the rotation quota is worked out from it.
    maxLoaded = kAiTemplateMaxLoaded;
    loadedCount = loadingCount = markedCount = 0;
    threshold = -1.0f;
    ApplyZoneWeights(zone);
}

void AiTrafficTemplates::ApplyZoneWeights(const AiTrafficZone& zone) {
    ratedCount = 0;
    maxRate = 0.0f;
    float sum = 0.0f;
    for (int32_t i = 0; i < count; ++i) {
        AiTrafficTemplate& t = table[i];
        if (t.police) {
            continue;
        }
        // A failed template stays at 0 through every zone change, so it cannot count as rated
        // again.
        t.rate = t.failed ? 0.0f : ZoneFrequency(zone, t.databaseId);
        if (t.rate > kAiRatedAbove) {
            sum += t.rate;
            ++ratedCount;
            maxRate = std::max(maxRate, t.rate);
        }
    }
    // The mean covers rated models only: rates 0.2, 0.4 and 0 give 0.3, not 0.2.
    meanRate = ratedCount > 0 ? sum / static_cast<float>(ratedCount) : 0.0f;
    // With 8 rated models and 8 slots all of them fit and nothing rotates; from the ninth on, up
    // to 8 may be marked at once.
    rotationQuota = ratedCount > maxLoaded ? maxLoaded : 0;
}

bool AiTrafficTemplates::IsLoaded(int32_t index) const {
    return index >= 0 && index < count && table[index].resources && table[index].resources->ready;
}

bool AiTrafficTemplates::IsStillLoading(int32_t index) const {
    return index >= 0 && index < count && table[index].resources && table[index].resources->loading;
}

int32_t AiTrafficTemplates::Instances(int32_t index) const {
    return index >= 0 && index < count && table[index].resources ? table[index].resources->referenceCount : 0;
}

int32_t AiTrafficTemplates::LoadedIds(int32_t* out, int32_t capacity) const {
    int32_t n = 0;
    for (int32_t i = 0; i < loadedCount && n < capacity; ++i) {
        out[n++] = table[loaded[i]].databaseId;
    }
    return n;
}

// Closes the gap and keeps the order of the others; an index not in the list changes nothing.
void AiTrafficTemplates::RemoveFrom(int32_t* list, int32_t& n, int32_t index) {
    for (int32_t i = 0; i < n; ++i) {
        if (list[i] == index) {
            std::copy(list + i + 1, list + n, list + i);
            --n;
            return;
        }
    }
}

void AiTrafficTemplates::PushFront(int32_t* list, int32_t& n, int32_t index) {
    if (n >= kAiTemplateCapacity) {
        return;
    }
    // The ranges overlap and move right, so the copy has to run from the back or it would
    // overwrite entries not yet moved. The check above keeps the last write inside the array.
    std::copy_backward(list, list + n, list + n + 1);
    list[0] = index;
    ++n;
}

int32_t AiTrafficTemplates::PickToLoad(float draw) const {
    const int32_t candidates = ratedCount + policeCount - loadedCount;
    if (candidates <= 0) {
        return -1;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (table[i].police && !table[i].resources && !table[i].failed) {
            return i;  // the police model comes first
        }
    }
    // With 10 rated, 1 police and 3 loaded there are 8 candidates, and draw 0.5 gives k = 4, the
    // fifth eligible template in table order. The clamp keeps a draw of 1 from landing past the
    // last one.
    const int32_t k = std::clamp(static_cast<int32_t>(draw * static_cast<float>(candidates)), 0, candidates - 1);
    int32_t seen = 0;
    for (int32_t i = 0; i < count; ++i) {
        const AiTrafficTemplate& t = table[i];
        if (!t.resources && !t.failed && (t.rate > kAiRatedAbove || t.police)) {
            if (seen++ == k) {
                return i;
            }
        }
    }
    return -1;
}

void AiTrafficTemplates::StartLoad(int32_t index) {
    AiTrafficTemplate& t = table[index];
    t.resources = source.load ? source.load(t.databaseId) : nullptr;
    if (!t.resources) {
        t.rate = 0.0f;  // never chosen again until the weights are applied anew
        t.failed = true;
        return;
    }
    PushFront(loading, loadingCount, index);
    t.useCount = 0;
}

// Does not look at the instance count; Step checks that before calling, while Unload and UnloadAll
// retire regardless. The rate is kept, so the model can be picked again later.
void AiTrafficTemplates::Retire(int32_t index) {
    AiTrafficTemplate& t = table[index];
    if (t.marked) {
        t.marked = false;
        --markedCount;
    }
    if (t.resources && source.release) {
        source.release(t.resources);
    }
    t.resources = nullptr;
    RemoveFrom(loaded, loadedCount, index);
}

void AiTrafficTemplates::Mark(int32_t index, bool marked) {
    // Leaving early when the flag already has the wanted value keeps the marked count equal to the
    // number of marked templates. It also takes the -1 Step passes when it chose nothing.
    if (index < 0 || index >= count || table[index].marked == marked) {
        return;
    }
    table[index].marked = marked;
    markedCount += marked ? 1 : -1;
}

void AiTrafficTemplates::Step(bool hold, int32_t templateCarsMax, float (*draw)(void*), void* drawContext) {
    if (loadingCount > 0) {
        // New entries go in at the front, so the oldest is last and lowering the count is enough
        // to remove it.
        const int32_t oldest = loading[loadingCount - 1];
        CarResources* resources = table[oldest].resources;
        if (resources && resources->PollLoaded()) {
            --loadingCount;
            PushFront(loaded, loadedCount, oldest);
        } else if (!resources || !resources->loading) {
            // Its load failed: out of the lists for good.
            --loadingCount;
            if (resources && source.release) {
                source.release(resources);
            }
            table[oldest].resources = nullptr;
            table[oldest].failed = true;
            table[oldest].rate = 0.0f;
        }
    }
    // Placed after the poll, so a load already under way still completes while the rest is held.
    if (hold) {
        return;
    }
    // Starts a load only when none is pending, so the traffic's own loading brings in one model at
    // a time; the generator is drawn from only when a load is possible.
    if (loadingCount == 0 && loadedCount < maxLoaded && !noLoading) {
        const int32_t pick = PickToLoad(draw ? draw(drawContext) : 0.0f);
        if (pick >= 0) {
            StartLoad(pick);
        }
    }
    if (markedCount > 0) {
        for (int32_t i = 0; i < loadedCount; ++i) {
            const int32_t index = loaded[i];
            // A marked template gets no new cars from Choose, so its count can run down to 0.
            if (table[index].marked && Instances(index) == 0) {
                Retire(index);
                // Retire has just shifted the list being walked, so the loop must stop; further
                // marked templates wait for later steps.
                break;
            }
        }
    }
    if (markedCount < rotationQuota && meanRate > 0.0f) {
        if (threshold < 0.0f) {
            // With at most 20 cars and a mean rate of 0.5 the threshold is 40. It stays fixed
            // until Build resets it to -1, even if the zone's weights change.
            threshold = static_cast<float>(templateCarsMax) / meanRate;
        }
        int32_t chosen = -1;
        float best = threshold;
        for (int32_t i = 0; i < loadedCount; ++i) {
            const AiTrafficTemplate& t = table[loaded[i]];
            if (t.marked || t.police) {
                continue;
            }
            // A model the current zone does not rate goes first, whatever its use. Leaving here
            // also keeps a zero rate out of the division below.
            if (t.rate <= kAiRatedAbove) {
                chosen = loaded[i];
                break;
            }
            // Rarer models reach the threshold after fewer cars: at a quarter of the highest rate,
            // 11 uses score 44 and pass a threshold of 40, while 10 uses score exactly 40 and do
            // not.
            const float score = static_cast<float>(t.useCount) * (maxRate / t.rate);
            if (score > best) {
                best = score;
                chosen = loaded[i];
            }
        }
        Mark(chosen, true);
    }
}

int32_t AiTrafficTemplates::Choose(const AiTrafficZone& zone, bool sizeFilter, float draw) const {
    int32_t candidates[kAiTemplateCapacity];
    float weights[kAiTemplateCapacity];
    // The police models take no share: those loaded, not those of the table (a police model whose load
    // failed would otherwise keep a traffic model out of every choice).
    int32_t policeLoaded = 0;
    for (int32_t i = 0; i < loadedCount; ++i) {
        policeLoaded += table[loaded[i]].police ? 1 : 0;
    }
    const int32_t most = std::max(loadedCount - policeLoaded, 0);
    int32_t n = 0;
    bool anyWeight = false;
    for (int32_t i = 0; i < loadedCount && n < most; ++i) {
        const AiTrafficTemplate& t = table[loaded[i]];
        if (t.marked || t.police || IsStillLoading(loaded[i])) {
            continue;  // a model loaded outside the traffic's loading may still be on its way
        }
        if (sizeFilter &&
            (t.width > kAiParkedWidthMax || t.length > kAiParkedLengthMax || t.height > kAiParkedHeightMax)) {
            continue;
        }
        candidates[n] = loaded[i];
        weights[n] = ZoneFrequency(zone, t.databaseId);
        anyWeight = anyWeight || weights[n] > 0.0f;
        ++n;
    }
    if (n == 0) {
        return -1;
    }
    // When the zone passed in lists none of the candidates, the rates from the zone last applied
    // decide instead; if those are all 0 too, the result is -1.
    if (!anyWeight) {
        for (int32_t i = 0; i < n; ++i) {
            weights[i] = table[candidates[i]].rate;
        }
    }
    const int32_t pick = AiWeightedIndex(weights, n, draw);
    return pick >= 0 ? candidates[pick] : -1;
}

int32_t AiTrafficTemplates::FindLoaded(int32_t databaseId) const {
    for (int32_t i = 0; i < loadedCount; ++i) {
        if (table[loaded[i]].databaseId == databaseId) {
            return loaded[i];
        }
    }
    return -1;
}

int32_t AiTrafficTemplates::Find(int32_t databaseId) const {
    for (int32_t i = 0; i < count; ++i) {
        if (table[i].databaseId == databaseId) {
            return i;
        }
    }
    return -1;
}

int32_t AiTrafficTemplates::FewestInstancesLoaded() const {
    int32_t fewest = -1;
    for (int32_t i = 0; i < loadedCount; ++i) {
        // The strict comparison lets the earlier entry win a tie.
        if (fewest < 0 || Instances(loaded[i]) < Instances(fewest)) {
            fewest = loaded[i];
        }
    }
    return fewest;
}

CarResources* AiTrafficTemplates::LoadNow(int32_t index) {
    // Null here means a bad index or a template that already holds resources, not only a load that
    // failed.
    if (index < 0 || index >= count || table[index].resources) {
        return nullptr;
    }
    AiTrafficTemplate& t = table[index];
    t.resources = source.load ? source.load(t.databaseId) : nullptr;
    if (!t.resources) {
        t.rate = 0.0f;
        t.failed = true;
        return nullptr;
    }
    // Skips the loading list, so Step never polls this one, and the limit on loaded models is not
    // checked.
    PushFront(loaded, loadedCount, index);
    t.useCount = 0;
    return t.resources;
}

void AiTrafficTemplates::UnloadAll() {
    // The car-state service finishes a load before it lets the files go (CarResources::Release).
    for (int32_t i = 0; i < loadingCount; ++i) {
        AiTrafficTemplate& t = table[loading[i]];
        if (t.resources && source.release) {
            source.release(t.resources);
        }
        t.resources = nullptr;
    }
    loadingCount = 0;
    // Each Retire removes the head of the list, which is what ends this loop.
    while (loadedCount > 0) {
        Retire(loaded[0]);
    }
    // Mark accepts any template of the table, so one that is not loaded may still carry a mark
    // that Retire did not clear.
    for (int32_t i = 0; i < count; ++i) {
        table[i].marked = false;
    }
    markedCount = 0;
}

void AiTrafficTemplates::Print(void (*line)(const char* text, void* context), void* context) const {
    char text[96];
    line("#   ID  L C #I #USE #TOT RATE", context);
    for (int32_t i = 0; i < count; ++i) {
        const AiTrafficTemplate& t = table[i];
        // The buffer is reused for each row, so the callback must use or copy the text before it
        // returns.
        std::snprintf(text, sizeof text, "%02d %4d %c %c %2d %4d %4d %0.2f", i, t.databaseId, IsLoaded(i) ? 'X' : '-',
                      t.marked ? '+' : '-', Instances(i), t.useCount, t.totalUseCount, static_cast<double>(t.rate));
        line(text, context);
    }
    line("L = loaded  C = marked for change", context);
    line("#I = nb instances  #USE = use count", context);
    line("#TOT = total use count  RATE = spawn rate", context);
}

void AiTrafficTemplates::WriteLoadedSet(qvStore& store) const {
    for (int32_t i = 0; i < loadedCount && i < kAiLoadedSetMessageMax; ++i) {
        const AiTrafficTemplate& t = table[loaded[i]];
        store.push_byte(1);
        store.push_int(t.databaseId);
        // A marked police model is sent as 1, 2032, 3: the flags are 2 for police plus 1 for
        // marked.
        store.push_byte(static_cast<uint8_t>((t.police ? kAiChangeFlagPolice : 0) | (t.marked ? kAiChangeFlagMarked : 0)));
    }
    store.push_byte(0);
}

bool AiTrafficTemplates::ReadLoadedSet(qvStore& store) {
    changeCount = 0;
    while (store.has_error() == 0) {
        if (store.pop_byte() == 0) {
            break;
        }
        const int32_t id = store.pop_int();
        const uint8_t flags = store.pop_byte();
        // Checked before storing, so an entry cut off by the end of the store is not kept;
        // complete entries read before it stay in the list.
        if (store.has_error() != 0) {
            break;
        }
        // Entries past the limit are still popped, so reading goes on to the closing 0.
        if (changeCount < kAiLoadedSetMessageMax) {
            changes[changeCount++] = AiChangeEntry{id, static_cast<uint8_t>(flags & (kAiChangeFlagMarked | kAiChangeFlagPolice)), -1,
                                                   kAiChangeNone};
        }
    }
    return store.has_error() == 0;
}

// Works in three passes over one array. If the leader has 10 and 20 and this computer has 20 and
// 30 loaded, 10 becomes a load, 20 a keep and 30 an unload; the last pass drops 20.
void AiTrafficTemplates::BuildChangeDiff() {
    int32_t kept = 0;
    for (int32_t i = 0; i < changeCount; ++i) {
        AiChangeEntry entry = changes[i];
        entry.templateIndex = FindLoaded(entry.databaseId);
        entry.state = kAiChangeKeep;
        if (entry.templateIndex < 0) {
            for (int32_t k = 0; k < count && entry.templateIndex < 0; ++k) {
                entry.templateIndex = table[k].databaseId == entry.databaseId ? k : -1;
            }
            entry.state = kAiChangeLoad;
        }
        if (entry.templateIndex >= 0) {
            // Compacts in place: kept never exceeds i, so no unread entry is overwritten.
            changes[kept++] = entry;  // a model this table lacks is dropped, never another one loaded
        }
    }
    changeCount = kept;
    for (int32_t i = 0; i < loadedCount && changeCount < kAiChangeListCapacity; ++i) {
        bool listed = false;
        for (int32_t k = 0; k < changeCount && !listed; ++k) {
            // The keep entries have to be in the list until this pass is over; without them every
            // model shared with the leader would be listed for unloading.
            listed = changes[k].templateIndex == loaded[i];
        }
        if (!listed) {
            changes[changeCount++] = AiChangeEntry{table[loaded[i]].databaseId, 0, loaded[i], kAiChangeUnload};
        }
    }
    kept = 0;
    for (int32_t i = 0; i < changeCount; ++i) {
        if (changes[i].state != kAiChangeKeep) {
            changes[kept++] = changes[i];
        }
    }
    changeCount = kept;
}
