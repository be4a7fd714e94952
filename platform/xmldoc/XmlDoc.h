#pragma once
// The XML document door: DOM documents (load, build, find, save), SAX reading of a file, and the
// indented UTF-8 writer. Backend: libxml2 (XmlDocLibxml.cpp), the only file that includes it.
//
// Nodes belong to their document and live as long as it does; a node created and never attached is
// freed with its document. Texts are UTF-8. Paths are system paths (callers map game paths first).

#include <cstddef>
#include <string>
#include <vector>

struct XmlDocument;
struct XmlNode;

enum XmlNodeKind : int {
    kXmlNodeOther = 0,
    kXmlNodeElement = 1,
    kXmlNodeAttribute = 2,
    kXmlNodeText = 3,
    kXmlNodeCData = 4,
    kXmlNodeComment = 8,
};

constexpr size_t kXmlErrorTextSize = 512;  // the parser's reason, cut to fit

struct XmlParseError {
    char reason[kXmlErrorTextSize];
    int line;      // 1-based; 0 when the error has no place in the text (file not readable)
    int position;  // column on that line, 1-based
};

// ---- documents ----
XmlDocument* XmlDocCreate();
XmlDocument* XmlDocLoad(const char* path, XmlParseError* error);  // null with the error filled
// The same from a text in memory (`size` bytes, no terminator needed).
XmlDocument* XmlDocParse(const char* text, size_t size, XmlParseError* error);
void XmlDocRelease(XmlDocument* document);
XmlNode* XmlDocRoot(XmlDocument* document);
bool XmlDocSetRoot(XmlDocument* document, XmlNode* element);  // false when it already has one
XmlNode* XmlDocCreateElement(XmlDocument* document, const char* name);    // null for an invalid name
XmlNode* XmlDocCreateAttribute(XmlDocument* document, const char* name);  // null for an invalid name
XmlNode* XmlDocCreateComment(XmlDocument* document, const char* text);
// Elements of that tag name in the sub-tree of `top` (itself included): their number, and the first.
int XmlDocFindElements(XmlNode* top, const char* tag, XmlNode** first);

// Writes the document indented, UTF-8 without byte-order mark and without declaration.
using XmlWriteFunction = bool (*)(void* context, const char* bytes, size_t count);
bool XmlDocWrite(XmlDocument* document, XmlWriteFunction write, void* context);
bool XmlDocSave(XmlDocument* document, const char* path);  // the same text straight into a file

// ---- nodes ----
int XmlNodeGetKind(const XmlNode* node);
const char* XmlNodeGetName(const XmlNode* node);  // "#text", "#cdata-section", "#comment" for those
XmlDocument* XmlNodeGetDocument(const XmlNode* node);
XmlNode* XmlNodeFirstChild(XmlNode* node);
XmlNode* XmlNodeNextSibling(XmlNode* node);
// The value of a text, CDATA, comment or attribute node; an element's text content.
bool XmlNodeGetValue(const XmlNode* node, std::string& value);
bool XmlNodeSetText(XmlNode* node, const char* text);  // replaces the children (or value) by the text
// Moves an element, text or comment under an element of the same document (never under itself).
bool XmlNodeAppendChild(XmlNode* parent, XmlNode* child);
bool XmlElementGetAttribute(const XmlNode* element, const char* name, std::string& value);
// Sets an attribute node that is not yet on an element, replacing one of the same name.
bool XmlElementSetAttributeNode(XmlNode* element, XmlNode* attribute);

// ---- SAX reading ----
class XmlSaxAttributes {
public:
    int GetCount() const { return static_cast<int>(names.size()); }
    const char* GetName(int index) const { return names[index].c_str(); }
    const char* GetValue(int index) const { return values[index].c_str(); }
    const char* Find(const char* name) const;  // null when absent

    std::vector<std::string> names;
    std::vector<std::string> values;
};

// Receives the events of a SAX reading; returning false stops the reading as failed.
class XmlSaxContent {
public:
    virtual ~XmlSaxContent() = default;
    virtual bool StartDocument() { return true; }
    virtual bool EndDocument() { return true; }
    virtual bool StartElement(const char* name, const XmlSaxAttributes& attributes) = 0;
    virtual bool EndElement(const char* name) = 0;
    virtual bool Characters(const char* text, size_t length) = 0;
};

// Every event goes to the content handler set at that moment, so handlers can hand the reader over.
class XmlSaxReader {
public:
    void SetContentHandler(XmlSaxContent* handler) { content = handler; }
    XmlSaxContent* GetContentHandler() const { return content; }
    bool ParseFile(const char* path, XmlParseError* error);  // false: unreadable, malformed or stopped

private:
    XmlSaxContent* content = nullptr;
};
