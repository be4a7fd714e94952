/*
 * Turns a flag loaded from a bank into a simulated cloth, driven through one set of hooks that all
 * flags share. Loading gives the size and the pinning choice, registering builds the cloth and
 * pins its points, and later updates and moves pass on the wind and the position. The hooks must
 * be set before a flag registers, otherwise it gets no cloth at that point. The cloth handle ties
 * these steps together: while it is kFlagNoCloth, updates and moves stop after the Entity part.
 */
#include "scenaric/SCFlag.h"

#include "scenaric/SCBankReader.h"

namespace {
SCFlagHooks g_flagHooks;
}

void SCFlag::SetHooks(const SCFlagHooks& hooks) { g_flagHooks = hooks; }

bool SCFlagGrid(float width, float height, int32_t& columns, int32_t& rows) {
    // Written as negated comparisons so that a NaN size is refused too, before it reaches the
    // divisions.
    if (!(width > 0.0f) || !(height > 0.0f)) {
        return false;
    }
    if (width > height) {
        columns = kFlagLongSidePoints;
        // The short side gets points in proportion: a 4 by 1 flag has a quarter of
        // kFlagLongSidePoints as rows, rounded down, but not fewer than kFlagMinPoints.
        const int32_t fit = static_cast<int32_t>(kFlagLongSidePoints * height / width);
        rows = fit < kFlagMinPoints ? kFlagMinPoints : fit;
    } else {
        const int32_t fit = static_cast<int32_t>(kFlagLongSidePoints * width / height);
        columns = fit < kFlagMinPoints ? kFlagMinPoints : fit;
        rows = kFlagLongSidePoints;
    }
    return true;
}

int32_t SCFlagPinnedPoints(uint32_t pinMode, bool edge, int32_t columns, int32_t rows,
                           int32_t (&out)[kFlagMaxPoints]) {
    int32_t count = 0;
    auto pin = [&](int32_t row, int32_t column) {
        if (count < kFlagMaxPoints) {
            // Points are numbered row by row: with 5 columns, row 2 and column 3 give 13. Points
            // beyond kFlagMaxPoints are dropped.
            out[count++] = row * columns + column;
        }
    };
    const int32_t lastRow = rows - 1;
    const int32_t lastColumn = columns - 1;
    switch (pinMode) {
        case 0:
            if (edge) {
                for (int32_t r = 0; r < rows; ++r) {
                    pin(r, 0);
                }
            } else {
                pin(0, 0);
                pin(lastRow, 0);
            }
            break;
        case 1:
            if (edge) {
                for (int32_t c = 0; c < columns; ++c) {
                    pin(0, c);
                }
                // Starts at row 1 because the corner was already pinned with the top row.
                for (int32_t r = 1; r < rows; ++r) {
                    pin(r, 0);
                }
            } else {
                pin(0, 0);
                pin(0, lastColumn);
                pin(lastRow, 0);
            }
            break;
        case 2:
            if (edge) {
                for (int32_t r = 0; r < rows; ++r) {
                    pin(r, 0);
                    pin(r, lastColumn);
                }
            } else {
                pin(0, 0);
                pin(0, lastColumn);
                pin(lastRow, 0);
                pin(lastRow, lastColumn);
            }
            break;
        default:
            // An unknown mode pins nothing and returns 0.
            break;
    }
    return count;
}

bool SCFlag::Load(SCBankReader& reader) {
    uint32_t edgeWord = 0;
    if (!Entity::Load(reader) || !reader.ReadFloat(size.x) || !reader.ReadFloat(size.y) || !reader.ReadFloat(size.z)) {
        return false;
    }
    size.w = 0.0f;
    for (float& value : values) {
        if (!reader.ReadFloat(value)) {
            return false;
        }
    }
    if (!reader.ReadU32(pinMode) || !reader.ReadU32(edgeWord) || !references.Load(reader)) {
        return false;
    }
    edge = edgeWord != 0 ? 1 : 0;
    return true;
}

void SCFlag::ResolveReferences(SCBank* bank) {
    Entity::ResolveReferences(bank);
    references.Resolve(bank);
}

void SCFlag::Register(MngActor* manager, Entity* templ_) {
    Entity::Register(manager, templ_);
    int32_t columns = 0;
    int32_t rows = 0;
    // A flag that already holds a cloth keeps it, so registering twice doesn't create a second
    // one.
    if (cloth != kFlagNoCloth || !g_flagHooks.createCloth || !SCFlagGrid(size.x, size.y, columns, rows)) {
        return;
    }
    cloth = g_flagHooks.createCloth(matrix, columns, size.x, rows, size.y, references.first, kFlagClothLastArgument);
    if (cloth == kFlagNoCloth || !g_flagHooks.pinPoint) {
        return;
    }
    int32_t pinned[kFlagMaxPoints];
    const int32_t count = SCFlagPinnedPoints(pinMode, edge != 0, columns, rows, pinned);
    for (int32_t i = 0; i < count; ++i) {
        g_flagHooks.pinPoint(cloth, pinned[i]);
    }
}

void SCFlag::ReleasePhysics() {
    Entity::ReleasePhysics();
    if (cloth != kFlagNoCloth && g_flagHooks.releaseCloth) {
        g_flagHooks.releaseCloth(cloth);
    }
    // Once the handle is reset, a second release does nothing and a later Register can build a new
    // cloth.
    cloth = kFlagNoCloth;
}

void SCFlag::Update(void* context, float dt, float t) {
    Entity::Update(context, dt, t);
    qvMathVec wind;
    if (cloth == kFlagNoCloth || !g_flagHooks.readWind || !g_flagHooks.setWind || !g_flagHooks.readWind(wind)) {
        return;
    }
    g_flagHooks.setWind(cloth, qvMathVec(wind.x * kFlagWindFactor, wind.y * kFlagWindFactor,
                                         wind.z * kFlagWindFactor, 0.0f));
}

void SCFlag::SetMatrix(const qvMathMatrix& m, bool world) {
    Entity::SetMatrix(m, world);
    if (cloth != kFlagNoCloth && g_flagHooks.setAnchor) {
        // Only the translation row goes to the anchor; a rotation or scale in the matrix is not
        // passed on.
        g_flagHooks.setAnchor(cloth, m.row[3]);
    }
}

void SCFlag::CopyTo(MngActor* manager, Entity* instance) {
    Entity::CopyTo(manager, instance);
    SCFlag* flag = dynamic_cast<SCFlag*>(instance);
    if (!flag) {
        return;
    }
    // The cloth handle is left out of the copy, as two flags holding the same one would both
    // release it.
    flag->size = size;
    for (int i = 0; i < 4; ++i) {
        flag->values[i] = values[i];
    }
    references.CopyTo(flag->references);
    flag->pinMode = pinMode;
    flag->edge = edge;
}
