// xmb dump FILE: prints an XMB image one member a line: path, type, value, separated by tabs.
// Objects print an empty value, arrays their element count followed by one line per element. Floats and
// doubles print in the shortest form that reads back to the same value (0.3, not 0.300000012).

#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qvSys/qvSysLibrary.h"
#include "qvSys/qvSysLog.h"
#include "qvXMB/qvXMB.h"
#include "toolinput/ToolInput.h"
#include "toolusage/ToolUsage.h"

namespace {

// Puts the value together from its bytes, the last one highest, so the result doesn't depend on
// the host's byte order or on alignment. Bytes 34 12 with width 2 give 0x1234; width may be at
// most 8.
uint64_t LoadLittle(const uint8_t* p, int width) {
    uint64_t v = 0;
    for (int i = width - 1; i >= 0; --i) {
        v = (v << 8) | p[i];
    }
    return v;
}

// A raw tab or line break would split the one-line, tab-separated record. The backslash is doubled
// so that a literal backslash followed by t stays distinct from an escaped tab.
std::string Escaped(const char* text) {
    std::string out;
    for (; *text; ++text) {
        switch (*text) {
        case '\\': out += "\\\\"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        default: out += *text; break;
        }
    }
    return out;
}

// The shortest text that reads back to exactly this value.
template <typename Real>
std::string Shortest(Real value) {
    char text[64];
    // The shortest form of a double takes at most 24 characters, so 64 are enough. to_chars writes
    // no terminator, hence the string is built from the two pointers.
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    return std::string(text, r.ptr);
}

std::string ValueText(const qvXMBNode& node) {
    const uint8_t* p = node.GetRawData();
    char text[64];
    // A member without data still prints its line: a string shows "(null)", which sets it apart
    // from an empty string, and other codes show nothing.
    if (!p) {
        return node.GetValueCode() == XMB_STRING ? "(null)" : "";
    }
    switch (node.GetValueCode()) {
    case XMB_STRING:
        return Escaped(reinterpret_cast<const char*>(p));
    case XMB_SINT64:
        snprintf(text, sizeof text, "%" PRId64, static_cast<int64_t>(LoadLittle(p, 8)));
        return text;
    case XMB_UINT64:
        snprintf(text, sizeof text, "%" PRIu64, LoadLittle(p, 8));
        return text;
    // Kept out of the default case, whose signed 32-bit format would print 4294967295 as -1.
    case XMB_UINT32:
        snprintf(text, sizeof text, "%" PRIu64, LoadLittle(p, 4));
        return text;
    case XMB_FLOAT:
        return Shortest(node.GetFloat());
    case XMB_DOUBLE: {
        const uint64_t bits = LoadLittle(p, 8);
        double d;
        memcpy(&d, &bits, sizeof d);
        return Shortest(d);
    }
    case XMB_OBJECT:
    case XMB_VIRTUAL:
        return "";
    default:
        snprintf(text, sizeof text, "%" PRId32, node.GetInt());
        return text;
    }
}

// Walks depth first and prints a node before what it holds. Paths grow with the recursion, for
// example root/list[2]/x, where an element is named by its index.
void Dump(const qvXMBNode& node, const std::string& path) {
    const char* type = qvXMBValueCodeName(node.GetValueCode());
    if (node.IsArray()) {
        printf("%s\t%s[]\t%" PRIu32 "\n", path.c_str(), type, node.GetCount());
        for (uint32_t i = 0; i < node.GetCount(); ++i) {
            Dump(node.GetElement(static_cast<int>(i)), path + "[" + std::to_string(i) + "]");
        }
        return;
    }
    printf("%s\t%s\t%s\n", path.c_str(), type, ValueText(node).c_str());
    for (int m = 0; m < node.GetChildCount(); ++m) {
        const qvXMBNode child = node.GetChild(m);
        Dump(child, path + "/" + child.GetName());
    }
}

const ToolUsage kUsage = {"usage: xmb dump FILE",
                          "Prints an XMB document, the game's binary XML, one member a line: path, type, value."};

}  // namespace

int main(int argc, char** argv) {
    if (ToolAnswerHelp(argc, argv, kUsage)) {
        return kToolExitHelp;
    }
    if (argc != 3 || strcmp(argv[1], "dump") != 0) {
        return ToolUsageError(kUsage);
    }
    ToolExitWhenMemoryRunsOut("xmb");
    std::vector<uint8_t> image;
    std::string why;
    if (!ToolReadInput(argv[2], kToolInputMax, image, why)) {
        fprintf(stderr, "xmb: %s: %s\n", argv[2], why.c_str());
        return 1;
    }
    ToolReasonChannel channel;
    // The library logs to this local channel only while the image is opened, so a refusal can give
    // the logged reason. It is detached right after, before the channel goes out of scope.
    qvXMBGetLibrary().logChannel = &channel;
    const qvXMBNode root = qvXMBNode::Open(image.data(), image.size());
    qvXMBGetLibrary().logChannel = nullptr;
    // Open reports failure through a node without data, not through a return code.
    if (!root.GetRawData()) {
        return ToolRefuse("xmb", argv[2], channel.Reason("not an XMB document"));
    }
    Dump(root, root.GetName());
    return 0;
}
