// XMB images: the image is opened (converted in place when written for the other byte order) and
// walked through every member, element and value. A refused image is left as it was; an accepted
// one, written again by the XMB writer in either byte order, reads back the same.

#include <cmath>
#include <cstring>
#include <string>

#include "FuzzHarness.h"
#include "qvXMB/qvXMB.h"
#include "xmbwriter/XMBWriter.h"

namespace {

constexpr int kFuzzXMBNodes = 4096;  // values walked per input; larger trees are walked in part, not written
constexpr int kFuzzXMBDepth = 64;

struct Walk {
    std::string dump;
    int nodes = 0;
    bool writable = true;  // every node is of a shape the writer can make
    XMBWriter* writer = nullptr;
};

// The value as the reader gives it, with NaN written alike whatever its payload.
std::string ValueText(const qvXMBNode& n) {
    const uint32_t code = n.GetValueCode();
    if (code == XMB_STRING) {
        const char* text = static_cast<const char*>(n.GetData());
        return text ? "\"" + std::string(text) + "\"" : "null";
    }
    if (!n.GetRawData()) {
        return "none";
    }
    if (code == XMB_FLOAT || code == XMB_DOUBLE) {
        const float f = n.GetFloat();
        return std::isnan(f) ? "nan" : std::to_string(n.GetInt()) + "/" + std::to_string(f);
    }
    return std::to_string(n.GetInt()) + (n.GetBool() ? "t" : "f");
}

int64_t IntegerOf(const qvXMBNode& n) {
    const uint8_t* p = n.GetRawData();
    const uint32_t width = qvXMBValueWidth(n.GetValueCode());
    uint64_t bits = 0;
    for (uint32_t i = 0; i < width; ++i) {
        bits |= uint64_t{p[i]} << (8 * i);
    }
    return static_cast<int64_t>(bits);
}

double RealOf(const qvXMBNode& n) {
    const uint8_t* p = n.GetRawData();
    if (n.GetValueCode() == XMB_FLOAT) {
        float f;
        memcpy(&f, p, sizeof f);
        return f;
    }
    double d;
    memcpy(&d, p, sizeof d);
    return d;
}

// Adds the node to the writer under its parent; false for a shape the writer cannot make.
int Copy(const qvXMBNode& n, Walk& w, int parent, bool element) {
    if (!w.writer || !w.writable) {
        return XMBWriter::kInvalid;
    }
    const char* name = element ? "" : n.GetName();
    const uint32_t code = n.GetValueCode();
    if (n.IsArray()) {
        return w.writer->Array(parent, name, code);
    }
    if (code == XMB_OBJECT) {
        return w.writer->Object(parent, name);
    }
    if (code == XMB_STRING) {
        return w.writer->Text(parent, name, static_cast<const char*>(n.GetData()));
    }
    if (!n.GetRawData() || code == XMB_VIRTUAL) {
        return XMBWriter::kInvalid;
    }
    if (code == XMB_FLOAT || code == XMB_DOUBLE) {
        return w.writer->Real(parent, name, code, RealOf(n));
    }
    return w.writer->Int(parent, name, code, IntegerOf(n));
}

void WalkNode(const qvXMBNode& n, int depth, Walk& w, int parent, bool element);

void WalkMembers(const qvXMBNode& n, int depth, Walk& w, int id) {
    const int children = n.GetChildCount();
    for (int i = 0; i < children && w.nodes < kFuzzXMBNodes; ++i) {
        const qvXMBNode child = n.GetChild(i);
        // The empty handle answers a member of an object that has no data (an empty array, a size of 0).
        if (child.GetName() == qvXMBNode::Empty().GetName()) {
            FUZZ_CHECK(n.IsArray() || !n.GetRawData(), "member %d of %d is missing", i, children);
            w.writable = false;
            continue;
        }
        // Lookups by name start after the last member read: a repeated name may be found at another index.
        const int found = n.FindChildIndex(child.GetName());
        FUZZ_CHECK(found >= 0 && found < children && strcmp(n.GetChild(found).GetName(), child.GetName()) == 0,
                   "member %d '%s' found at %d", i, child.GetName(), found);
        FUZZ_CHECK(strcmp(n.GetChild(child.GetName()).GetName(), child.GetName()) == 0,
                   "member '%s' by name gives another", child.GetName());
        // The typed reads by name: values or defaults, never a read outside the image.
        n.GetString(child.GetName(), nullptr);
        n.GetBool(child.GetName(), false);
        n.GetInt(child.GetName(), 0);
        n.GetFloat(child.GetName(), 0.0f);
        WalkNode(child, depth + 1, w, id, false);
    }
}

void WalkNode(const qvXMBNode& n, int depth, Walk& w, int parent, bool element) {
    if (++w.nodes > kFuzzXMBNodes || depth > kFuzzXMBDepth) {
        w.writable = false;
        return;
    }
    const uint32_t code = n.GetValueCode();
    FUZZ_CHECK(code < kXMBValueCodeCount, "value code %u", code);
    w.dump += std::to_string(depth) + " " + (element ? "" : n.GetName()) + " " + qvXMBValueCodeName(code) +
              (n.IsArray() ? "[" + std::to_string(n.GetCount()) + "]" : "") + " ";
    const int id = Copy(n, w, parent, element);
    if (w.writer && id == XMBWriter::kInvalid) {
        w.writable = false;
    }
    if (n.IsArray()) {
        w.dump += "\n";
        for (uint32_t i = 0; i < n.GetCount() && w.nodes < kFuzzXMBNodes; ++i) {
            const qvXMBNode e = n.GetElement(static_cast<int>(i));
            FUZZ_CHECK(!e.IsArray() && e.GetValueCode() == code, "element %u of an array of %u is %u", i, code,
                       e.GetValueCode());
            WalkNode(e, depth + 1, w, id, true);
        }
        if (n.GetCount() > 0 && code == XMB_VIRTUAL) {
            w.writable = false;
        }
        return;
    }
    if (code == XMB_OBJECT) {
        // A member object without members of its own is not kept by the writer: such an image is read
        // and checked, but not written again.
        if (!element && depth > 0 && n.GetChildCount() == 0) {
            w.writable = false;
        }
        w.dump += "{\n";
        WalkMembers(n, depth, w, id);
        w.dump += "}\n";
        return;
    }
    w.dump += ValueText(n) + "\n";
}

Walk WalkImage(uint8_t* image, size_t size, XMBWriter* writer) {
    Walk w;
    w.writer = writer;
    const qvXMBNode root = qvXMBNode::Open(image, size);
    if (root == qvXMBNode::Empty()) {
        w.writable = false;
        w.dump = "refused";
        return w;
    }
    w.dump = std::string(root.GetName()) + "\n";
    const int id = writer ? writer->Root(root.GetName()) : XMBWriter::kInvalid;
    if (writer && id == XMBWriter::kInvalid) {
        w.writable = false;
    }
    WalkMembers(root, 0, w, id);
    return w;
}

}  // namespace

bool FuzzXMB(const uint8_t* data, size_t size) {
    FuzzBytes image(data, data + size);
    XMBWriter writer;
    const Walk w = WalkImage(image.data(), image.size(), &writer);
    if (w.dump == "refused") {
        FUZZ_CHECK(size == 0 || memcmp(image.data(), data, size) == 0, "a refused image was changed");
        return false;
    }
    // Opening the converted image again reads the same.
    FuzzBytes opened = image;
    FUZZ_CHECK(WalkImage(opened.data(), opened.size(), nullptr).dump == w.dump, "an opened image reads otherwise");
    if (!w.writable) {
        return false;
    }
    for (const bool big : {false, true}) {
        std::vector<uint8_t> again;
        if (!writer.Write(again, big)) {
            return false;  // names or sizes the writer cannot store
        }
        const Walk back = WalkImage(again.data(), again.size(), nullptr);
        FUZZ_CHECK(back.dump == w.dump, "an image written again (%s) reads otherwise", big ? "big-endian" : "little-endian");
    }
    return true;
}

void SeedXMB(FuzzSeeds& out) {
    XMBWriter w;
    const int root = w.Root("Tuning");
    w.Int(root, "Enabled", XMB_BOOL, 1);
    w.Int(root, "Gear", XMB_SINT8, -3);
    w.Int(root, "Rpm", XMB_UINT16, 7200);
    w.Int(root, "Mass", XMB_SINT32, -1500);
    w.Int(root, "Big", XMB_UINT64, 0x123456789ABCDEFLL);
    w.Real(root, "Grip", XMB_FLOAT, 0.75);
    w.Real(root, "Drag", XMB_DOUBLE, 0.3125);
    w.Text(root, "Name", "Forge GT");
    w.Text(root, "Missing", nullptr);
    const int wheels = w.Array(root, "Wheels", XMB_OBJECT);
    for (int i = 0; i < 4; ++i) {
        const int wheel = w.Object(wheels, "");
        w.Real(wheel, "Radius", XMB_FLOAT, 0.3 + i);
        w.Text(wheel, "Tyre", i % 2 ? "soft" : "hard");
    }
    const int gears = w.Array(root, "Ratios", XMB_FLOAT);
    for (int i = 0; i < 6; ++i) {
        w.Real(gears, "", XMB_FLOAT, 3.5 - i * 0.5);
    }
    const int names = w.Array(root, "Colours", XMB_STRING);
    w.Text(names, "", "red");
    w.Text(names, "", nullptr);
    const int engine = w.Virtual(root, "Engine");
    w.Int(engine, "Cylinders", XMB_UINT8, 8);
    const int nested = w.Object(root, "Nested");
    w.Int(w.Object(w.Object(nested, "Deeper"), "Deepest"), "Leaf", XMB_SINT32, 5);
    w.Array(root, "None", XMB_SINT16);
    for (const bool big : {false, true}) {
        std::vector<uint8_t> image;
        if (w.Write(image, big)) {
            out.push_back({big ? "tuning-big.xmb" : "tuning.xmb", image});
        }
    }
    XMBWriter small;
    small.Int(small.Root("R"), "V", XMB_SINT32, 1);
    std::vector<uint8_t> image;
    if (small.Write(image, false)) {
        out.push_back({"small.xmb", image});
    }
}
