// CXmlDom: reporter and allocator, name matching, documents and nodes.

#include "qvXMB/CXmlDom.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "qvXMB/CXmlDomLocal.h"
#include "qvXMB/CXmlSaxHandler.h"
#include "qvFile/qvFile.h"
#include "qvSys/qvSysLog.h"

namespace {

constexpr int kReportText = 511;        // a report: 510 characters and the zero
constexpr size_t kStreamBuffer = 4096;  // bytes of a save staged before each write to the file

const char kErrAppendChild[] = "Cant set element as a child !";
const char kErrNoDocument[] = "Can't get document interface !";
const char kErrCreateElement[] = "Can't create root element into xml document !";
const char kErrParse[] = "Failed at parsing xml file (file not found ?)";

// In force until SetErrorReporter installs another. The text is formatted once into a local
// buffer, where vsnprintf cuts a longer report, and then goes to stderr and also to an attached
// debugger.
class DefaultReporter : public CXmlErrorReporter {
public:
    void ReportV(const char* format, va_list args) override {
        char text[kReportText];
        vsnprintf(text, sizeof text, format, args);
        fprintf(stderr, "!> %s\n", text);
        if (qvSysIsDebuggerAttached()) {
            qvSysDebugPrint("!> %s\n", text);
        }
    }
};

class DefaultAllocator : public CXmlAllocator {
public:
    void* Alloc(size_t size) override { return malloc(size); }
    void Free(void* block) override { free(block); }
};

DefaultReporter g_defaultReporter;
DefaultAllocator g_defaultAllocator;
// Neither pointer is ever null: the setters put the default object back when they are given null,
// so the code below uses both without a check.
CXmlErrorReporter* g_reporter = &g_defaultReporter;
CXmlAllocator* g_allocator = &g_defaultAllocator;

// The output file of a save, created anew; the writer's text is staged in a buffer of the allocator.
class FileStream {
public:
    // Covers the paths where Close was not reached. Staged bytes are not flushed here, so only
    // Close can complete a save. The block goes back to the allocator in force now, which must
    // therefore be the one that Open used; Free receives null if that allocation failed.
    ~FileStream() {
        if (file) {
            fclose(file);
        }
        g_allocator->Free(buffer);
    }
    // Both members are set even if one step fails, and the destructor then cleans up whichever was
    // obtained.
    bool Open(const char* path) {
        file = fopen(path, "wb");
        buffer = static_cast<char*>(g_allocator->Alloc(kStreamBuffer));
        return file && buffer;
    }
    // Static with a self pointer so that it can be handed to XmlDocWrite as a plain callback. Text
    // is copied in pieces as large as the free room: with 4000 bytes staged, a write of 200 copies
    // 96, flushes the full 4096 on the next round and stages the other 104.
    static bool Write(void* self, const char* bytes, size_t count) {
        FileStream& s = *static_cast<FileStream*>(self);
        while (count > 0) {
            // A full buffer is flushed only when more bytes arrive, so after the last write up to
            // 4096 bytes are still waiting for Close.
            if (s.used == kStreamBuffer && !s.Flush()) {
                return false;
            }
            const size_t n = count < kStreamBuffer - s.used ? count : kStreamBuffer - s.used;
            memcpy(s.buffer + s.used, bytes, n);
            s.used += n;
            bytes += n;
            count -= n;
        }
        return true;
    }
    bool Close() {
        bool ok = Flush();
        // fclose comes first in the expression so that the file is closed even when the flush
        // failed. Its own result counts too, since the C library may write its last buffered bytes
        // only then.
        ok = fclose(file) == 0 && ok;
        // Cleared so that the destructor does not close the file a second time.
        file = nullptr;
        return ok;
    }

private:
    bool Flush() {
        const bool ok = fwrite(buffer, 1, used, file) == used;
        used = 0;
        return ok;
    }

    FILE* file = nullptr;
    char* buffer = nullptr;
    size_t used = 0;
};

bool MapPath(const char* fileName, char (&path)[kFileSystemPathSize]) {
    return fileName && qvFileSystemPath(fileName, path, sizeof path);
}

// A line of 1 or more means the parser knew where it stopped; otherwise only the reason is
// reported. The message shows the caller's file name, not the mapped path.
void ReportParseError(const XmlParseError& error, const char* fileName) {
    if (error.line >= 1) {
        CXmlDom::Report("%s\nError on line %d, position %d in \"%s\".\n", error.reason, error.line, error.position,
                        fileName);
    } else {
        CXmlDom::Report("%s", error.reason);
    }
}

// Text too long for the buffer is cut and still counts as success; only a formatting error, which
// vsnprintf reports as a negative number, answers false. The caller keeps the duty to call va_end.
bool FormatInto(char (&text)[kXmlFormatText], const char* pattern, va_list args) {
    return vsnprintf(text, sizeof text, pattern, args) >= 0;
}

}  // namespace

// Copies as much as fits and ends it with a zero; a cut text still answers true. With size 4,
// "hello" becomes "hel". Size -1 means no limit, so the caller must have room for the whole text
// and its zero. A null buffer, size 0 and sizes below -1 are refused.
bool CXmlCopyOut(const std::string& text, char* buffer, int size) {
    if (!buffer || size == 0 || size < -1) {
        return false;
    }
    const size_t n = size == -1 ? text.size() : (text.size() < static_cast<size_t>(size - 1) ? text.size() : static_cast<size_t>(size - 1));
    memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return true;
}

// Looks at direct children only and returns the first match in document order, or null. The names
// argument is a pattern list as MatchName takes it.
XmlNode* CXmlFindChildElement(XmlNode* node, const char* names) {
    for (XmlNode* child = XmlNodeFirstChild(node); child; child = XmlNodeNextSibling(child)) {
        if (XmlNodeGetKind(child) == kXmlNodeElement && CXmlDom::MatchName(XmlNodeGetName(child), names)) {
            return child;
        }
    }
    return nullptr;
}

// Takes only the first text or CDATA child and does not join later ones: for an element holding
// "x", a child element and then "y", the result is "x". An element without such a child answers
// false.
bool CXmlFirstText(XmlNode* node, std::string& text) {
    for (XmlNode* child = XmlNodeFirstChild(node); child; child = XmlNodeNextSibling(child)) {
        const int kind = XmlNodeGetKind(child);
        if (kind == kXmlNodeText || kind == kXmlNodeCData) {
            return XmlNodeGetValue(child, text);
        }
    }
    return false;
}

// ---- reporter, allocator, names ----

void CXmlDom::SetErrorReporter(CXmlErrorReporter* reporter) { g_reporter = reporter ? reporter : &g_defaultReporter; }

void CXmlDom::SetAllocator(CXmlAllocator* allocator) { g_allocator = allocator ? allocator : &g_defaultAllocator; }

void CXmlDom::Report(const char* format, ...) {
    va_list args;
    va_start(args, format);
    g_reporter->ReportV(format, args);
    va_end(args);
}

// Tests a name against alternatives separated by semicolons. With prefix set, the list is first
// rewritten so that each alternative matches any name starting with it: "ab;cd" becomes "ab*;cd*".
// A null name or list never matches.
bool CXmlDom::MatchName(const char* name, const char* names, bool upperCase, bool prefix) {
    if (!name || !names) {
        return false;
    }
    char list[kXmlNameList];
    const char* patterns = names;
    if (prefix) {
        // Each alternative becomes "alternative*".
        size_t n = 0;
        for (const char* p = names;; ++p) {
            const bool end = *p == '\0' || *p == ';';
            // An empty alternative gets no star, since a bare "*" would match every name: "ab;;cd"
            // becomes "ab*;;cd*".
            if (end && p > names && p[-1] != ';') {
                // One byte is kept for the closing zero. A list that does not fit is refused
                // rather than cut, as a cut list would test against the wrong alternatives.
                if (n + 1 >= sizeof list) {
                    return false;
                }
                list[n++] = '*';
            }
            if (*p == '\0') {
                break;
            }
            if (n + 1 >= sizeof list) {
                return false;
            }
            list[n++] = *p;
        }
        list[n] = '\0';
        patterns = list;
    }
    return qvWildcardMatchList(patterns, upperCase ? QV_WILDCARD_UPPER : 0, name);
}

// ---- documents ----

bool CXmlDom::CreateDocument(XmlDocument** document) {
    XmlDocument* created = XmlDocCreate();
    if (!created || !document) {
        XmlDocRelease(created);
        Report("Failed at creating XML Parser interface !");
        return false;
    }
    *document = created;
    return true;
}

bool CXmlDom::Load(XmlDocument** document, const char* fileName) {
    // Cleared before anything can fail, so a caller who gave a valid pointer finds null after a
    // failed load.
    if (document) {
        *document = nullptr;
    }
    char path[kFileSystemPathSize];
    if (!document || !MapPath(fileName, path)) {
        Report(kErrParse);
        return false;
    }
    XmlParseError error{};
    XmlDocument* loaded = XmlDocLoad(path, &error);
    if (!loaded) {
        // Two reports follow a failed load: the parser's reason, with its position if known, and
        // then the general message.
        ReportParseError(error, fileName);
        Report(kErrParse);
        return false;
    }
    *document = loaded;
    return true;
}

// Written through our own file stream; should that path fail, by the layer straight into the file.
bool CXmlDom::Save(XmlDocument* document, const char* fileName) {
    char path[kFileSystemPathSize];
    if (document && MapPath(fileName, path)) {
        {
            FileStream stream;
            // The order matters: Close writes the bytes still staged, so the save counts as done
            // only after it succeeds.
            if (stream.Open(path) && XmlDocWrite(document, FileStream::Write, &stream) && stream.Close()) {
                return true;
            }
        }
        // The block above has ended, so the stream's destructor has closed the file before the
        // second attempt uses the same path.
        if (XmlDocSave(document, path)) {
            return true;
        }
    }
    Report("Failed at saving xml file (path unreachable ?)");
    return false;
}

void CXmlDom::Release(XmlDocument* document) { XmlDocRelease(document); }

// Answers the root itself when its name matches, and otherwise searches below it for the name. The
// node is written only on success.
bool CXmlDom::GetRequiredNode(XmlDocument* document, const char* name, XmlNode** node) {
    XmlNode* root = XmlDocRoot(document);
    if (!root || !node) {
        Report("Can't get root node from xml doc for exportation !");
        return false;
    }
    if (MatchName(XmlNodeGetName(root), name)) {
        *node = root;
        return true;
    }
    // MatchName has already refused a null name, so it arrives here and is reported without
    // reaching the search or a %s.
    if (!name) {
        Report("Required node (%s) not found in XML !", "(null)");
        return false;
    }
    XmlNode* first = nullptr;
    // Only an answer of exactly 1 is accepted; any other result is reported as not found.
    if (XmlDocFindElements(root, name, &first) != 1) {
        Report("Required node (%s) not found in XML", name);
        return false;
    }
    *node = first;
    return true;
}

// Creates the element in the document and, with append set, makes it the root. AppendElement
// passes false because it attaches the element to a parent instead. The element pointer may be
// null when the caller does not need the node.
bool CXmlDom::CreateElement(XmlDocument* document, const char* name, bool append, XmlNode** element) {
    XmlNode* created = XmlDocCreateElement(document, name);
    if (!created) {
        Report(kErrCreateElement);
        return false;
    }
    if (append && !XmlDocSetRoot(document, created)) {
        Report("Can't append node to the document !");
        return false;
    }
    if (element) {
        *element = created;
    }
    return true;
}

bool CXmlDom::CreateAttribute(XmlDocument* document, const char* name, XmlNode** attribute) {
    XmlNode* created = XmlDocCreateAttribute(document, name);
    if (!created) {
        Report(kErrCreateElement);
        return false;
    }
    if (attribute) {
        *attribute = created;
    }
    return true;
}

bool CXmlDom::ParseWithSax(CXmlSaxHandler* handler, const char* fileName) {
    char path[kFileSystemPathSize];
    if (!handler || !MapPath(fileName, path)) {
        Report(kErrParse);
        return false;
    }
    XmlSaxReader reader;
    reader.SetContentHandler(handler);
    // The handler can reach the reader only while the parse runs. The reader lives on this stack
    // frame, so the pointer is taken back below before the function returns, on success and
    // failure alike.
    handler->SetReader(&reader);
    XmlParseError error{};
    const bool ok = reader.ParseFile(path, &error);
    handler->SetReader(nullptr);
    if (!ok) {
        ReportParseError(error, fileName);
    }
    return ok;
}

// ---- nodes ----

bool CXmlDom::GetNodeName(XmlNode* node, char* buffer, int size) {
    return node && CXmlCopyOut(XmlNodeGetName(node), buffer, size);
}

// Leaves child untouched when nothing matches, so callers must test the answer before they use it.
bool CXmlDom::FindChild(XmlNode* node, const char* names, XmlNode** child) {
    XmlNode* found = CXmlFindChildElement(node, names);
    if (!found || !child) {
        return false;
    }
    *child = found;
    return true;
}

// Compares the copy that GetNodeName makes, so a name longer than the local buffer is matched in
// its cut form.
bool CXmlDom::NodeNameMatches(XmlNode* node, const char* names) {
    char name[kXmlNameText];
    return GetNodeName(node, name, sizeof name) && MatchName(name, names);
}

bool CXmlDom::GetText(XmlNode* node, char* buffer, int size) {
    std::string text;
    return CXmlFirstText(node, text) && CXmlCopyOut(text, buffer, size);
}

bool CXmlDom::GetChildText(XmlNode* node, const char* names, char* buffer, int size) {
    XmlNode* child;
    // The && keeps the unset child pointer from being read when no child was found.
    return FindChild(node, names, &child) && GetText(child, buffer, size);
}

bool CXmlDom::GetAttribute(XmlNode* node, const char* name, char* buffer, int size) {
    std::string text;
    return XmlElementGetAttribute(node, name, text) && CXmlCopyOut(text, buffer, size);
}

bool CXmlDom::SetNodeText(XmlNode* node, const char* text) {
    if (!XmlNodeSetText(node, text)) {
        Report("Cant set text value to a node !");
        return false;
    }
    return true;
}

// Needs a parent that belongs to a document, since the new element is created by that document and
// then appended. The element pointer is written only after the append has succeeded.
bool CXmlDom::AppendElement(XmlNode* parent, const char* name, XmlNode** element) {
    XmlDocument* document = XmlNodeGetDocument(parent);
    if (!document) {
        Report(kErrNoDocument);
        return false;
    }
    XmlNode* created;
    if (!CreateElement(document, name, false, &created)) {
        return false;
    }
    if (!XmlNodeAppendChild(parent, created)) {
        Report(kErrAppendChild);
        return false;
    }
    if (element) {
        *element = created;
    }
    return true;
}

bool CXmlDom::AppendChild(XmlNode* parent, XmlNode* node) {
    if (!XmlNodeAppendChild(parent, node)) {
        Report(kErrAppendChild);
        return false;
    }
    return true;
}

// Adds a new element on each call, even when the parent already has one of that name.
bool CXmlDom::SetText(XmlNode* parent, const char* name, const char* text) {
    XmlNode* element;
    return AppendElement(parent, name, &element) && SetNodeText(element, text);
}

bool CXmlDom::SetTextFormat(XmlNode* parent, const char* name, const char* pattern, ...) {
    char text[kXmlFormatText];
    va_list args;
    va_start(args, pattern);
    const bool formatted = FormatInto(text, pattern, args);
    va_end(args);
    // A formatting error ends the call without a report, before any element is created.
    return formatted && SetText(parent, name, text);
}

// Creates an attribute without a value and attaches it to the element; SetAttribute then fills in
// the text. The kind is checked first, so other nodes are refused before anything is created.
bool CXmlDom::SetAttributeNode(XmlNode* element, const char* name, XmlNode** attribute) {
    if (!IsElementNode(element)) {
        Report("pParent is not an element !?!?");
        return false;
    }
    XmlDocument* document = XmlNodeGetDocument(element);
    if (!document) {
        Report(kErrNoDocument);
        return false;
    }
    XmlNode* created;
    if (!CreateAttribute(document, name, &created)) {
        return false;
    }
    if (!XmlElementSetAttributeNode(element, created)) {
        Report("Can't set attribute to an element !");
        return false;
    }
    if (attribute) {
        *attribute = created;
    }
    return true;
}

bool CXmlDom::SetAttribute(XmlNode* element, const char* name, const char* text) {
    XmlNode* attribute;
    if (!SetAttributeNode(element, name, &attribute)) {
        // This follows the report from SetAttributeNode, which gives the cause but not the
        // attribute's name.
        Report("Can't create attribute '%s' !", name ? name : "(null)");
        return false;
    }
    return SetNodeText(attribute, text);
}

bool CXmlDom::SetAttributeFormat(XmlNode* element, const char* name, const char* pattern, ...) {
    char text[kXmlFormatText];
    va_list args;
    va_start(args, pattern);
    const bool formatted = FormatInto(text, pattern, args);
    va_end(args);
    return formatted && SetAttribute(element, name, text);
}

bool CXmlDom::AppendComment(XmlNode* node, const char* pattern, ...) {
    char text[kXmlFormatText];
    va_list args;
    va_start(args, pattern);
    const bool formatted = FormatInto(text, pattern, args);
    va_end(args);
    // A formatting error leaves the comment null and so ends in the same report as a failed
    // creation or append.
    XmlNode* comment = formatted ? XmlDocCreateComment(XmlNodeGetDocument(node), text) : nullptr;
    if (!comment || !XmlNodeAppendChild(node, comment)) {
        Report(kErrAppendChild);
        return false;
    }
    return true;
}

bool CXmlDom::IsElementNode(XmlNode* node) { return XmlNodeGetKind(node) == kXmlNodeElement; }

bool CXmlDom::IsAttributeNode(XmlNode* node) { return XmlNodeGetKind(node) == kXmlNodeAttribute; }

// Rewrites the text in place and returns its new length. Angle brackets, spaces and tabs each
// become an underscore, and so does a two-byte UTF-8 "é" or "è". The six bytes of "<é b>" become
// "___b_", and the result is 5. A negative length means the text ends with a zero.
int CXmlDom::SanitizeName(char* text, int length) {
    if (!text) {
        return 0;
    }
    const int n = length < 0 ? static_cast<int>(strlen(text)) : length;
    int out = 0;
    for (int i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // Both letters start with byte 0xC3. The test for i + 1 keeps the look at the second byte
        // within the given length.
        const bool accented = c == 0xC3 && i + 1 < n &&
                              (static_cast<unsigned char>(text[i + 1]) == 0xA9 || static_cast<unsigned char>(text[i + 1]) == 0xA8);
        if (accented) {
            ++i;
        }
        // out never runs ahead of i, so no byte is overwritten before it has been read.
        text[out++] = (accented || c == '<' || c == '>' || c == ' ' || c == '\t') ? '_' : static_cast<char>(c);
    }
    // A zero is written only when the text has shrunk, so nothing past the given length is
    // touched.
    if (out < n) {
        text[out] = '\0';
    }
    return out;
}
