#pragma once
// Builds XMB images from a tree made in code: objects with named members, typed values, texts,
// arrays and objects reached through VIRTUAL members. Writes either byte order.
//
// Layout written: header, string pool of names at 0x1C, type table, data pool. Types are shared
// between members of equal shape; the root's data opens the data pool, out-of-line data
// (array elements, texts, virtual objects) follows in the order the tree is walked.

#include <cstdint>
#include <string>
#include <vector>

#include "qvXMB/qvXMB.h"

class XMBWriter {
public:
    using NodeId = int;
    static constexpr NodeId kInvalid = -1;

    // Each call adds a member to an object, or an element to an array (name ignored). Answers the new
    // node, or kInvalid when the parent cannot take it (see Error()).
    NodeId Root(const char* name);
    NodeId Object(NodeId parent, const char* name);
    NodeId Virtual(NodeId parent, const char* name);  // an object reached through a VIRTUAL member
    NodeId Array(NodeId parent, const char* name, uint32_t elementCode);
    NodeId Int(NodeId parent, const char* name, uint32_t code, int64_t value);    // BOOL, SINT*, UINT*
    NodeId Real(NodeId parent, const char* name, uint32_t code, double value);    // FLOAT, DOUBLE
    NodeId Text(NodeId parent, const char* name, const char* text);              // null: no text
    // An array of UINT8 holding the bytes, stored as one block (a file carried inside a document).
    NodeId Bytes(NodeId parent, const char* name, const uint8_t* bytes, size_t count);
    // Unusual but valid forms: an array member whose elements are those of an array written earlier
    // (one data block for both), and an object type declared `extra` bytes larger than its members
    // (its elements then step by the declared size; every element of one array needs the same).
    NodeId SharedArray(NodeId parent, const char* name, NodeId source);
    bool Pad(NodeId object, uint32_t extra);
    bool spareTableWord = false;  // a zero word after the last type descriptor

    // The image in the wanted byte order; false with Error() set when the tree cannot be stored.
    bool Write(std::vector<uint8_t>& image, bool bigEndian);
    const std::string& Error() const { return error; }

private:
    enum class Kind { Object, Virtual, Array, Value };
    struct Node {
        Kind kind;
        std::string name;
        uint32_t code;  // value code of a value, or of an array's elements
        uint64_t bits;  // integer value or the bits of a float or double
        bool hasText;
        std::string text;
        std::vector<NodeId> children;
        uint32_t padding = 0;           // an object's declared size beyond its members
        NodeId shares = kInvalid;       // an array that reuses this earlier array's elements
        size_t elementsAt = SIZE_MAX;   // where this array's elements were written in the pool
    };
    struct Emitter;

    NodeId Add(NodeId parent, const char* name, Kind kind, uint32_t code);
    bool Fail(const std::string& text);
    uint32_t NameOffset(const std::string& name);
    int TypeOf(NodeId id);
    int LeafType(uint32_t code);
    int ElementType(NodeId array);
    int Intern(const std::vector<uint32_t>& descriptor);
    uint32_t TypeSize(int type) const;
    uint32_t TypeCode(int type) const;

    std::vector<Node> nodes;
    std::string error;
    // Built by Write.
    std::vector<char> strings;
    std::vector<std::vector<uint32_t>> types;  // descriptor words, member entries as (name, high)
    std::vector<uint32_t> typeIndex;           // word index of each type in the table
    std::vector<int> nodeType;
};
