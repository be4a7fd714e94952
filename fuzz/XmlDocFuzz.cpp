// XML documents through the xmldoc layer: the file is loaded as a document and read with SAX. Both
// readings agree on whether it is well formed and on its elements; a loaded document written out and
// loaded again has the same tree; a SAX handler that stops the reading makes it fail.

#include <cstring>
#include <string>
#include <vector>

#include "FuzzHarness.h"
#include "xmldoc/XmlDoc.h"

namespace {

// Runs the same scratch file through two readers and compares what each one saw. Dump flattens the
// document tree into text and a list of element names, while Recorder gathers its own list from
// the SAX callbacks. The loaded document then goes out through Collect into a string, is loaded
// again and is dumped a second time, so the whole round trip comes down to comparing two strings.
// SeedXmlDoc supplies starting inputs, one of them built with the layer's own writer.
constexpr int kFuzzXmlDepth = 256;  // the dump's recursion; libxml2 refuses deeper documents itself

// The terminator is looked for inside the array first, because later messages print the reason
// with %s and would otherwise run past its end.
void CheckError(const XmlParseError& error, const char* what) {
    FUZZ_CHECK(memchr(error.reason, 0, sizeof error.reason) != nullptr && error.reason[0] != '\0',
               "%s: no reason given", what);
    FUZZ_CHECK(error.line >= 0 && error.position >= 0, "%s: place %d:%d", what, error.line, error.position);
}

// One line per node in document order: depth, kind, name and value.
void Dump(XmlNode* node, int depth, std::string& out, std::vector<std::string>* elements) {
    // Siblings are handled by the loop and only children by recursion, so the stack grows with
    // nesting and not with the width of the document. A null node, as for an element without
    // children, adds nothing.
    for (; node; node = XmlNodeNextSibling(node)) {
        FUZZ_CHECK(depth < kFuzzXmlDepth, "a document nests deeper than %d", kFuzzXmlDepth);
        const int kind = XmlNodeGetKind(node);
        const char* name = XmlNodeGetName(node);
        std::string value;
        if (kind != kXmlNodeElement) {
            XmlNodeGetValue(node, value);
        } else if (elements) {
            // Names are added before the children are visited, which is the order in which SAX
            // reports start tags.
            elements->push_back(name ? name : "");
        }
        out += std::to_string(depth) + " " + std::to_string(kind) + " " + (name ? name : "(null)") + " =" + value + "\n";
        if (kind == kXmlNodeElement && depth + 1 < kFuzzXmlDepth) {
            Dump(XmlNodeFirstChild(node), depth + 1, out, elements);
        }
    }
}

class Recorder : public XmlSaxContent {
public:
    // The default of -1 can never equal an element count, so such a recorder reads to the end.
    explicit Recorder(int stopAt = -1) : stopAt(stopAt) {}
    bool StartElement(const char* name, const XmlSaxAttributes& attributes) override {
        for (int i = 0; i < attributes.GetCount(); ++i) {
            FUZZ_CHECK(attributes.Find(attributes.GetName(i)) != nullptr, "attribute %d not found by its name", i);
        }
        elements.push_back(name);
        // The element is recorded before the count is compared: with stopAt 3 the third start tag
        // returns false and is still in the list.
        return static_cast<int>(elements.size()) != stopAt;
    }
    bool EndElement(const char*) override { return true; }
    bool Characters(const char* text, size_t length) override { return text != nullptr || length == 0; }

    int stopAt;
    std::vector<std::string> elements;
};

// Appends, so the writer may deliver its output in several pieces. The context must point to a
// std::string.
bool Collect(void* context, const char* bytes, size_t count) {
    static_cast<std::string*>(context)->append(bytes, count);
    return true;
}

}  // namespace

bool FuzzXmlDoc(const uint8_t* data, size_t size) {
    const std::string path = FuzzWriteScratch("xmldoc/input.xml", data, size);
    XmlParseError error{};
    XmlDocument* doc = XmlDocLoad(path.c_str(), &error);
    Recorder sax;
    XmlSaxReader reader;
    reader.SetContentHandler(&sax);
    XmlParseError saxError{};
    const bool saxOk = reader.ParseFile(path.c_str(), &saxError);
    if (!saxOk) {
        CheckError(saxError, "SAX");
    }
    if (!doc) {
        CheckError(error, "load");
        FUZZ_CHECK(!saxOk, "SAX reads a file the document loader refuses");
        return false;
    }
    FUZZ_CHECK(saxOk, "SAX refuses a file the document loader reads: %s", saxError.reason);

    std::string tree;
    std::vector<std::string> elements;
    // The text must be taken while the document is alive; it is compared only after the release
    // below.
    Dump(XmlDocRoot(doc), 0, tree, &elements);
    FUZZ_CHECK(sax.elements == elements, "SAX saw %zu elements, the document has %zu", sax.elements.size(),
               elements.size());

    // A handler that stops at the last element makes the reading fail.
    if (!elements.empty()) {
        // With three elements the refusal comes at the third start tag. An empty list is skipped
        // because a stop at 0 would never match.
        Recorder stopper(static_cast<int>(elements.size()));
        reader.SetContentHandler(&stopper);
        FUZZ_CHECK(!reader.ParseFile(path.c_str(), &saxError), "a stopped reading succeeds");
    }

    std::string written;
    FUZZ_CHECK(XmlDocWrite(doc, &Collect, &written), "a loaded document cannot be written");
    XmlDocRelease(doc);
    const std::string again = FuzzWriteScratch("xmldoc/again.xml", FuzzText(written));
    XmlDocument* back = XmlDocLoad(again.c_str(), &error);
    FUZZ_CHECK(back != nullptr, "a written document does not load: %s", error.reason);
    if (back) {
        std::string backTree;
        // No name list is needed here, since the names are already part of the compared text.
        Dump(XmlDocRoot(back), 0, backTree, nullptr);
        FUZZ_CHECK(backTree == tree, "a written document loads back otherwise");
        XmlDocRelease(back);
    }
    return back != nullptr;
}

void SeedXmlDoc(FuzzSeeds& out) {
    // Documents made by the layer's own writer.
    XmlDocument* doc = XmlDocCreate();
    XmlNode* root = XmlDocCreateElement(doc, "ContentDesc");
    XmlDocSetRoot(doc, root);
    XmlNode* pack = XmlDocCreateElement(doc, "Pack");
    XmlNode* name = XmlDocCreateAttribute(doc, "name");
    // The ampersand and angle brackets have to be escaped by the writer to come back unchanged.
    XmlNodeSetText(name, "CarPack1 & <friends>");
    XmlElementSetAttributeNode(pack, name);
    XmlNodeSetText(pack, "Forge \xc3\xa9t\xc3\xa9 \"quoted\"");
    XmlNodeAppendChild(root, pack);
    XmlNodeAppendChild(root, XmlDocCreateComment(doc, " a comment "));
    XmlNode* empty = XmlDocCreateElement(doc, "Empty");
    XmlNodeAppendChild(root, empty);
    std::string written;
    XmlDocWrite(doc, &Collect, &written);
    XmlDocRelease(doc);
    out.push_back({"written.xml", FuzzText(written)});

    out.push_back({"declared.xml", FuzzText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a x='1' y=\"2\"><b/><c>t<![CDATA[<raw>]]>"
                                            "</c><!-- c --><?pi data?></a>\n")});
    // Covers an entity declared in the document, a predefined one and a character reference, where
    // 65 stands for A.
    out.push_back({"doctype.xml", FuzzText("<!DOCTYPE r [<!ENTITY e \"text\">]><r>&e;&amp;&#65;</r>")});
}
