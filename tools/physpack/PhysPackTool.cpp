// physpack dump FILE: one line per entry (entry, index, name, kind), then one per body, constraint
// and phantom of the rigid-body system, fields separated by tabs:
//   entry <index> <name> <kind>
//   body <index> <entry index or -> <motion type> <mass> <filter word> <shape kind>
//   constraint <index> <entry index or -> <type> <body A> <body B> <breakable 0/1>
//   phantom <index> <entry index or -> <kind: bounds/shape> <filter word>
// A refused image prints one line with the reason and exits 1.

#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvPhys/qvPhysFactory.h"
#include "qvPhys/qvPhysLibrary.h"
#include "qvPhys/qvPhysPackage.h"
#include "qvSys/qvSysLog.h"
#include "toolusage/ToolSourceBuild.h"
#include "toolusage/ToolUsage.h"

namespace {

const ToolUsage kUsage = {"usage: physpack dump FILE",
                          "Prints the entries, bodies, constraints and phantoms of a physics package, the "
                          "game's stored rigid-body systems."};

// The reader's own words for its codes, when it logged nothing more telling.
const char* LoadCodeReason(int code) {
    switch (code) {
    case kPhysLoadBadFormat: return "the format marks are not 2 and 2";
    case kPhysLoadTruncated: return "a header size or count reaches past the end";
    case kPhysLoadBadRecord: return "a record, list or index does not fit its block";
    case kPhysLoadBadSystem: return "the rigid-body system block is damaged";
    default: return "not a physics package";
    }
}

// The name's bytes up to the first zero; bytes outside printable ASCII as \xNN.
std::string NameText(uint64_t name) {
    std::string text;
    for (int i = 0; i < 8; ++i) {
        const unsigned char c = static_cast<unsigned char>(name >> (8 * i));
        if (c == 0) {
            break;
        }
        if (isprint(c) && c != '\\') {
            text += static_cast<char>(c);
        } else {
            char escaped[8];
            snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        }
    }
    return text;
}

std::string EntryOf(const RbObject* object) {
    if (!object->HasProperty(kPhysPropertyEntryIndex)) {
        return "-";
    }
    return std::to_string(object->GetProperty(kPhysPropertyEntryIndex));
}

int IndexOf(const std::vector<RbBody*>& bodies, const RbBody* body) {
    for (size_t i = 0; i < bodies.size(); ++i) {
        if (bodies[i] == body) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int Dump(const char* path) {
    std::vector<uint8_t> file;
    if (!ToolReadFileOrRefuse("physpack", path, file)) {
        return kToolExitRefused;
    }
    ToolReasonChannel channel;
    g_qvPhys.logChannel = &channel;
    RbWorld* world = RbWorld::Create(RbWorldDesc{});
    int exitCode = 0;
    {
        qvPhysPackage package;
        qvPhysImageReader reader{file.data(), file.size(), 0};
        const int code = qvPhysPackageLoad(reader, package, world, false, nullptr);
        if (code != kPhysLoadOk) {
            exitCode = ToolRefuse("physpack", path, channel.Reason(LoadCodeReason(code)));
        } else {
            for (const qvPhysEntry& e : package.entries) {
                printf("entry\t%u\t%s\t%u\n", e.index, NameText(e.name).c_str(), e.kind);
            }
            const RbSystem& s = package.system;
            for (size_t i = 0; i < s.bodies.size(); ++i) {
                const RbBody* b = s.bodies[i];
                printf("body\t%zu\t%s\t%d\t%g\t0x%08X\t%d\n", i, EntryOf(b).c_str(), b->GetMotionType(), b->GetMass(),
                       b->GetFilterWord(), static_cast<int>(b->GetShape()->GetKind()));
            }
            for (size_t i = 0; i < s.constraints.size(); ++i) {
                const RbConstraint* c = s.constraints[i];
                printf("constraint\t%zu\t%s\t%d\t%d\t%d\t%d\n", i, EntryOf(c).c_str(), c->GetDesc().type,
                       IndexOf(s.bodies, c->GetBodyA()), IndexOf(s.bodies, c->GetBodyB()), c->IsBreakable() ? 1 : 0);
            }
            for (size_t i = 0; i < s.phantoms.size(); ++i) {
                const RbPhantom* p = s.phantoms[i];
                printf("phantom\t%zu\t%s\t%s\t0x%08X\n", i, EntryOf(p).c_str(), p->IsShapePhantom() ? "shape" : "bounds",
                       p->GetFilterWord());
            }
        }
    }
    RbWorld::Destroy(world);
    g_qvPhys.logChannel = nullptr;
    return exitCode;
}

}  // namespace

int main(int argc, char** argv) { return ToolRunDumpCommand(argc, argv, kUsage, Dump); }
