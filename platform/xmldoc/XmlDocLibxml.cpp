// The xmldoc layer over libxml2.

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>

#include "xmldoc/XmlDoc.h"

// Handles in the door's interface are libxml2 nodes under another type: casts turn one into the
// other, and the document's `_private` field leads from a node back to its XmlDocument. A created
// node is listed as loose until it is attached, and whatever is still loose is freed just before
// the tree, so each node has one owner at a time. Loading and parsing gather libxml2's errors in
// an ErrorScope, which must be set up after Prepare. SAX reading builds no element tree: the
// callbacks find their SaxRun through the parser context and pass each event to the handler set at
// that moment, until one returns false.
struct XmlDocument {
    xmlDocPtr doc;
    std::vector<xmlNodePtr> loose;  // created and not attached yet: freed with the document
};

namespace {

// Documents are read without network access and without the blank text nodes of indentation.
constexpr int kLoadOptions = XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
// XML_PARSE_NOENT is not requested here, and AttributeValue relies on that when it turns "&#38;"
// back into a character.
constexpr int kSaxOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
constexpr int kSaveOptions = XML_SAVE_FORMAT | XML_SAVE_NO_DECL;

void SilentGeneric(void*, const char*, ...) {}
void SilentStructured(void*, xmlErrorPtr) {}

// libxml2 keeps its error handlers per thread: every entry point quiets them for the calling thread,
// so that errors reach the caller through XmlParseError and never the terminal.
void Prepare() {
    // The library is initialised once per process, while the two handler calls below run on every
    // call because another thread may be the one calling.
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
    xmlSetGenericErrorFunc(nullptr, SilentGeneric);
    xmlSetStructuredErrorFunc(nullptr, SilentStructured);
}

// An XmlNode pointer is the libxml2 node's own address, so these conversions allocate nothing and
// a null stays null.
xmlNodePtr Native(XmlNode* node) { return reinterpret_cast<xmlNodePtr>(node); }
const xmlNode* Native(const XmlNode* node) { return reinterpret_cast<const xmlNode*>(node); }
XmlNode* Door(xmlNodePtr node) { return reinterpret_cast<XmlNode*>(node); }
const xmlChar* Chars(const char* text) { return reinterpret_cast<const xmlChar*>(text); }
const char* Text(const xmlChar* text) { return reinterpret_cast<const char*>(text); }

// Works for attributes too, since xmlAttr begins with the same fields as xmlNode, `doc` among
// them. Gives null for a null node or one without a document.
XmlDocument* Owner(const xmlNode* node) {
    return node && node->doc ? static_cast<XmlDocument*>(node->doc->_private) : nullptr;
}

// Records a new node as owned by the document's loose list. A failed creation arrives as null, is
// not recorded, and goes back to the caller as null.
XmlNode* Track(XmlDocument* document, xmlNodePtr node) {
    if (node) {
        node->doc->_private = document;
        document->loose.push_back(node);
    }
    return Door(node);
}

// Must run before a node is linked into a tree; otherwise XmlDocRelease would free it once from
// the list and again with the tree. A node that is not in the list is left as it is.
void Untrack(xmlNodePtr node) {
    if (XmlDocument* owner = Owner(node)) {
        std::vector<xmlNodePtr>& loose = owner->loose;
        loose.erase(std::remove(loose.begin(), loose.end(), node), loose.end());
    }
}

// Copies libxml2's message, or the fallback when there is none, cut to 511 characters plus the
// terminator. A null `error` means the caller does not want the reason.
void FillError(XmlParseError* error, const xmlError* source, const char* fallback) {
    if (!error) {
        return;
    }
    const char* reason = source && source->message ? source->message : fallback;
    snprintf(error->reason, sizeof error->reason, "%s", reason);
    size_t n = strlen(error->reason);
    // libxml2 ends its messages with a newline; it is cut off so that the reason can be placed
    // inside a line of text.
    while (n > 0 && (error->reason[n - 1] == '\n' || error->reason[n - 1] == '\r')) {
        error->reason[--n] = '\0';
    }
    error->line = source ? source->line : 0;
    // For parser errors libxml2 keeps the column in `int2`.
    error->position = source ? source->int2 : 0;
}

// Collects the first error of a parse (the first warning when there is no error): the parser goes on
// after an error and its last one is often only a consequence of the first.
class ErrorScope {
public:
    // Registers this object's address as the callback context, so the scope has to stay in place
    // until the parse ends. Prepare installs the silent handler and would undo this if it were
    // called afterwards.
    ErrorScope() { xmlSetStructuredErrorFunc(this, Collect); }
    ~ErrorScope() { xmlSetStructuredErrorFunc(nullptr, SilentStructured); }
    void Fill(XmlParseError* error, const char* fallback) const {
        if (!error) {
            return;
        }
        // An error wins over a warning even when the warning came earlier. The fallback is used
        // when libxml2 reported neither, for instance when the path was null and no parse was
        // tried.
        if (haveError || haveWarning) {
            *error = haveError ? first : firstWarning;
        } else {
            FillError(error, nullptr, fallback);
        }
    }

private:
    static void Collect(void* context, xmlErrorPtr source) {
        ErrorScope& scope = *static_cast<ErrorScope*>(context);
        if (!source) {
            return;
        }
        // The comparison takes in XML_ERR_FATAL as well, which ranks above XML_ERR_ERROR. Later
        // errors find `haveError` set and are dropped.
        if (source->level >= XML_ERR_ERROR && !scope.haveError) {
            FillError(&scope.first, source, "");
            scope.haveError = true;
        } else if (source->level == XML_ERR_WARNING && !scope.haveWarning) {
            FillError(&scope.firstWarning, source, "");
            scope.haveWarning = true;
        }
    }

    XmlParseError first{};
    XmlParseError firstWarning{};
    bool haveError = false;
    bool haveWarning = false;
};

// Climbs the parent links from `node` up to the top. XmlNodeAppendChild uses it to refuse a move
// that would make a node its own descendant.
bool IsAncestorOrSelf(const xmlNode* candidate, const xmlNode* node) {
    for (; node; node = node->parent) {
        if (node == candidate) {
            return true;
        }
    }
    return false;
}

// State of one XmlDocWrite call, kept on its stack and reached by WriteThrough through the
// callback context.
struct WriteTarget {
    XmlWriteFunction write;
    void* context;
    bool failed;
};

int WriteThrough(void* context, const char* bytes, int count) {
    WriteTarget* target = static_cast<WriteTarget*>(context);
    // After the first failure the caller's function is not called again, so it gets no later piece
    // of a text that already has a gap. The -1 tells libxml2 that the write failed.
    if (target->failed || !target->write(target->context, bytes, static_cast<size_t>(count))) {
        target->failed = true;
        return -1;
    }
    return count;
}

}  // namespace

// ---- documents ----

XmlDocument* XmlDocCreate() {
    Prepare();
    xmlDocPtr doc = xmlNewDoc(Chars("1.0"));
    if (!doc) {
        return nullptr;
    }
    XmlDocument* document = new XmlDocument{doc, {}};
    doc->_private = document;
    return document;
}

// A malformed file gives null, not a partial tree, because kLoadOptions does not ask for recovery.
// The finished document does not depend on the parser context, which is freed on both paths.
XmlDocument* XmlDocLoad(const char* path, XmlParseError* error) {
    Prepare();
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) {
        FillError(error, nullptr, "no memory for the parser");
        return nullptr;
    }
    ErrorScope errors;
    xmlDocPtr doc = path ? xmlCtxtReadFile(context, path, nullptr, kLoadOptions) : nullptr;
    if (!doc) {
        errors.Fill(error, "the file cannot be read");
        xmlFreeParserCtxt(context);
        return nullptr;
    }
    xmlFreeParserCtxt(context);
    XmlDocument* document = new XmlDocument{doc, {}};
    doc->_private = document;
    return document;
}

XmlDocument* XmlDocParse(const char* text, size_t size, XmlParseError* error) {
    Prepare();
    // libxml2 takes the size as an int, so a larger one is refused before the cast below could
    // change its value.
    if (!text || size > static_cast<size_t>(INT_MAX)) {
        FillError(error, nullptr, "no text to parse");
        return nullptr;
    }
    xmlParserCtxtPtr context = xmlNewParserCtxt();
    if (!context) {
        FillError(error, nullptr, "no memory for the parser");
        return nullptr;
    }
    ErrorScope errors;
    xmlDocPtr doc = xmlCtxtReadMemory(context, text, static_cast<int>(size), nullptr, nullptr, kLoadOptions);
    if (!doc) {
        errors.Fill(error, "the text cannot be parsed");
        xmlFreeParserCtxt(context);
        return nullptr;
    }
    xmlFreeParserCtxt(context);
    XmlDocument* document = new XmlDocument{doc, {}};
    doc->_private = document;
    return document;
}

void XmlDocRelease(XmlDocument* document) {
    if (!document) {
        return;
    }
    // Loose nodes go before xmlFreeDoc because freeing them still reads their document, whose
    // dictionary may hold their strings. Freeing a loose element takes its attached children
    // along; they left the list when they were attached.
    for (xmlNodePtr node : document->loose) {
        if (node->type == XML_ATTRIBUTE_NODE) {
            xmlFreeProp(reinterpret_cast<xmlAttrPtr>(node));
        } else {
            xmlFreeNode(node);
        }
    }
    xmlFreeDoc(document->doc);
    delete document;
}

XmlNode* XmlDocRoot(XmlDocument* document) { return document ? Door(xmlDocGetRootElement(document->doc)) : nullptr; }

bool XmlDocSetRoot(XmlDocument* document, XmlNode* element) {
    xmlNodePtr node = Native(element);
    // A second root is refused because xmlDocSetRootElement would unlink the old one and leave it
    // with no owner.
    if (!document || !node || node->type != XML_ELEMENT_NODE || node->doc != document->doc ||
        xmlDocGetRootElement(document->doc)) {
        return false;
    }
    Untrack(node);
    // The element may be a child inside a loose sub-tree and so not in the list itself; unlinking
    // takes it out of that parent first.
    xmlUnlinkNode(node);
    xmlDocSetRootElement(document->doc, node);
    return true;
}

XmlNode* XmlDocCreateElement(XmlDocument* document, const char* name) {
    // xmlValidateName returns 0 for a valid name, and the 0 passed to it forbids surrounding
    // blanks. A name such as "a:b" passes and is stored whole, without being tied to a namespace.
    if (!document || !name || xmlValidateName(Chars(name), 0) != 0) {
        return nullptr;
    }
    return Track(document, xmlNewDocNode(document->doc, nullptr, Chars(name), nullptr));
}

XmlNode* XmlDocCreateAttribute(XmlDocument* document, const char* name) {
    if (!document || !name || xmlValidateName(Chars(name), 0) != 0) {
        return nullptr;
    }
    return Track(document, reinterpret_cast<xmlNodePtr>(xmlNewDocProp(document->doc, Chars(name), nullptr)));
}

XmlNode* XmlDocCreateComment(XmlDocument* document, const char* text) {
    if (!document) {
        return nullptr;
    }
    return Track(document, xmlNewDocComment(document->doc, Chars(text ? text : "")));
}

// Compares libxml2's node name, which for a parsed element with a bound prefix is the local part:
// "item" finds `<p:item>`.
int XmlDocFindElements(XmlNode* top, const char* tag, XmlNode** first) {
    if (first) {
        *first = nullptr;
    }
    xmlNodePtr root = Native(top);
    if (!root || !tag) {
        return 0;
    }
    int count = 0;
    // Depth-first over the sub-tree without recursion.
    for (xmlNodePtr node = root; node;) {
        if (node->type == XML_ELEMENT_NODE && xmlStrEqual(node->name, Chars(tag))) {
            if (count++ == 0 && first) {
                *first = Door(node);
            }
        }
        // Only elements are entered. The children of an entity reference node lead to the entity's
        // declaration, whose parents do not lead back to `root`.
        if (node->type == XML_ELEMENT_NODE && node->children) {
            node = node->children;
            continue;
        }
        // Climbs until a node has a next sibling or `root` is reached, and stopping at `root`
        // keeps the walk out of its siblings. With root holding a and c, and b inside a, the order
        // is root, a, b, c: from b it climbs to a and steps to c, and from c it climbs to root and
        // ends.
        while (node != root && !node->next) {
            node = node->parent;
        }
        node = node == root ? nullptr : node->next;
    }
    return count;
}

bool XmlDocWrite(XmlDocument* document, XmlWriteFunction write, void* context) {
    if (!document || !write) {
        return false;
    }
    Prepare();
    WriteTarget target{write, context, false};
    xmlSaveCtxtPtr save = xmlSaveToIO(WriteThrough, nullptr, &target, "UTF-8", kSaveOptions);
    if (!save) {
        return false;
    }
    xmlSaveDoc(save, document->doc);
    // Closing flushes what is still buffered, so WriteThrough can be called here, and
    // `target.failed` is read only afterwards.
    const int written = xmlSaveClose(save);
    return written >= 0 && !target.failed;
}

bool XmlDocSave(XmlDocument* document, const char* path) {
    if (!document || !path) {
        return false;
    }
    Prepare();
    xmlSaveCtxtPtr save = xmlSaveToFilename(path, "UTF-8", kSaveOptions);
    if (!save) {
        return false;
    }
    xmlSaveDoc(save, document->doc);
    return xmlSaveClose(save) >= 0;
}

// ---- nodes ----

int XmlNodeGetKind(const XmlNode* node) {
    if (!node) {
        return kXmlNodeOther;
    }
    switch (Native(node)->type) {
    case XML_ELEMENT_NODE: return kXmlNodeElement;
    case XML_ATTRIBUTE_NODE: return kXmlNodeAttribute;
    case XML_TEXT_NODE: return kXmlNodeText;
    case XML_CDATA_SECTION_NODE: return kXmlNodeCData;
    case XML_COMMENT_NODE: return kXmlNodeComment;
    default: return kXmlNodeOther;
    }
}

const char* XmlNodeGetName(const XmlNode* node) {
    switch (XmlNodeGetKind(node)) {
    case kXmlNodeElement:
    case kXmlNodeAttribute: return Text(Native(node)->name);
    case kXmlNodeText: return "#text";
    case kXmlNodeCData: return "#cdata-section";
    case kXmlNodeComment: return "#comment";
    default: return "";
    }
}

XmlDocument* XmlNodeGetDocument(const XmlNode* node) { return Owner(Native(node)); }

XmlNode* XmlNodeFirstChild(XmlNode* node) { return node ? Door(Native(node)->children) : nullptr; }

XmlNode* XmlNodeNextSibling(XmlNode* node) { return node ? Door(Native(node)->next) : nullptr; }

// For an element this joins the text of all its descendants: `<a>x<b>y</b></a>` gives "xy".
// xmlNodeGetContent returns an allocated copy, which is freed here; a null one becomes an empty
// value.
bool XmlNodeGetValue(const XmlNode* node, std::string& value) {
    if (!node) {
        return false;
    }
    xmlChar* content = xmlNodeGetContent(Native(node));
    value.assign(content ? Text(content) : "");
    xmlFree(content);
    return true;
}

bool XmlNodeSetText(XmlNode* node, const char* text) {
    xmlNodePtr n = Native(node);
    if (!n) {
        return false;
    }
    if (!text) {
        text = "";
    }
    if (n->type == XML_ELEMENT_NODE || n->type == XML_ATTRIBUTE_NODE) {
        // Both take entity references from their content text, so the text goes in escaped.
        xmlChar* escaped = xmlEncodeSpecialChars(n->doc, Chars(text));
        if (!escaped) {
            return false;
        }
        // "a&b" arrives here as "a&amp;b" and is stored as "a&b" again. The former children are
        // freed by this call, so pointers to them must not be used afterwards.
        xmlNodeSetContent(n, escaped);
        xmlFree(escaped);
        return true;
    }
    // These nodes hold their content literally, so escaping would show up in the text.
    if (n->type == XML_TEXT_NODE || n->type == XML_CDATA_SECTION_NODE || n->type == XML_COMMENT_NODE) {
        xmlNodeSetContent(n, Chars(text));
        return true;
    }
    return false;
}

bool XmlNodeAppendChild(XmlNode* parent, XmlNode* child) {
    xmlNodePtr p = Native(parent);
    xmlNodePtr c = Native(child);
    // Accepts only elements and comments as children. Both nodes must share a document, because
    // the owner lookup and the final release go by the document a node is in.
    if (!p || !c || p->type != XML_ELEMENT_NODE || p->doc != c->doc ||
        (c->type != XML_ELEMENT_NODE && c->type != XML_COMMENT_NODE) || IsAncestorOrSelf(c, p)) {
        return false;
    }
    Untrack(c);
    // xmlAddChild does not detach a node from its old place, so it is unlinked first or the old
    // siblings would still point to it.
    xmlUnlinkNode(c);
    return xmlAddChild(p, c) == c;
}

bool XmlElementGetAttribute(const XmlNode* element, const char* name, std::string& value) {
    const xmlNode* e = Native(element);
    if (!e || e->type != XML_ELEMENT_NODE || !name) {
        return false;
    }
    xmlAttrPtr attribute = xmlHasProp(const_cast<xmlNodePtr>(e), Chars(name));
    // xmlHasProp can also return a default declared in the DTD, which is a declaration and not an
    // attribute node; that counts as absent.
    if (!attribute || attribute->type != XML_ATTRIBUTE_NODE) {
        return false;
    }
    return XmlNodeGetValue(reinterpret_cast<const XmlNode*>(attribute), value);
}

bool XmlElementSetAttributeNode(XmlNode* element, XmlNode* attribute) {
    xmlNodePtr e = Native(element);
    xmlNodePtr a = Native(attribute);
    // A set parent means the attribute already sits on an element, and it is refused rather than
    // moved.
    if (!e || !a || e->type != XML_ELEMENT_NODE || a->type != XML_ATTRIBUTE_NODE || a->doc != e->doc || a->parent) {
        return false;
    }
    Untrack(a);
    // xmlAddChild frees an attribute of the same name that it replaces, so pointers to the old one
    // end here.
    return xmlAddChild(e, a) == a;
}

// ---- SAX ----

const char* XmlSaxAttributes::Find(const char* name) const {
    for (size_t i = 0; name && i < names.size(); ++i) {
        if (names[i] == name) {
            return values[i].c_str();
        }
    }
    return nullptr;
}

namespace {

// State of one ParseFile call. It lives on that call's stack, and the parser context points to it
// while the parse runs.
struct SaxRun {
    XmlSaxReader* reader;
    xmlParserCtxtPtr context;
    bool stopped;
    XmlSaxAttributes attributes;
    std::string name;
};

// libxml2 passes the parser context itself as user data, because xmlCreateFileParserCtxt sets it
// so and ParseFile leaves it unchanged.
SaxRun& RunOf(void* context) {
    return *static_cast<SaxRun*>(static_cast<xmlParserCtxtPtr>(context)->_private);
}

// Only the first refusal stops the parser. `stopped` also makes the element and text callbacks
// ignore events that still arrive, and lets ParseFile tell a refusal from a malformed file.
void Deliver(SaxRun& run, bool handled) {
    if (!handled && !run.stopped) {
        run.stopped = true;
        xmlStopParser(run.context);
    }
}

// Returns a reference to a buffer in the run that the next call overwrites, so the element
// callbacks copy the name before calling the handler.
const std::string& QualifiedName(SaxRun& run, const xmlChar* prefix, const xmlChar* local) {
    run.name.assign(prefix ? Text(prefix) : "");
    if (prefix) {
        run.name += ':';
    }
    run.name += Text(local);
    return run.name;
}

void OnStartDocument(void* context) {
    SaxRun& run = RunOf(context);
    if (XmlSaxContent* content = run.reader->GetContentHandler()) {
        Deliver(run, content->StartDocument());
    }
}

void OnEndDocument(void* context) {
    SaxRun& run = RunOf(context);
    if (XmlSaxContent* content = run.reader->GetContentHandler()) {
        Deliver(run, content->EndDocument());
    }
}

// Attribute values keep an escaped ampersand as "&#38;" when entities are not substituted; it is
// turned back into the character here.
std::string AttributeValue(const xmlChar* begin, const xmlChar* end) {
    std::string value(Text(begin), static_cast<size_t>(end - begin));
    // The search resumes after the inserted character, so a result is not decoded twice:
    // "&#38;#38;" becomes "&#38;" and stays so.
    for (size_t at = value.find("&#38;"); at != std::string::npos; at = value.find("&#38;", at + 1)) {
        value.replace(at, 5, "&");
    }
    return value;
}

// Namespace declarations come in the unnamed parameters and are not passed on, so `xmlns` does not
// appear among the attributes.
void OnStartElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar*, int, const xmlChar**,
                    int count, int, const xmlChar** attributes) {
    SaxRun& run = RunOf(context);
    XmlSaxContent* content = run.reader->GetContentHandler();
    if (!content || run.stopped) {
        return;
    }
    run.attributes.names.clear();
    run.attributes.values.clear();
    for (int i = 0; i < count; ++i) {
        // Each attribute takes five pointers, so the second one starts at index 5. Its value is
        // not terminated, and its length comes from the pointers at 3 and 4.
        const xmlChar** a = attributes + 5 * i;  // local name, prefix, URI, value, value end
        std::string name = a[1] ? std::string(Text(a[1])) + ":" + Text(a[0]) : std::string(Text(a[0]));
        run.attributes.names.push_back(std::move(name));
        run.attributes.values.push_back(AttributeValue(a[3], a[4]));
    }
    const std::string name = QualifiedName(run, prefix, local);
    Deliver(run, content->StartElement(name.c_str(), run.attributes));
}

void OnEndElement(void* context, const xmlChar* local, const xmlChar* prefix, const xmlChar*) {
    SaxRun& run = RunOf(context);
    XmlSaxContent* content = run.reader->GetContentHandler();
    if (!content || run.stopped) {
        return;
    }
    const std::string name = QualifiedName(run, prefix, local);
    Deliver(run, content->EndElement(name.c_str()));
}

// Serves plain text and CDATA alike, so the handler cannot tell them apart. One run of text may
// come in several calls, and the bytes are not terminated.
void OnCharacters(void* context, const xmlChar* text, int length) {
    SaxRun& run = RunOf(context);
    XmlSaxContent* content = run.reader->GetContentHandler();
    if (content && !run.stopped) {
        Deliver(run, content->Characters(Text(text), static_cast<size_t>(length)));
    }
}

}  // namespace

bool XmlSaxReader::ParseFile(const char* path, XmlParseError* error) {
    Prepare();
    ErrorScope errors;
    xmlParserCtxtPtr context = path ? xmlCreateFileParserCtxt(path) : nullptr;
    if (!context) {
        errors.Fill(error, "the file cannot be read");
        return false;
    }
    xmlSAXHandler handler;
    memset(&handler, 0, sizeof handler);
    // libxml2 uses the namespace-aware element callbacks only when this marker is set.
    handler.initialized = XML_SAX2_MAGIC;
    handler.startDocument = OnStartDocument;
    handler.endDocument = OnEndDocument;
    handler.startElementNs = OnStartElement;
    handler.endElementNs = OnEndElement;
    handler.characters = OnCharacters;
    handler.cdataBlock = OnCharacters;
    *context->sax = handler;
    SaxRun run{this, context, false, {}, {}};
    // Has to be set before parsing starts, since every callback reaches its run through it.
    context->_private = &run;
    xmlCtxtUseOptions(context, kSaxOptions);
    xmlParseDocument(context);
    // The parser makes a document of its own to hold the entities an internal subset declares.
    if (context->myDoc) {
        // xmlFreeParserCtxt does not free `myDoc`, so it is released here while the context is
        // still valid.
        xmlFreeDoc(context->myDoc);
        context->myDoc = nullptr;
    }
    const bool ok = context->wellFormed && !run.stopped;
    if (!ok) {
        // A refusal by the handler is reported ahead of anything the parser collected.
        if (run.stopped) {
            FillError(error, nullptr, "reading stopped by the content handler");
        } else {
            errors.Fill(error, "the file is not well formed");
        }
    }
    xmlFreeParserCtxt(context);
    return ok;
}
