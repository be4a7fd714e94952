#pragma once
// CXmlDom: the XML documents of the animation descriptions and options, read and written through the
// xmldoc layer: load and save, find nodes, texts and attributes, and typed values with fixed text
// forms. Nodes belong to their document (released with CXmlDom::Release). Every failure is reported
// through the error reporter and answers false.
//
// Names given to the finding operations may hold alternatives separated by ";" (MatchName).

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "xmldoc/XmlDoc.h"

class CXmlSaxHandler;

// Receives the failure reports; the default writes "!> ", the text and a line feed on stderr.
class CXmlErrorReporter {
public:
    virtual ~CXmlErrorReporter() = default;
    virtual void ReportV(const char* format, va_list args) = 0;
};

// Working memory of the layer (the save's output buffer); the default is the C library's.
class CXmlAllocator {
public:
    virtual ~CXmlAllocator() = default;
    virtual void* Alloc(size_t size) = 0;
    virtual void Free(void* block) = 0;
};

constexpr int kXmlFormatText = 512;    // formatted texts, comments and texts of SetTextFormat: 511 characters
constexpr int kXmlValueText = 128;     // a written value: 127 characters
constexpr int kXmlElementValue = 64;   // an element's value as read: 63 characters
constexpr int kXmlColorValue = 32;     // a colour component as read: 31 characters
constexpr int kXmlAttributeValue = 128;
constexpr int kXmlNodeValue = 512;
constexpr int kXmlNodeBoolValue = 64;
constexpr int kXmlNameText = 256;      // a node name compared by NodeNameMatches: 255 characters
constexpr int kXmlNameList = 512;      // a ";" list of names, with the prefix wildcards added

enum CXmlVectorCase : int {
    XML_VECTOR_UPPER = 0,           // "X", "Y", "Z", "W"
    XML_VECTOR_LOWER = 1,           // "x", "y", "z", "w"
    XML_VECTOR_UPPER_THEN_LOWER = 2,
};

class CXmlDom {
public:
    static void SetErrorReporter(CXmlErrorReporter* reporter);  // null: the default
    static void SetAllocator(CXmlAllocator* allocator);         // null: the default
    static void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));

    // True when the name matches one of the ";" alternatives (wildcards allowed), upper-cased first
    // with `upperCase`, or as a prefix with `prefix`.
    static bool MatchName(const char* name, const char* names, bool upperCase = false, bool prefix = false);

    // Documents.
    static bool CreateDocument(XmlDocument** document);
    static bool Load(XmlDocument** document, const char* fileName);
    static bool Save(XmlDocument* document, const char* fileName);
    static void Release(XmlDocument* document);
    static bool GetRequiredNode(XmlDocument* document, const char* name, XmlNode** node);
    static bool CreateElement(XmlDocument* document, const char* name, bool append, XmlNode** element);
    static bool CreateAttribute(XmlDocument* document, const char* name, XmlNode** attribute);
    // Reads a file as SAX events delivered to the handler (and the handlers it hands the reader to).
    static bool ParseWithSax(CXmlSaxHandler* handler, const char* fileName);

    // Nodes. Texts are copied into the buffer: size -1 copies them whole, otherwise at most size - 1
    // characters and a zero.
    static bool GetNodeName(XmlNode* node, char* buffer, int size);
    static bool FindChild(XmlNode* node, const char* names, XmlNode** child);
    static bool NodeNameMatches(XmlNode* node, const char* names);
    static bool GetText(XmlNode* node, char* buffer, int size);
    static bool GetChildText(XmlNode* node, const char* names, char* buffer, int size);
    static bool GetAttribute(XmlNode* node, const char* name, char* buffer, int size);
    static bool SetNodeText(XmlNode* node, const char* text);
    static bool AppendElement(XmlNode* parent, const char* name, XmlNode** element);
    static bool AppendChild(XmlNode* parent, XmlNode* node);
    static bool SetText(XmlNode* parent, const char* name, const char* text);
    static bool SetTextFormat(XmlNode* parent, const char* name, const char* pattern, ...)
        __attribute__((format(printf, 3, 4)));
    static bool SetAttributeNode(XmlNode* element, const char* name, XmlNode** attribute);
    static bool SetAttribute(XmlNode* element, const char* name, const char* text);
    static bool SetAttributeFormat(XmlNode* element, const char* name, const char* pattern, ...)
        __attribute__((format(printf, 3, 4)));
    static bool AppendComment(XmlNode* node, const char* pattern, ...) __attribute__((format(printf, 2, 3)));
    static bool IsElementNode(XmlNode* node);
    static bool IsAttributeNode(XmlNode* node);
    // Replaces é, è, "<", ">" and blanks by "_" in place (the first `length` bytes, or all with -1).
    // é and è are two bytes in UTF-8 and become one "_": answers the new length.
    static int SanitizeName(char* text, int length = -1);

    // Typed values. Child-element forms create or find a child (default names "Bool", "Int", "UInt",
    // "Float", "Int64", "UInt64", "RGB", "Vector3", "Vector4"), node forms use the node's own text
    // (or children for colours and vectors), attribute forms an attribute. Readers answer false and
    // leave the value as it was when the element, text or attribute is missing.
    static bool SetBool(XmlNode* parent, bool value, const char* name = nullptr);
    static bool SetInt(XmlNode* parent, int32_t value, const char* name = nullptr);
    static bool SetUInt(XmlNode* parent, uint32_t value, const char* name = nullptr);
    static bool SetFloat(XmlNode* parent, float value, const char* name = nullptr);
    static bool SetInt64(XmlNode* parent, int64_t value, bool hex = false, const char* name = nullptr);
    static bool SetUInt64(XmlNode* parent, uint64_t value, bool hex = false, const char* name = nullptr);
    static bool SetColor(XmlNode* parent, const float (&rgb)[3], const char* name = nullptr);
    static bool SetVector3(XmlNode* parent, const float (&v)[3], const char* name = nullptr);
    static bool SetVector4(XmlNode* parent, const float (&v)[4], const char* name = nullptr);

    static bool GetBool(XmlNode* node, bool& value, const char* names = nullptr);
    static bool GetInt(XmlNode* node, int32_t& value, const char* names = nullptr);
    static bool GetUInt(XmlNode* node, uint32_t& value, const char* names = nullptr);
    static bool GetFloat(XmlNode* node, float& value, const char* names = nullptr);
    static bool GetInt64(XmlNode* node, int64_t& value, bool hex = false, const char* names = nullptr);
    static bool GetUInt64(XmlNode* node, uint64_t& value, bool hex = false, const char* names = nullptr);
    static bool GetColor(XmlNode* node, float (&rgb)[3], const char* names = nullptr);
    static bool GetVector3(XmlNode* node, float (&v)[3], int nameCase = XML_VECTOR_UPPER, const char* names = nullptr);
    static bool GetVector4(XmlNode* node, float (&v)[4], int nameCase = XML_VECTOR_UPPER, const char* names = nullptr);

    static bool SetNodeBool(XmlNode* node, bool value);
    static bool SetNodeInt(XmlNode* node, int32_t value);
    static bool SetNodeUInt(XmlNode* node, uint32_t value);
    static bool SetNodeFloat(XmlNode* node, float value);
    static bool SetNodeInt64(XmlNode* node, int64_t value, bool hex = false);
    static bool SetNodeUInt64(XmlNode* node, uint64_t value, bool hex = false);
    static bool SetNodeColor(XmlNode* node, const float (&rgb)[3]);
    static bool SetNodeVector3(XmlNode* node, const float (&v)[3]);
    static bool SetNodeVector4(XmlNode* node, const float (&v)[4]);

    static bool GetNodeBool(XmlNode* node, bool& value);  // "true"/"yes", "false"/"no"; else fails
    static bool GetNodeInt(XmlNode* node, int32_t& value);
    static bool GetNodeUInt(XmlNode* node, uint32_t& value);
    static bool GetNodeFloat(XmlNode* node, float& value);
    static bool GetNodeInt64(XmlNode* node, int64_t& value, bool hex = false);
    static bool GetNodeUInt64(XmlNode* node, uint64_t& value, bool hex = false);
    static bool GetNodeColor(XmlNode* node, float (&rgb)[3]);
    static bool GetNodeVector3(XmlNode* node, float (&v)[3], int nameCase = XML_VECTOR_UPPER);
    static bool GetNodeVector4(XmlNode* node, float (&v)[4], int nameCase = XML_VECTOR_UPPER);

    static bool SetAttributeBool(XmlNode* element, const char* name, bool value);
    static bool SetAttributeInt(XmlNode* element, const char* name, int32_t value);
    static bool SetAttributeUInt(XmlNode* element, const char* name, uint32_t value);
    static bool SetAttributeFloat(XmlNode* element, const char* name, float value);
    static bool SetAttributeInt64(XmlNode* element, const char* name, int64_t value, bool hex = false);
    static bool SetAttributeUInt64(XmlNode* element, const char* name, uint64_t value, bool hex = false);

    static bool GetAttributeBool(XmlNode* element, const char* name, bool& value);
    static bool GetAttributeInt(XmlNode* element, const char* name, int32_t& value);
    static bool GetAttributeUInt(XmlNode* element, const char* name, uint32_t& value);
    static bool GetAttributeFloat(XmlNode* element, const char* name, float& value);
    static bool GetAttributeInt64(XmlNode* element, const char* name, int64_t& value, bool hex = false);
    static bool GetAttributeUInt64(XmlNode* element, const char* name, uint64_t& value, bool hex = false);
};
