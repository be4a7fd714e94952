#pragma once
// CXmlDoc: the system's own small XML reader and writer. The document is one text; parsing records
// only positions of each element's tags in it, and a cursor walks the tree. Edits change the text in
// place and shift the recorded positions. Loading and deciphering the file is the caller's.

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdint>

constexpr int kXmlStringInline = 255;          // characters a string holds without a heap block
constexpr int kXmlMaxTextLength = 0x3FFFFFFF;  // positions are signed 32-bit; doubling stays in range
constexpr int kXmlMaxElements = 1 << 24;       // far beyond any file read; bounds the table at 512 MB
constexpr int kXmlInitialElements = 128;       // records of a new table and the smallest reallocation
// The text every document written by the game starts with, before its first element is added.
constexpr const char* kXmlDocDeclaration = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n";

// The parser's text: an inline buffer, grown on the global heap by doubling when a text does not fit
// (a large block comes from, and goes back to, the blocks kept for the next document).
class CXmlString {
public:
    CXmlString();
    CXmlString(const char* text);  // NOLINT: texts convert implicitly, as results are compared to literals
    CXmlString(const CXmlString& other);
    CXmlString& operator=(const CXmlString& other);
    ~CXmlString();

    const char* Get() const { return text; }
    int GetLength() const { return length; }
    int GetCapacity() const { return capacity; }
    bool IsEmpty() const { return length == 0; }

    bool Set(const char* source, int count = -1);
    bool Append(const char* source, int count = -1);
    bool Replace(int at, int removed, const char* source, int count);  // source must not point into this
    bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void FormatWithin(const char* format, va_list args);  // truncated to the capacity, never grown

private:
    bool Reserve(int needed);

    char* text;
    char inlineBuffer[kXmlStringInline + 1];
    int capacity = kXmlStringInline;
    int length = 0;
    bool owned = false;
    size_t storageBytes = 0;  // of the owned block, which may hold more than capacity + 1
};

// One element: positions of its tags in the document text and its links in the tree.
struct CXmlElement {
    int32_t startTagBegin;  // the '<' of the start tag
    int32_t startTagEnd;    // the '>' of the start tag
    int32_t endTagBegin;    // the '<' of the end tag; the '/' of an empty element
    int32_t endTagEnd;      // the '>' of the end tag; an empty element's start-tag end
    int32_t reserved;
    int32_t parent;         // 0 for the top element
    int32_t firstChild;     // 0 when none
    int32_t nextSibling;    // 0 when none
};

enum CXmlNodeType : int {
    XML_NODE_NONE = 0,
    XML_NODE_ELEMENT = 1,
    XML_NODE_TEXT = 2,
    XML_NODE_WHITESPACE = 4,
    XML_NODE_CDATA = 8,
    XML_NODE_PROCESSING = 16,
    XML_NODE_COMMENT = 32,
    XML_NODE_DOCTYPE = 64,
};

class CXmlDoc {
public:
    CXmlDoc();
    explicit CXmlDoc(const char* text);
    virtual ~CXmlDoc();
    CXmlDoc(const CXmlDoc&) = delete;
    CXmlDoc& operator=(const CXmlDoc&) = delete;

    // Replaces the document with a copy of the text (when given) and parses it; false with the
    // error text set when it holds no well-formed top element.
    bool SetDoc(const char* text);
    const char* GetDoc() const { return doc.Get(); }
    const char* GetError() const { return error.Get(); }

    // Cursor. A null or empty name matches any element.
    bool FindElement(const char* name = nullptr);
    bool FindChildElement(const char* name = nullptr);
    bool IntoElement();
    bool OutOfElement();

    CXmlString GetAttribute(const char* name) const;
    bool SetAttribute(const char* name, const char* value);
    CXmlString GetData() const;
    // Inserts "<name>text</name>\r\n" (or "<name/>\r\n" without text) after the current element,
    // before it with `before`, or among the current element's children with `asChild`.
    bool AddElement(const char* name, const char* text = nullptr, bool before = false, bool asChild = false);
    const char* FormatValue(const char* format, ...) __attribute__((format(printf, 2, 3)));

    const CXmlElement& GetRecord(int index) const { return elements[index]; }
    int GetCurrentElement() const { return current; }
    int GetCurrentChild() const { return child; }
    int GetNodeType() const { return nodeType; }

private:
    struct Token {
        int begin;  // first character (after the opening quote of a quoted token)
        int end;    // one past the last character
        int next;   // where the following token search starts
        bool quoted;
    };
    enum class Step { Error, EndTag, EmptyElement, OpenElement };

    void Init();
    bool NextToken(int from, Token& token) const;
    bool TokenMatches(const Token& token, const char* name) const;
    int FindChar(int from, char c) const;
    int FindText(int from, const char* text) const;
    int SkipNode(int at) const;
    bool ElementName(int element, CXmlString& name) const;
    bool FindAttribute(int element, const char* name, Token& value) const;
    bool IsEmptyElement(int element) const;
    bool Grow(int count);
    int NewElement();
    int ParseTree();
    Step ParseStep(int parent, int& from, int& element);
    bool EndTagMatches(int element, const Token& token) const;
    bool ReadPlainEndTag(int element, int open);
    bool ReadEndTag(int element, int from);
    int ParseError(const char* message, int element);
    bool Edit(int at, int removed, const CXmlString& text);
    bool OpenEmptyElement(int element);
    int InsertPosition(int parent, int reference, bool before) const;
    void Link(int element, int parent, int reference, bool before);
    int SkipBlankToTag(int from) const;
    CXmlString Decode(int begin, int end) const;
    static CXmlString Encode(const char* text, bool attribute);

    CXmlString doc;
    CXmlString error;
    CXmlString value;
    CXmlElement* elements = nullptr;
    size_t tableBytes = 0;  // of the block under the table, which may hold more than capacity records
    int addressed = 0;  // records in use or reserved
    int capacity = 0;
    int nextFree = 1;
    int parent = 0;
    int current = 0;
    int child = 0;
    int nodeType = XML_NODE_NONE;
};
