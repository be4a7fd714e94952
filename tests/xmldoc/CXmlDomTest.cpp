/*
 * Exercises the static CXmlDom interface end to end: documents are built or loaded from text,
 * saved, read back through typed getters, and streamed through SAX handlers. The fixture routes
 * error reports into a list the tests can search and owns the documents they register, releasing
 * them at teardown. Files go through a real folder on disk, so saving and loading are checked on
 * bytes and not on in-memory state. Name matching and name sanitizing need neither reporter nor
 * documents, so they run as plain tests. The SAX tests record callbacks as strings and compare the
 * whole sequence at once.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "qvXMB/CXmlDom.h"
#include "qvXMB/CXmlSaxHandler.h"

namespace {

// Stores formatted messages in arrival order, so a test can check how many reports a call made as
// well as their wording.
class CaptureReporter : public CXmlErrorReporter {
public:
    void ReportV(const char* format, va_list args) override {
        // vsnprintf cuts a message at 1023 characters plus the terminator, so a very long path
        // shortens the captured text instead of overrunning the buffer.
        char text[1024];
        vsnprintf(text, sizeof text, format, args);
        lines.push_back(text);
    }
    // Looks for the fragment inside one report at a time; text split over two reports does not
    // match.
    bool Contains(const std::string& fragment) const {
        for (const std::string& line : lines) {
            if (line.find(fragment) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::vector<std::string> lines;
};

// The reporter is set through a static function, so it is shared state outside the fixture: SetUp
// points it at this fixture's member and TearDown must take it away again.
class XmlDomTest : public ::testing::Test {
protected:
    void SetUp() override { CXmlDom::SetErrorReporter(&reporter); }
    void TearDown() override {
        // The reporter is a member and dies with the fixture, so the pointer is withdrawn here; a
        // later test would otherwise report into a destroyed object.
        CXmlDom::SetErrorReporter(nullptr);
        for (XmlDocument* d : documents) {
            CXmlDom::Release(d);
        }
    }

    // Uses XDG_DATA_HOME, or the current directory when it is unset. The mkdir results are ignored
    // because the folders usually exist from an earlier call. The parent is made first, since
    // mkdir creates one level at a time.
    static std::string Folder() {
        const char* home = getenv("XDG_DATA_HOME");
        std::string folder = std::string(home ? home : ".") + "/xmldoc";
        mkdir(home ? home : ".", 0755);
        mkdir(folder.c_str(), 0755);
        return folder;
    }
    static std::string PathOf(const char* name) { return Folder() + "/" + name; }
    static void WriteFile(const std::string& path, const std::string& text) {
        // The temporary stream is destroyed at the end of the statement, which flushes and closes
        // the file before a parser opens it. Binary mode keeps the line ends exactly as given.
        std::ofstream(path, std::ios::binary) << text;
    }
    // A file that cannot be opened yields an empty string, so a comparison against expected text
    // then fails in the test itself.
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    // Goes through a file because Load takes a path. The returned document belongs to the fixture,
    // so a test must not release it. EXPECT is used since ASSERT macros cannot return from a
    // function that has a result.
    XmlDocument* LoadText(const char* name, const std::string& text) {
        const std::string path = PathOf(name);
        WriteFile(path, text);
        XmlDocument* d = nullptr;
        EXPECT_TRUE(CXmlDom::Load(&d, path.c_str())) << text;
        documents.push_back(d);
        return d;
    }
    // Passing true to CreateElement makes the new element the document's root, so callers can
    // append to it straight away.
    XmlDocument* NewDocument(const char* rootName, XmlNode** root) {
        XmlDocument* d = nullptr;
        EXPECT_TRUE(CXmlDom::CreateDocument(&d));
        documents.push_back(d);
        EXPECT_TRUE(CXmlDom::CreateElement(d, rootName, true, root));
        return d;
    }

    CaptureReporter reporter;
    // Documents to release at teardown. A test that calls Load or CreateDocument directly has to
    // push the result here itself.
    std::vector<XmlDocument*> documents;
};

// Pins the exact output format, then reloads it to show that escaping and indentation undo
// themselves.
TEST_F(XmlDomTest, SavedDocumentIsIndentedUtf8WithoutDeclaration) {
    XmlNode* root;
    XmlDocument* d = NewDocument("Anim", &root);
    ASSERT_TRUE(CXmlDom::SetAttribute(root, "name", "Idle <1> & \"co\""));
    // No element name is given, so the default applies: the expected text shows Bool here and RGB
    // for the colour.
    ASSERT_TRUE(CXmlDom::SetBool(root, true));
    ASSERT_TRUE(CXmlDom::SetText(root, "Label", "caf\xC3\xA9 a<b&c"));
    const float rgb[3] = {1.0f, 0.5f, 0.25f};
    ASSERT_TRUE(CXmlDom::SetColor(root, rgb));
    ASSERT_TRUE(CXmlDom::AppendComment(root, "frames %d", 12));
    const std::string path = PathOf("saved.xml");
    ASSERT_TRUE(CXmlDom::Save(d, path.c_str()));
    // Attributes escape angle brackets, ampersands and double quotes, while the UTF-8 bytes of the
    // label pass through unchanged. Nesting indents by two spaces and colour components carry six
    // decimals.
    EXPECT_EQ(ReadFile(path),
              "<Anim name=\"Idle &lt;1&gt; &amp; &quot;co&quot;\">\n"
              "  <Bool>true</Bool>\n"
              "  <Label>caf\xC3\xA9 a&lt;b&amp;c</Label>\n"
              "  <RGB>\n"
              "    <R>1.000000</R>\n"
              "    <G>0.500000</G>\n"
              "    <B>0.250000</B>\n"
              "  </RGB>\n"
              "  <!--frames 12-->\n"
              "</Anim>\n");

    XmlDocument* again = nullptr;
    ASSERT_TRUE(CXmlDom::Load(&again, path.c_str()));
    documents.push_back(again);
    XmlNode* anim;
    ASSERT_TRUE(CXmlDom::GetRequiredNode(again, "Anim", &anim));
    char text[64];
    ASSERT_TRUE(CXmlDom::GetAttribute(anim, "name", text, sizeof text));
    EXPECT_STREQ(text, "Idle <1> & \"co\"");
    ASSERT_TRUE(CXmlDom::GetChildText(anim, "Label", text, sizeof text));
    EXPECT_STREQ(text, "caf\xC3\xA9 a<b&c");
    float read[3];
    ASSERT_TRUE(CXmlDom::GetColor(anim, read));
    EXPECT_EQ(read[1], 0.5f);
    const std::string resaved = PathOf("resaved.xml");
    ASSERT_TRUE(CXmlDom::Save(again, resaved.c_str()));
    // Saving the reloaded document must give identical bytes; if indentation blanks were kept as
    // text nodes, the second save could add to them.
    EXPECT_EQ(ReadFile(resaved), ReadFile(path));
}

TEST_F(XmlDomTest, TypedValuesRoundTripInEveryForm) {
    XmlNode* root;
    XmlDocument* d = NewDocument("Values", &root);
    ASSERT_TRUE(CXmlDom::SetInt(root, -42));
    // Above the signed 32-bit maximum of 2147483647, so a setter or getter passing through a
    // signed int would show up.
    ASSERT_TRUE(CXmlDom::SetUInt(root, 4000000000u));
    ASSERT_TRUE(CXmlDom::SetFloat(root, 2.5f));
    ASSERT_TRUE(CXmlDom::SetInt64(root, -(int64_t(1) << 40)));
    // The true argument selects hexadecimal: 255 is stored as 0xff, and the reader below is given
    // the same flag and name.
    ASSERT_TRUE(CXmlDom::SetUInt64(root, 255, true, "Int64Hex"));
    const float v4[4] = {1, 2, 3, 4};
    ASSERT_TRUE(CXmlDom::SetVector4(root, v4));
    ASSERT_TRUE(CXmlDom::SetAttributeFloat(root, "f", 0.125f));
    // The top bit is set, so this value does not fit a signed 64-bit integer and checks that the
    // attribute stays unsigned in both directions.
    ASSERT_TRUE(CXmlDom::SetAttributeUInt64(root, "key", 0xABCDEF0123456789ull, true));
    ASSERT_TRUE(CXmlDom::SetAttributeInt64(root, "neg", -7));
    XmlNode* node;
    ASSERT_TRUE(CXmlDom::AppendElement(root, "Node", &node));
    ASSERT_TRUE(CXmlDom::SetNodeUInt64(node, 77));

    const std::string path = PathOf("values.xml");
    ASSERT_TRUE(CXmlDom::Save(d, path.c_str()));
    XmlDocument* r = nullptr;
    ASSERT_TRUE(CXmlDom::Load(&r, path.c_str()));
    documents.push_back(r);
    XmlNode* values;
    ASSERT_TRUE(CXmlDom::GetRequiredNode(r, "Values", &values));

    int32_t i = 0;
    uint32_t u = 0;
    float f = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    EXPECT_TRUE(CXmlDom::GetInt(values, i));
    EXPECT_EQ(i, -42);
    EXPECT_TRUE(CXmlDom::GetUInt(values, u));
    EXPECT_EQ(u, 4000000000u);
    EXPECT_TRUE(CXmlDom::GetFloat(values, f));
    // Exact comparison is sound because 2.5, like 0.125 below, has an exact binary form and a
    // short decimal one.
    EXPECT_EQ(f, 2.5f);
    EXPECT_TRUE(CXmlDom::GetInt64(values, i64));
    EXPECT_EQ(i64, -(int64_t(1) << 40));
    char text[32];
    ASSERT_TRUE(CXmlDom::GetChildText(values, "Int64Hex", text, sizeof text));
    EXPECT_STREQ(text, "0xff");
    EXPECT_TRUE(CXmlDom::GetUInt64(values, u64, true, "Int64Hex"));
    EXPECT_EQ(u64, 255u);
    float v[4];
    EXPECT_TRUE(CXmlDom::GetVector4(values, v));
    EXPECT_EQ(v[3], 4.0f);
    EXPECT_TRUE(CXmlDom::GetAttributeFloat(values, "f", f));
    EXPECT_EQ(f, 0.125f);
    EXPECT_TRUE(CXmlDom::GetAttributeUInt64(values, "key", u64, true));
    EXPECT_EQ(u64, 0xABCDEF0123456789ull);
    EXPECT_TRUE(CXmlDom::GetAttributeInt64(values, "neg", i64));
    EXPECT_EQ(i64, -7);
    XmlNode* n;
    ASSERT_TRUE(CXmlDom::FindChild(values, "Node", &n));
    EXPECT_TRUE(CXmlDom::GetNodeUInt64(n, u64));
    EXPECT_EQ(u64, 77u);

    // A failed lookup leaves the caller's variable alone, so 5 survives both calls and callers can
    // preload a default.
    i = 5;
    EXPECT_FALSE(CXmlDom::GetInt(values, i, "Missing"));
    EXPECT_EQ(i, 5);
    EXPECT_FALSE(CXmlDom::GetAttributeInt(values, "missing", i));
    EXPECT_EQ(i, 5);
}

// Accepted spellings differ between the child, attribute and node readers, and a successful return
// does not mean the value was true.
TEST_F(XmlDomTest, BooleansReadByForm) {
    XmlDocument* d = LoadText("bools.xml", "<r><Bool>YES</Bool><B1>1</B1><On a='on' b='1'/><T>yes</T><F>no</F></r>");
    XmlNode* r = XmlDocRoot(d);
    // B1 holds "1", which counts as found but reads false. Missing is not found, so the preset
    // true stays.
    struct Case {
        const char* names;
        bool found;
        bool value;
    } cases[] = {{nullptr, true, true}, {"B1", true, false}, {"Missing", false, true}};
    for (const Case& c : cases) {
        bool value = true;
        EXPECT_EQ(CXmlDom::GetBool(r, value, c.names), c.found) << (c.names ? c.names : "Bool");
        EXPECT_EQ(value, c.value) << (c.names ? c.names : "Bool");
    }
    XmlNode* on;
    ASSERT_TRUE(CXmlDom::FindChild(r, "On", &on));
    // Starts false so that "on" visibly turns it true; the true left over then shows that "1" is a
    // successful read which writes false.
    bool value = false;
    EXPECT_TRUE(CXmlDom::GetAttributeBool(on, "a", value));
    EXPECT_TRUE(value);
    EXPECT_TRUE(CXmlDom::GetAttributeBool(on, "b", value));
    EXPECT_FALSE(value);

    // The node reader is stricter than the child reader: it refuses "1" and upper-case "YES",
    // returning false with the preset true intact, though GetBool accepted both texts above.
    struct NodeCase {
        const char* element;
        bool found;
        bool value;
    } nodeCases[] = {{"T", true, true}, {"F", true, false}, {"B1", false, true}, {"Bool", false, true}};
    for (const NodeCase& c : nodeCases) {
        XmlNode* e;
        ASSERT_TRUE(CXmlDom::FindChild(r, c.element, &e));
        bool v = true;
        EXPECT_EQ(CXmlDom::GetNodeBool(e, v), c.found) << c.element;
        EXPECT_EQ(v, c.value) << c.element;
    }
}

// An element called UInt64 is not found under the default name and value stays 9; an Int64 element
// is read over the full unsigned range, here 2^64 - 1.
TEST_F(XmlDomTest, UnsignedReaderLooksForInt64ByDefault) {
    XmlDocument* d = LoadText("u64.xml", "<r><UInt64>5</UInt64></r>");
    uint64_t value = 9;
    EXPECT_FALSE(CXmlDom::GetUInt64(XmlDocRoot(d), value));
    EXPECT_EQ(value, 9u);
    XmlDocument* e = LoadText("i64.xml", "<r><Int64>18446744073709551615</Int64></r>");
    EXPECT_TRUE(CXmlDom::GetUInt64(XmlDocRoot(e), value));
    EXPECT_EQ(value, UINT64_MAX);
}

TEST_F(XmlDomTest, VectorsReadByNameCase) {
    XmlDocument* d = LoadText("vec.xml",
                              "<r><Vector3><x>1</x><Y>2</Y><z>3</z></Vector3>"
                              "<V><X>4</X><Y>5</Y></V></r>");
    XmlNode* r = XmlDocRoot(d);
    // The element mixes x, Y and z. Upper-then-lower finds 1, 2, 3; upper alone finds just Y and
    // gives 0, 2, 0; lower alone gives 1, 0, 3.
    struct Case {
        int nameCase;
        const char* names;
        float x, y, z;
    } cases[] = {
        {XML_VECTOR_UPPER_THEN_LOWER, nullptr, 1, 2, 3},
        {XML_VECTOR_UPPER, nullptr, 0, 2, 0},
        {XML_VECTOR_LOWER, nullptr, 1, 0, 3},
        {XML_VECTOR_UPPER, "V", 4, 5, 0},  // missing Z reads 0 and still succeeds
    };
    for (const Case& c : cases) {
        // Preset to 9 so that a zero in the result must have been written by the call.
        float v[3] = {9, 9, 9};
        EXPECT_TRUE(CXmlDom::GetVector3(r, v, c.nameCase, c.names));
        EXPECT_EQ(v[0], c.x);
        EXPECT_EQ(v[1], c.y);
        EXPECT_EQ(v[2], c.z);
    }
    // Unlike the scalar readers, which keep the caller's value on a miss, a failed vector read
    // overwrites it, so a preloaded default would be lost.
    float v[3] = {9, 9, 9};
    EXPECT_FALSE(CXmlDom::GetVector3(r, v, XML_VECTOR_UPPER, "Nowhere"));
    EXPECT_EQ(v[0], 0.0f);  // components are cleared before the lookup
}

TEST_F(XmlDomTest, RequiredNodeMustBeTheRootOrUnique) {
    XmlDocument* d = LoadText("req.xml", "<Root><Skel/><A><Bone/></A><Bone/></Root>");
    XmlNode* node = nullptr;
    // Alternatives are separated by semicolons; the second one matches the root.
    EXPECT_TRUE(CXmlDom::GetRequiredNode(d, "Other;Root", &node));
    EXPECT_STREQ(XmlNodeGetName(node), "Root");
    EXPECT_TRUE(CXmlDom::GetRequiredNode(d, "Skel", &node));
    EXPECT_STREQ(XmlNodeGetName(node), "Skel");
    // Bone occurs twice, once inside A and once directly under Root, so the lookup is ambiguous
    // and is reported as not found.
    EXPECT_FALSE(CXmlDom::GetRequiredNode(d, "Bone", &node));
    EXPECT_TRUE(reporter.Contains("Required node (Bone) not found in XML"));
    EXPECT_FALSE(CXmlDom::GetRequiredNode(d, "Nothing", &node));

    // A document without a root fails earlier, with a message of its own.
    XmlDocument* empty = nullptr;
    ASSERT_TRUE(CXmlDom::CreateDocument(&empty));
    documents.push_back(empty);
    EXPECT_FALSE(CXmlDom::GetRequiredNode(empty, "Root", &node));
    EXPECT_TRUE(reporter.Contains("Can't get root node from xml doc for exportation !"));
}

TEST_F(XmlDomTest, LoadReportsParseErrorsWithLineAndPosition) {
    const std::string path = PathOf("broken.xml");
    // b is still open when the closing tag of a arrives on the third line, which is the line the
    // report must name.
    WriteFile(path, "<a>\n  <b>\n</a>\n");
    // A non-null marker that is not dereferenced; finding nullptr afterwards proves that a failed
    // Load resets its output.
    XmlDocument* d = reinterpret_cast<XmlDocument*>(1);
    EXPECT_FALSE(CXmlDom::Load(&d, path.c_str()));
    EXPECT_EQ(d, nullptr);
    // One failure makes two reports: the parser's detail first, then the general message.
    ASSERT_EQ(reporter.lines.size(), 2u);
    EXPECT_NE(reporter.lines[0].find("\nError on line 3, position "), std::string::npos) << reporter.lines[0];
    EXPECT_NE(reporter.lines[0].find(" in \"" + path + "\".\n"), std::string::npos);
    EXPECT_EQ(reporter.lines[1], "Failed at parsing xml file (file not found ?)");

    // Cleared so the count below covers the absent file alone.
    reporter.lines.clear();
    EXPECT_FALSE(CXmlDom::Load(&d, PathOf("absent.xml").c_str()));
    ASSERT_EQ(reporter.lines.size(), 2u);
    EXPECT_EQ(reporter.lines[0].find("Error on line"), std::string::npos);  // no place in the text
    EXPECT_EQ(reporter.lines[1], "Failed at parsing xml file (file not found ?)");
}

// Save does not create folders, so a missing parent directory makes it return false with a report.
TEST_F(XmlDomTest, SaveToAnUnreachablePathFails) {
    XmlNode* root;
    XmlDocument* d = NewDocument("r", &root);
    EXPECT_FALSE(CXmlDom::Save(d, (PathOf("no-such-folder") + "/x.xml").c_str()));
    EXPECT_TRUE(reporter.Contains("Failed at saving xml file (path unreachable ?)"));
}

TEST_F(XmlDomTest, BuildingRefusesWhatXmlCannotHold) {
    XmlNode* root;
    XmlDocument* d = NewDocument("r", &root);
    XmlNode* bad = nullptr;
    // The name begins with a digit and contains a blank. The message speaks of a root element
    // although the root flag is false here.
    EXPECT_FALSE(CXmlDom::CreateElement(d, "1 bad", false, &bad));
    EXPECT_TRUE(reporter.Contains("Can't create root element into xml document !"));
    XmlNode* second;
    // XML allows one root element and the document already has r.
    EXPECT_FALSE(CXmlDom::CreateElement(d, "second", true, &second));
    EXPECT_TRUE(reporter.Contains("Can't append node to the document !"));
    XmlNode* child;
    ASSERT_TRUE(CXmlDom::AppendElement(root, "child", &child));
    EXPECT_FALSE(CXmlDom::AppendChild(child, root));  // a node under its own descendant
    EXPECT_FALSE(CXmlDom::AppendChild(child, child));
    EXPECT_TRUE(reporter.Contains("Cant set element as a child !"));
    XmlNode* attribute;
    ASSERT_TRUE(CXmlDom::SetAttributeNode(root, "a", &attribute));
    // Attributes are XmlNode objects too, but cannot carry attributes themselves. The same
    // variable is parent and output, and the check below expects it to still refer to an attribute
    // after the failure.
    EXPECT_FALSE(CXmlDom::SetAttributeNode(attribute, "b", &attribute));
    EXPECT_TRUE(reporter.Contains("pParent is not an element !?!?"));
    EXPECT_FALSE(CXmlDom::SetAttribute(root, "not valid", "x"));
    EXPECT_TRUE(reporter.Contains("Can't create attribute 'not valid' !"));
    EXPECT_TRUE(CXmlDom::IsAttributeNode(attribute));
    EXPECT_FALSE(CXmlDom::IsElementNode(nullptr));
}

// The size counts the terminator: 5 copies "Skel" plus a zero into bytes 0 to 4. With -1 the whole
// name is copied, so the caller must supply enough room; "Skeleton" needs 9 of the 16 bytes.
TEST_F(XmlDomTest, NamesCopyUnderTheSizeRule) {
    XmlNode* root;
    NewDocument("Skeleton", &root);
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    EXPECT_TRUE(CXmlDom::GetNodeName(root, buffer, 5));
    EXPECT_STREQ(buffer, "Skel");
    // The byte after the terminator still holds the fill character, so nothing was written past
    // the given size.
    EXPECT_EQ(buffer[5], 'x');
    EXPECT_TRUE(CXmlDom::GetNodeName(root, buffer, -1));
    EXPECT_STREQ(buffer, "Skeleton");
    // A trailing star turns that alternative into a prefix match; without it "Skel" does not match
    // "Skeleton".
    EXPECT_TRUE(CXmlDom::NodeNameMatches(root, "Anim;Skel*"));
    EXPECT_FALSE(CXmlDom::NodeNameMatches(root, "Anim;Skel"));
}

TEST(CXmlDomNames, MatchAlternativesCaseAndPrefix) {
    struct Case {
        const char* name;
        const char* names;
        // In order: ignore case, accept names that merely begin with an alternative, expected
        // result. Empty alternatives, as in ";;Bone;", are skipped, and a lone star matches any
        // name.
        bool upper, prefix, match;
    } cases[] = {
        {"Bone", "Skeleton;Bone", false, false, true},
        {"bone", "Skeleton;Bone", false, false, false},
        {"bone", "Skeleton;Bone", true, false, true},
        {"BoneList", "Skeleton;Bone", false, true, true},
        {"BoneList", "Skeleton;Bone", false, false, false},
        {"Bone", ";;Bone;", false, false, true},
        {"Anything", "*", false, false, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CXmlDom::MatchName(c.name, c.names, c.upper, c.prefix), c.match) << c.name << " " << c.names;
    }
}

TEST(CXmlDomNames, SanitizeReplacesAccentsAnglesAndBlanks) {
    char name[] = "caf\xC3\xA9 <d\xC3\xA8j\xC3\xA0>";
    // The result is the new length in bytes. Each of the two-byte letters \xC3\xA9 and \xC3\xA8
    // shrinks to one underscore, taking 14 bytes to 12, while \xC3\xA0 is kept. The blank and both
    // angle brackets become underscores one for one.
    EXPECT_EQ(CXmlDom::SanitizeName(name), 12);
    EXPECT_STREQ(name, "caf___d_j\xC3\xA0_");
    char part[] = "a b c";
    // With a length of 3 just "a b" is processed, so the second blank survives.
    EXPECT_EQ(CXmlDom::SanitizeName(part, 3), 3);
    EXPECT_STREQ(part, "a_b c");
}

// ---- SAX ----

struct Recorder : CXmlSaxHandler {
    // A start is logged as "<name" followed by its attributes, an end as "/name" and text with a
    // leading apostrophe.
    std::vector<std::string> events;
    // Element whose start callback returns false, which ends the parse; null lets it run through.
    const char* stopAt = nullptr;
    // Handler to attach when the element named by handOver starts. It is borrowed, so it must
    // outlive the parse.
    CXmlSaxHandler* childFor = nullptr;
    const char* handOver = nullptr;
    bool OnStartElement(const char* name, const XmlSaxAttributes& attributes) override {
        std::string e = std::string("<") + name;
        for (int i = 0; i < attributes.GetCount(); ++i) {
            e += std::string(" ") + attributes.GetName(i) + "=" + attributes.GetValue(i);
        }
        events.push_back(e);
        // The event is logged before attaching, so the parent's record keeps the start of the
        // element it hands over.
        if (handOver && strcmp(name, handOver) == 0) {
            Attach(childFor);
        }
        return !(stopAt && strcmp(name, stopAt) == 0);
    }
    bool OnEndElement(const char* name) override {
        events.push_back(std::string("/") + name);
        return true;
    }
    bool OnCharacters(const char* text) override {
        events.push_back(std::string("'") + text);
        return true;
    }
};

// Ends each event with a bar, so boundaries stay visible when a whole sequence is compared as one
// string.
std::string Joined(const std::vector<std::string>& events) {
    std::string out;
    for (const std::string& e : events) {
        out += e + "|";
    }
    return out;
}

TEST_F(XmlDomTest, SaxHandsSubTreesToAttachedHandlers) {
    const std::string path = PathOf("sax.xml");
    WriteFile(path,
              "<Anim name=\"a&amp;b\">\n  <Skel><Bone id='1'/><Bone id='2'>x</Bone></Skel>\n"
              "  <T>\xC3\xA9</T><U>\xC2\xA7</U><V><![CDATA[c<d]]></V>\n</Anim>\n");
    Recorder parent;
    Recorder child;
    parent.handOver = "Skel";
    parent.childFor = &child;
    ASSERT_TRUE(CXmlDom::ParseWithSax(&parent, path.c_str()));
    // The parent sees Skel start but not end, as the child takes over until the closing tag.
    // Blanks between elements produce no event, nor does the \xC3\xA9 text of T, while \xC2\xA7 in
    // U does. CDATA arrives as ordinary characters.
    EXPECT_EQ(Joined(parent.events), "<Anim name=a&b|<Skel|<T|/T|<U|'\xC2\xA7|/U|<V|'c<d|/V|/Anim|");
    // The child receives the start of Skel again, so its record is a complete sub-tree. The empty
    // Bone still yields a start and an end.
    EXPECT_EQ(Joined(child.events), "<Skel|<Bone id=1|/Bone|<Bone id=2|'x|/Bone|/Skel|");
    // Depth returns to zero although the end of Skel went to the child, so handing over must not
    // leave the parent's count one too high.
    EXPECT_EQ(parent.GetDepth(), 0);
    EXPECT_EQ(child.GetReader(), nullptr);  // the borrowed reader went back with the sub-tree
}

TEST_F(XmlDomTest, SaxFailuresAreReported) {
    const std::string path = PathOf("stop.xml");
    WriteFile(path, "<a><b/><c/></a>");
    Recorder stopping;
    stopping.stopAt = "b";
    EXPECT_FALSE(CXmlDom::ParseWithSax(&stopping, path.c_str()));
    // Nothing follows the refused start: neither the end of b nor the closing of a is delivered.
    EXPECT_EQ(Joined(stopping.events), "<a|<b|");

    Recorder missing;
    // Cleared so that reports from the stopped parse cannot satisfy the check for the absent file.
    reporter.lines.clear();
    EXPECT_FALSE(CXmlDom::ParseWithSax(&missing, PathOf("none.xml").c_str()));
    EXPECT_FALSE(reporter.lines.empty());

    const std::string broken = PathOf("broken-sax.xml");
    // The closing tag of a meets the open b on the second line, which the report must name.
    WriteFile(broken, "<a>\n<b></a>");
    Recorder malformed;
    reporter.lines.clear();
    EXPECT_FALSE(CXmlDom::ParseWithSax(&malformed, broken.c_str()));
    EXPECT_TRUE(reporter.Contains("Error on line 2"));
}

}  // namespace
