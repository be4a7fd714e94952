/*
 * Builds a tree of named members in memory and lays it out as a binary XMB image in either byte
 * order. Construction calls append to one node vector and hand back indices; the first failure is
 * remembered and makes Write refuse. Write first works out types from the leaves up, gathering
 * shared names and type descriptors, which fixes where the data pool starts. A second walk then
 * fills that pool, using the node types left by the first, so both passes must agree on how much
 * room a member takes. An array whose elements are shared must be reached before the arrays that
 * share them.
 */
#include "xmbwriter/XMBWriter.h"

#include <cstring>

namespace {

// Relies on the integer codes lying without a gap between XMB_BOOL and XMB_UINT64.
bool IsIntegerCode(uint32_t code) { return code >= XMB_BOOL && code <= XMB_UINT64; }
bool IsRealCode(uint32_t code) { return code == XMB_FLOAT || code == XMB_DOUBLE; }

// The fields are not masked, so a count or size out of range would spill into its neighbour;
// TypeOf checks both limits before it calls this.
uint32_t MakeTypeWord(uint32_t code, uint32_t members, uint32_t size) {
    return code | (members << kXMBMemberShift) | (size << kXMBSizeShift);
}

}  // namespace

// Writes fields into the image buffer in the chosen byte order; positions are offsets, never pointers,
// because the buffer grows while out-of-line data is appended.
struct XMBWriter::Emitter {
    bool big;
    std::vector<uint8_t>& out;

    // Writes the low width bytes of bits into space already reserved. 0x11223344 with width 4
    // becomes 44 33 22 11, or 11 22 33 44 when big is set.
    void Put(size_t at, uint32_t width, uint64_t bits) {
        for (uint32_t i = 0; i < width; ++i) {
            out[big ? at + width - 1 - i : at + i] = static_cast<uint8_t>(bits >> (8 * i));
        }
    }
    void Put32(size_t at, uint32_t v) { Put(at, 4, v); }
    // New bytes are zero, which the writer counts on for object padding and string terminators.
    // The buffer may move, so keep the returned offset and not a pointer.
    size_t Reserve(size_t bytes) {
        const size_t at = out.size();
        out.resize(at + bytes, 0);
        return at;
    }
};

// Every node is created here, so the rules of the tree are checked in one place. A parent must
// already exist, so a child's index is above its parent's and the tree can't loop.
XMBWriter::NodeId XMBWriter::Add(NodeId parent, const char* name, Kind kind, uint32_t code) {
    if (parent == kInvalid) {
        if (!nodes.empty() || kind != Kind::Object) {
            Fail("the root must be the first node and an object");
            return kInvalid;
        }
    } else {
        if (parent < 0 || parent >= static_cast<NodeId>(nodes.size())) {
            Fail("unknown parent node");
            return kInvalid;
        }
        const Node& p = nodes[parent];
        if (p.kind == Kind::Value) {
            Fail("a value cannot hold members");
            return kInvalid;
        }
        if (p.kind == Kind::Array) {
            // Virtual nodes carry the code XMB_OBJECT, so the kind has to be tested as well as the
            // code. No case accepts Kind::Array, so arrays can't directly hold arrays.
            const bool fits = (p.code == XMB_OBJECT && kind == Kind::Object) ||
                              (p.code == XMB_VIRTUAL && kind == Kind::Virtual) ||
                              (kind == Kind::Value && code == p.code);
            if (!fits) {
                Fail("element of the wrong kind for array " + p.name);
                return kInvalid;
            }
        } else if (!name || !*name) {
            Fail("a member needs a name");
            return kInvalid;
        }
    }
    const bool isElement = parent != kInvalid && nodes[parent].kind == Kind::Array;
    Node node;
    node.kind = kind;
    node.name = isElement ? std::string() : std::string(name);
    node.code = code;
    node.bits = 0;
    node.hasText = false;
    nodes.push_back(node);
    const NodeId id = static_cast<NodeId>(nodes.size() - 1);
    if (parent != kInvalid) {
        // The order of creation becomes the order of members in the type and in the data.
        nodes[parent].children.push_back(id);
    }
    return id;
}

// Keeps the first message, since later failures often follow from it. The constant false lets bool
// methods return the call directly.
bool XMBWriter::Fail(const std::string& text) {
    if (error.empty()) {
        error = text;
    }
    return false;
}

XMBWriter::NodeId XMBWriter::Root(const char* name) { return Add(kInvalid, name ? name : "", Kind::Object, XMB_OBJECT); }

XMBWriter::NodeId XMBWriter::Object(NodeId parent, const char* name) { return Add(parent, name, Kind::Object, XMB_OBJECT); }

// The node itself is described as an object; its parent sees only a XMB_VIRTUAL slot, which TypeOf
// substitutes.
XMBWriter::NodeId XMBWriter::Virtual(NodeId parent, const char* name) {
    return Add(parent, name, Kind::Virtual, XMB_OBJECT);
}

// Makes one node per byte, so large blocks cost far more memory here than in the image.
XMBWriter::NodeId XMBWriter::Bytes(NodeId parent, const char* name, const uint8_t* bytes, size_t count) {
    const NodeId array = Array(parent, name, XMB_UINT8);
    for (size_t i = 0; array != kInvalid && i < count; ++i) {
        if (Int(array, "", XMB_UINT8, bytes[i]) == kInvalid) {
            return kInvalid;
        }
    }
    return array;
}

XMBWriter::NodeId XMBWriter::Array(NodeId parent, const char* name, uint32_t elementCode) {
    if (elementCode >= kXMBValueCodeCount) {
        Fail("unknown element code");
        return kInvalid;
    }
    return Add(parent, name, Kind::Array, elementCode);
}

// The value must fit the code, as Write emits only its low bytes: 300 given as XMB_UINT8 would be
// stored as 44.
XMBWriter::NodeId XMBWriter::Int(NodeId parent, const char* name, uint32_t code, int64_t value) {
    if (!IsIntegerCode(code)) {
        Fail("Int needs an integer or BOOL code");
        return kInvalid;
    }
    const NodeId id = Add(parent, name, Kind::Value, code);
    if (id != kInvalid) {
        nodes[id].bits = static_cast<uint64_t>(value);
    }
    return id;
}

XMBWriter::NodeId XMBWriter::Real(NodeId parent, const char* name, uint32_t code, double value) {
    if (!IsRealCode(code)) {
        Fail("Real needs FLOAT or DOUBLE");
        return kInvalid;
    }
    const NodeId id = Add(parent, name, Kind::Value, code);
    if (id != kInvalid) {
        if (code == XMB_FLOAT) {
            // Rounds to float first and keeps its bit pattern in the low 32 bits, so 1.0 is held
            // as 0x3F800000 and Write can treat it like an integer.
            const float f = static_cast<float>(value);
            uint32_t bits;
            memcpy(&bits, &f, sizeof bits);
            nodes[id].bits = bits;
        } else {
            memcpy(&nodes[id].bits, &value, sizeof value);
        }
    }
    return id;
}

XMBWriter::NodeId XMBWriter::Text(NodeId parent, const char* name, const char* text) {
    const NodeId id = Add(parent, name, Kind::Value, XMB_STRING);
    // A null text leaves hasText false and is written as kXMBNoString, whereas an empty text is a
    // real string of one zero byte.
    if (id != kInvalid && text) {
        nodes[id].hasText = true;
        nodes[id].text = text;
    }
    return id;
}

// The new array has its own name but takes the source's element code and, in the image, its count
// and offset. A source that itself shares is refused, so there is never a chain to follow.
XMBWriter::NodeId XMBWriter::SharedArray(NodeId parent, const char* name, NodeId source) {
    if (source < 0 || source >= static_cast<NodeId>(nodes.size()) || nodes[source].kind != Kind::Array ||
        nodes[source].shares != kInvalid) {
        Fail("a shared array needs an array written before it");
        return kInvalid;
    }
    const NodeId id = Add(parent, name, Kind::Array, nodes[source].code);
    if (id != kInvalid) {
        nodes[id].shares = source;
    }
    return id;
}

// Adds room after the last member, counted in the object's type size. Objects with the same
// members but different padding therefore have different types and can't sit in one object array.
// A second call replaces the first amount.
bool XMBWriter::Pad(NodeId object, uint32_t extra) {
    if (object < 0 || object >= static_cast<NodeId>(nodes.size()) || nodes[object].kind == Kind::Value ||
        nodes[object].kind == Kind::Array) {
        return Fail("only objects can be padded");
    }
    nodes[object].padding = extra;
    return true;
}

uint32_t XMBWriter::NameOffset(const std::string& name) {
    // Names are shared: the first copy in the pool serves every member of that name.
    for (size_t at = 0; at < strings.size(); at += strlen(&strings[at]) + 1) {
        if (name == &strings[at]) {
            return static_cast<uint32_t>(at);
        }
    }
    const uint32_t at = static_cast<uint32_t>(strings.size());
    strings.insert(strings.end(), name.begin(), name.end());
    strings.push_back('\0');
    return at;
}

// Returns an index into types, while the image refers to a type by its word offset, held in
// typeIndex. With two leaves of 2 words each first, a third type starts at word 4.
int XMBWriter::Intern(const std::vector<uint32_t>& descriptor) {
    for (size_t t = 0; t < types.size(); ++t) {
        if (types[t] == descriptor) {
            return static_cast<int>(t);
        }
    }
    const uint32_t word = typeIndex.empty() ? 0 : typeIndex.back() + static_cast<uint32_t>(types.back().size());
    types.push_back(descriptor);
    typeIndex.push_back(word);
    return static_cast<int>(types.size() - 1);
}

// The size occupies the topmost bits, so the shift alone isolates it.
uint32_t XMBWriter::TypeSize(int type) const { return types[type][0] >> kXMBSizeShift; }
uint32_t XMBWriter::TypeCode(int type) const { return types[type][0] & kXMBCodeMask; }

int XMBWriter::LeafType(uint32_t code) { return Intern({MakeTypeWord(code, 0, qvXMBValueWidth(code)), 0}); }

// Gives the one type the array's member entry names, and also sets nodeType for the elements,
// which the data walk reads later.
int XMBWriter::ElementType(NodeId array) {
    if (nodes[array].shares != kInvalid) {
        const NodeId source = nodes[array].shares;
        return nodeType[source] >= 0 ? nodeType[source] : ElementType(source);
    }
    const Node& a = nodes[array];
    if (a.code != XMB_OBJECT) {
        for (NodeId e : a.children) {
            // Each virtual element keeps a type of its own, because its slot in the image names
            // it; the array as a whole is typed as XMB_VIRTUAL.
            nodeType[e] = a.code == XMB_VIRTUAL ? TypeOf(e) : LeafType(a.code);
        }
        return LeafType(a.code);
    }
    // There is no element to take a type from, so an object without members and of size 0 stands
    // in.
    if (a.children.empty()) {
        return Intern({MakeTypeWord(XMB_OBJECT, 0, 0), 0});
    }
    const int first = TypeOf(a.children[0]);
    for (NodeId e : a.children) {
        // The image stores one type and one stride per object array, so all elements must match in
        // names, order, types and padding. Equal descriptors are interned, so comparing indices is
        // enough.
        if (TypeOf(e) != first) {
            Fail("elements of array " + a.name + " differ in their members");
            return -1;
        }
    }
    return first;
}

// The type of an object is the list of its members' names and types; equal lists share one type.
int XMBWriter::TypeOf(NodeId id) {
    if (nodeType[id] >= 0) {
        return nodeType[id];  // each node's type is worked out once, however deep the tree
    }
    const Node& n = nodes[id];
    if (n.kind == Kind::Value) {
        return nodeType[id] = LeafType(n.code);
    }
    if (n.children.size() > kXMBMaxMembers) {
        Fail("object " + n.name + " has more than kXMBMaxMembers (2047) members");
        return -1;
    }
    // Two leading words, then a name offset and a type word for each member: two members make 6
    // words. Word 0 is filled in last, once the size is known.
    std::vector<uint32_t> descriptor{0, 0};
    uint64_t size = 0;
    for (NodeId c : n.children) {
        const Node& child = nodes[c];
        int type;
        if (child.kind == Kind::Array) {
            type = ElementType(c);
            nodeType[c] = type;
        } else if (child.kind == Kind::Virtual) {
            nodeType[c] = TypeOf(c);
            // The parent's descriptor doesn't depend on what the member points at, so parents
            // whose virtual members hold different objects can still share a type.
            type = LeafType(XMB_VIRTUAL);
        } else {
            type = TypeOf(c);
        }
        if (type < 0) {
            return -1;
        }
        const bool isArray = child.kind == Kind::Array;
        descriptor.push_back(NameOffset(child.name));
        descriptor.push_back(typeIndex[type] | (isArray ? kXMBArrayFlag : 0));
        // Array elements and string text lie elsewhere in the pool, so only their fixed slots
        // count. Walk::Object must advance by these same amounts.
        size += isArray ? kXMBArrayFootprint
                        : (TypeCode(type) == XMB_STRING ? kXMBStringFootprint : TypeSize(type));
    }
    size += n.padding;
    // Size, count and code share one 32-bit word: 131071 fills 17 bits and 2047 fills 11. The sum
    // is 64-bit so that it can't wrap before this test.
    if (size > kXMBMaxTypeSize) {
        Fail("object " + n.name + " is larger than kXMBMaxTypeSize (131071) bytes");
        return -1;
    }
    descriptor[0] = MakeTypeWord(XMB_OBJECT, static_cast<uint32_t>(n.children.size()), static_cast<uint32_t>(size));
    return nodeType[id] = Intern(descriptor);
}

// Can be called again, for instance once per byte order, as the tables are rebuilt each time. An
// error found during the data walk leaves image with its header and tables but no data, so use it
// only when true is returned.
bool XMBWriter::Write(std::vector<uint8_t>& image, bool bigEndian) {
    if (!error.empty()) {
        return false;
    }
    if (nodes.empty()) {
        return Fail("no root");
    }
    strings.clear();
    types.clear();
    typeIndex.clear();
    nodeType.assign(nodes.size(), -1);
    const uint32_t rootName = NameOffset(nodes[0].name);
    const int rootType = TypeOf(0);
    if (rootType < 0) {
        return false;
    }
    const size_t stringPool = kXMBHeaderSize;
    // Rounds up to a multiple of 4 for the 32-bit words of the table: 45 becomes 48, and 48 stays.
    const size_t typeTable = (stringPool + strings.size() + 3) & ~static_cast<size_t>(3);
    // The start of the last type plus its length is the length of the whole table. The optional
    // spare word stays zero.
    const size_t tableWords = typeIndex.back() + types.back().size() + (spareTableWord ? 1 : 0);
    const size_t dataPool = typeTable + 4 * tableWords;

    image.assign(dataPool, 0);
    Emitter e{bigEndian, image};
    memcpy(image.data(), "XMBF", 4);
    e.Put32(kXMBOffStringPool, static_cast<uint32_t>(stringPool));
    e.Put32(kXMBOffTypeTable, static_cast<uint32_t>(typeTable));
    e.Put32(kXMBOffDataPool, static_cast<uint32_t>(dataPool));
    e.Put32(kXMBOffRootName, rootName);
    e.Put32(kXMBOffRootType, typeIndex[rootType]);
    memcpy(image.data() + stringPool, strings.data(), strings.size());
    for (size_t t = 0; t < types.size(); ++t) {
        const std::vector<uint32_t>& d = types[t];
        const size_t at = typeTable + 4 * typeIndex[t];
        e.Put32(at, d[0]);
        e.Put32(at + 4, d[1]);
        for (size_t m = 2; m + 1 < d.size(); m += 2) {
            // Name offset and type word form one 64-bit field with the name in the low half, so in
            // a big-endian image the type word comes first. Two separate Put32 calls would keep
            // the name first in both orders.
            e.Put(at + 4 * m, 8, static_cast<uint64_t>(d[m]) | (static_cast<uint64_t>(d[m + 1]) << 32));
        }
    }

    // The data pool: the root's data first, out-of-line data appended as the tree is walked.
    std::vector<uint8_t> pool;
    // Kept apart from image so that the offsets stored in it count from the start of the data
    // pool.
    Emitter p{bigEndian, pool};
    struct Walk {
        XMBWriter& w;
        Emitter& p;
        uint32_t Text(const Node& n) {
            if (!n.hasText) {
                return kXMBNoString;
            }
            // The extra byte is already zero and serves as the terminator.
            const size_t at = p.Reserve(n.text.size() + 1);
            memcpy(p.out.data() + at, n.text.data(), n.text.size());
            return static_cast<uint32_t>(at);
        }
        // Writes a node into a slot its caller has reserved at that offset; whatever it refers to
        // is appended to the end of the pool.
        void Value(NodeId id, size_t at) {
            const Node& n = w.nodes[id];
            switch (n.kind) {
            case Kind::Value:
                if (n.code == XMB_STRING) {
                    p.Put32(at, Text(n));
                } else {
                    p.Put(at, qvXMBValueWidth(n.code), n.bits);
                }
                break;
            case Kind::Object:
                Object(id, at);
                break;
            case Kind::Virtual: {
                const int type = w.nodeType[id];
                const size_t object = p.Reserve(w.TypeSize(type));
                p.Put32(at, w.typeIndex[type]);
                p.Put32(at + 4, static_cast<uint32_t>(object));
                Object(id, object);
                break;
            }
            case Kind::Array: {
                const Node& a = w.nodes[id];
                if (a.shares != kInvalid) {
                    const Node& source = w.nodes[a.shares];
                    // SIZE_MAX means the source hasn't been reached in this walk. The check in
                    // SharedArray covers only the order of creation, and a source created earlier
                    // may still hang under a member that is walked later.
                    if (source.elementsAt == SIZE_MAX) {
                        w.Fail("array " + a.name + " shares the elements of an array written after it");
                        break;
                    }
                    p.Put32(at, static_cast<uint32_t>(source.children.size()));
                    p.Put32(at + 4, static_cast<uint32_t>(source.elementsAt));
                    break;
                }
                const int type = w.nodeType[id];
                // For an array, nodeType holds the type of its elements. Strings and virtuals are
                // stored as slots, so their stride is the footprint and not the type's size.
                const size_t stride = a.code == XMB_STRING ? kXMBStringFootprint
                                      : a.code == XMB_VIRTUAL ? kXMBVirtualFootprint
                                                              : w.TypeSize(type);
                // All slots are reserved in one block before any element is written, because text
                // or nested arrays appended in between would break the even stride. Element 2
                // starts at elements + 2 * stride.
                const size_t elements = p.Reserve(stride * a.children.size());
                w.nodes[id].elementsAt = elements;
                p.Put32(at, static_cast<uint32_t>(a.children.size()));
                p.Put32(at + 4, static_cast<uint32_t>(elements));
                for (size_t i = 0; i < a.children.size(); ++i) {
                    Value(a.children[i], elements + i * stride);
                }
                break;
            }
            }
        }
        // Steps through the members exactly as TypeOf added up their sizes; a change to one needs
        // the same change in the other. Padding is left as the zeros Reserve put there.
        void Object(NodeId id, size_t at) {
            for (NodeId c : w.nodes[id].children) {
                const Node& child = w.nodes[c];
                Value(c, at);
                const int type = w.nodeType[c];
                at += child.kind == Kind::Array     ? kXMBArrayFootprint
                      : child.kind == Kind::Virtual ? kXMBVirtualFootprint
                      : child.code == XMB_STRING && child.kind == Kind::Value ? kXMBStringFootprint
                                                                              : w.TypeSize(type);
            }
        }
    } walk{*this, p};
    // Clears offsets left by an earlier Write, which would otherwise pass for elements already
    // placed in this pool.
    for (Node& n : nodes) {
        n.elementsAt = SIZE_MAX;
    }
    // Puts the root object at offset 0 of the pool, where the walk starts with node 0.
    p.Reserve(TypeSize(rootType));
    walk.Object(0, 0);
    // The walk returns nothing, so a failed shared array shows only in error.
    if (!error.empty()) {
        return false;
    }
    // Offsets are stored in 32 bits, so an image beyond that range is refused before the pool is
    // joined on.
    if (dataPool + pool.size() > UINT32_MAX) {
        return Fail("image larger than 4 GB");
    }
    image.insert(image.end(), pool.begin(), pool.end());
    return true;
}
