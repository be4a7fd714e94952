/*
 * Parses small XML texts, moves through them and edits them, checking the records, which hold
 * positions in the text, as well as the text itself. A document has a current element: FindElement
 * moves forward among its siblings, and IntoElement and OutOfElement change the level, so the
 * order of these calls decides what is read or where an element is added. After edits the records
 * are compared with those of a fresh parse. The last tests check how strings grow and how large
 * memory blocks pass from one document to the next.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../support/TestLog.h"
#include "qvXMB/CXmlKeptBlocks.h"
#include "qvXMB/qvXMB.h"
#include "qvXMB/qvXmlParser.h"

namespace {

// The records an edited document keeps must be those a fresh parse of its text gives.
void ExpectRecordsMatchReparse(const CXmlDoc& edited) {
    CXmlDoc fresh(edited.GetDoc());
    ASSERT_STREQ(fresh.GetError(), "");
    // Walk both trees in document order, comparing positions.
    int a = edited.GetRecord(0).firstChild;
    // Records are linked by number, and 0 means none, which ends the walk. The numbers may differ
    // between an edited document and a parsed one, so the walk follows the links in both and
    // compares positions.
    int b = fresh.GetRecord(0).firstChild;
    std::string path;
    while (a && b) {
        const CXmlElement& x = edited.GetRecord(a);
        const CXmlElement& y = fresh.GetRecord(b);
        EXPECT_EQ(x.startTagBegin, y.startTagBegin);
        EXPECT_EQ(x.startTagEnd, y.startTagEnd);
        EXPECT_EQ(x.endTagBegin, y.endTagBegin);
        EXPECT_EQ(x.endTagEnd, y.endTagEnd);
        // Both trees must branch alike before the walk goes on; otherwise a and b would move to
        // elements that do not correspond.
        ASSERT_EQ(x.firstChild != 0, y.firstChild != 0);
        ASSERT_EQ(x.nextSibling != 0, y.nextSibling != 0);
        if (x.firstChild) {
            a = x.firstChild;
            b = y.firstChild;
            continue;
        }
        // At the end of a list of siblings the walk climbs until an ancestor has a next one.
        // Climbing past the top gives 0 and ends it.
        while (a && !edited.GetRecord(a).nextSibling) {
            a = edited.GetRecord(a).parent;
            b = fresh.GetRecord(b).parent;
        }
        if (a) {
            a = edited.GetRecord(a).nextSibling;
            b = fresh.GetRecord(b).nextSibling;
        }
    }
    EXPECT_EQ(a, b);
}

TEST(CXmlDoc, EmptyChildAndQuotedAttribute) {
    CXmlDoc doc("<a><b x='1'/></a>");
    ASSERT_TRUE(doc.FindElement("a"));
    const CXmlElement& a = doc.GetRecord(doc.GetCurrentElement());
    EXPECT_EQ(a.startTagBegin, 0);
    EXPECT_EQ(a.endTagEnd, 16);
    ASSERT_TRUE(doc.IntoElement());
    ASSERT_TRUE(doc.FindElement("b"));
    const CXmlElement& b = doc.GetRecord(doc.GetCurrentElement());
    // Positions are inclusive. The tag of b runs from 3 to 12: its '>' at 12 ends both tags, and
    // its '/' at 11 counts as the beginning of the end tag.
    EXPECT_EQ(b.startTagEnd, b.endTagBegin + 1);
    EXPECT_EQ(b.endTagEnd, b.startTagEnd);
    EXPECT_STREQ(doc.GetAttribute("x").Get(), "1");
    EXPECT_STREQ(doc.GetAttribute("y").Get(), "");
    // The search starts after the current element, so the only b is not found a second time.
    EXPECT_FALSE(doc.FindElement("b"));
    EXPECT_TRUE(doc.OutOfElement());
    EXPECT_EQ(doc.GetCurrentElement(), 1);
    EXPECT_FALSE(doc.OutOfElement());
}

TEST(CXmlDoc, ParseErrorsHaveTheirTexts) {
    ScopedLogCapture log(qvXMBGetLibrary());
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"<a><b></a>", "End tag does not correspond to b"},
        {"<a>", "End tag of a element not found"},
        {"no tags at all", "Element tag not found"},
        {"<?xml version=\"1.0\"?>\r\n", "Element tag not found"},
        {"<'a'>", "Tag starts with quote"},
        {"<a><   ", "Abrupt end within tag"},
        {"<a x='1'", "End of tag not found"},
        {"<a><!-- open", "Invalid node"},
        {"<a></a", "End tag not completed for element a"},
        {"<a></>", "End tag does not correspond to a"},
        {"<ab></a>", "End tag does not correspond to ab"},
        {"<a></ab>", "End tag does not correspond to a"},
        {"<a></b >", "End tag does not correspond to a"},
    };
    // Among the rows, "<ab></a>" and "<a></ab>" make one name the beginning of the other, so
    // comparing just the shorter length would wrongly accept one of them.
    for (const Case& c : cases) {
        CXmlDoc doc;
        EXPECT_FALSE(doc.SetDoc(c.text)) << c.text;
        EXPECT_STREQ(doc.GetError(), c.error) << c.text;
        // After a failure the elements read so far must not be reachable: record 0 has no child
        // and a search finds nothing.
        EXPECT_EQ(doc.GetRecord(0).firstChild, 0) << c.text;
        EXPECT_FALSE(doc.FindElement(nullptr)) << c.text;
    }
    EXPECT_TRUE(log.channel.Contains("End tag of a element not found"));
}

TEST(CXmlDoc, SkipsDeclarationsCommentsAndProcessingInstructions) {
    // The DOCTYPE holds a quoted "]>" inside its brackets. Ending the declaration at that first
    // "]>" would leave its remainder to be read as content.
    CXmlDoc doc(
        "<?xml version=\"1.0\"?>\r\n<!DOCTYPE r [<!ENTITY e \"]>\">]>\r\n<!-- top -->"
        "<r><!-- c --><?pi x?><s>1</s><!-- end --></r>");
    EXPECT_STREQ(doc.GetError(), "");
    ASSERT_TRUE(doc.FindElement("r"));
    ASSERT_TRUE(doc.FindChildElement("s"));
    // FindChildElement marks s as the child of r without leaving r; IntoElement then makes s the
    // current element, so that GetData reads its text.
    EXPECT_TRUE(doc.IntoElement());
    EXPECT_STREQ(doc.GetData().Get(), "1");
}

TEST(CXmlDoc, AttributesNeedQuotedValues) {
    CXmlDoc doc("<r><b x=1/><c a = \"v\" b='w' q=\"&lt;&amp;&gt;&apos;&quot;&x;\"/></r>");
    doc.FindElement();
    doc.IntoElement();
    ASSERT_TRUE(doc.FindElement("b"));
    // An unquoted value reads as empty, as a missing attribute does, but it does not stop the
    // document from parsing.
    EXPECT_STREQ(doc.GetAttribute("x").Get(), "");
    ASSERT_TRUE(doc.FindElement("c"));
    EXPECT_STREQ(doc.GetAttribute("a").Get(), "v");
    EXPECT_STREQ(doc.GetAttribute("b").Get(), "w");
    EXPECT_STREQ(doc.GetAttribute("q").Get(), "<&>'\"&x;");
    EXPECT_STREQ(doc.GetAttribute(nullptr).Get(), "");
}

// The end tag's '<' and '>' are where its reader found them, however the tag is spaced.
TEST(CXmlDoc, EndTagsAreFoundWhateverTheirBlanks) {
    // Both positions count from 0 and include the tag's brackets. In "<ab>x</ab>" the start tag
    // takes 0 to 3 and x is at 4, so the end tag runs from 5 to 9; two blanks before its '>' move
    // the end to 11.
    struct Case {
        const char* text;
        int endTagBegin;
        int endTagEnd;
    } cases[] = {
        {"<ab>x</ab>", 5, 9},
        {"<ab>x</ab  >", 5, 11},
        {"<ab>x< / ab>", 5, 11},
        {"<ab>x</\r\nab\t>", 5, 12},
        {"<ab x='1'></ab>", 10, 14},
        {"<a[1]></a>", 6, 9},  // a name matches up to a '['
    };
    for (const Case& c : cases) {
        CXmlDoc doc(c.text);
        EXPECT_STREQ(doc.GetError(), "") << c.text;
        ASSERT_TRUE(doc.FindElement()) << c.text;
        EXPECT_EQ(doc.GetRecord(doc.GetCurrentElement()).endTagBegin, c.endTagBegin) << c.text;
        EXPECT_EQ(doc.GetRecord(doc.GetCurrentElement()).endTagEnd, c.endTagEnd) << c.text;
    }
}

TEST(CXmlDoc, NamesMatchUpToASeparator) {
    CXmlDoc doc("<r><bb/><b/></r>");
    doc.FindElement("r");
    doc.IntoElement();
    // The name compared ends at '[', so the 2 is not an index: the first b is found although there
    // is no second. The element bb at 3 is passed over, since its name goes on where b ends.
    ASSERT_TRUE(doc.FindElement("b[2]"));
    EXPECT_EQ(doc.GetRecord(doc.GetCurrentElement()).startTagBegin, 8);
}

TEST(CXmlDoc, ElementTextDecodesEntitiesAndKeepsCData) {
    // The rows keep an unknown entity such as &foo; as written and leave entities inside CDATA
    // undecoded. Blanks around a CDATA section are dropped, and an element that holds a child
    // element has no text of its own.
    struct Case {
        const char* text;
        const char* data;
    } cases[] = {
        {"<e>a &lt; b &foo; c</e>", "a < b &foo; c"},
        {"<e><![CDATA[x<y]]></e>", "x<y"},
        {"<e>\r\n  <![CDATA[&lt;]]>\r\n</e>", "&lt;"},
        {"<e><c/></e>", ""},
        {"<e/>", ""},
        {"<e></e>", ""},
    };
    for (const Case& c : cases) {
        CXmlDoc doc(c.text);
        ASSERT_TRUE(doc.FindElement("e")) << c.text;
        EXPECT_STREQ(doc.GetData().Get(), c.data) << c.text;
    }
}

TEST(CXmlDoc, SetAttributeEditsTheTextAndShiftsPositions) {
    CXmlDoc doc("<a><b x='1'/><c>t</c></a>");
    doc.FindElement("a");
    doc.IntoElement();
    doc.FindElement("b");
    // The inserted text, a blank, y, '=' and the quoted a&lt;b, is 11 characters long, so the
    // element c moves from 13 to 24. Its record must move too, or the search for c and the reading
    // of its text below would use old positions.
    ASSERT_TRUE(doc.SetAttribute("y", "a<b"));
    EXPECT_STREQ(doc.GetDoc(), "<a><b x='1' y=\"a&lt;b\"/><c>t</c></a>");
    ASSERT_TRUE(doc.SetAttribute("x", "\"2\""));
    EXPECT_STREQ(doc.GetDoc(), "<a><b x=\"&quot;2&quot;\" y=\"a&lt;b\"/><c>t</c></a>");
    EXPECT_STREQ(doc.GetAttribute("x").Get(), "\"2\"");
    EXPECT_STREQ(doc.GetAttribute("y").Get(), "a<b");
    ASSERT_TRUE(doc.FindElement("c"));
    ASSERT_TRUE(doc.SetAttribute("z", ""));
    EXPECT_STREQ(doc.GetData().Get(), "t");
    ExpectRecordsMatchReparse(doc);
}

TEST(CXmlDoc, WriterBuildsADocumentFromTheTopDown) {
    CXmlDoc doc;
    // False because a declaration alone has no element, yet the text is kept and the elements
    // added next are placed after it. A caller that builds a document this way must not take the
    // result as fatal.
    EXPECT_FALSE(doc.SetDoc(kXmlDocDeclaration));
    ASSERT_TRUE(doc.AddElement("Bots"));
    ASSERT_TRUE(doc.SetAttribute("count", doc.FormatValue("%d", 2)));
    ASSERT_TRUE(doc.IntoElement());
    ASSERT_TRUE(doc.AddElement("Bot", "fast & <loud>"));
    ASSERT_TRUE(doc.SetAttribute("name", "O'Neil"));
    ASSERT_TRUE(doc.AddElement("Bot"));
    // The last argument asks for a child of the current element, the second Bot. That Bot was
    // written as an empty tag and is opened to take the child.
    ASSERT_TRUE(doc.AddElement("Skill", "9", false, true));
    EXPECT_STREQ(doc.GetDoc(),
                 "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n"
                 "<Bots count=\"2\">\r\n"
                 "<Bot name=\"O&apos;Neil\">fast &amp; &lt;loud&gt;</Bot>\r\n"
                 "<Bot>\r\n<Skill>9</Skill>\r\n</Bot>\r\n"
                 "</Bots>\r\n");
    ExpectRecordsMatchReparse(doc);

    CXmlDoc reread(doc.GetDoc());
    ASSERT_TRUE(reread.FindElement("Bots"));
    EXPECT_STREQ(reread.GetAttribute("count").Get(), "2");
    reread.IntoElement();
    ASSERT_TRUE(reread.FindElement("Bot"));
    EXPECT_STREQ(reread.GetData().Get(), "fast & <loud>");
    EXPECT_STREQ(reread.GetAttribute("name").Get(), "O'Neil");
}

TEST(CXmlDoc, AddElementPlacesBeforeAfterAndAsChild) {
    CXmlDoc doc("<r>\r\n<a/>\r\n<c/>\r\n</r>");
    doc.FindElement("r");
    doc.IntoElement();
    doc.FindElement("a");
    ASSERT_TRUE(doc.AddElement("b"));               // after a
    doc.FindElement("c");
    ASSERT_TRUE(doc.AddElement("first", nullptr, true));  // before c
    EXPECT_STREQ(doc.GetDoc(), "<r>\r\n<a/>\r\n<b/>\r\n<first/>\r\n<c/>\r\n</r>");
    // Leaving the level makes r current and keeps "first" as its current child, which is the place
    // the next call inserts before.
    doc.OutOfElement();
    ASSERT_TRUE(doc.AddElement("z", "1", true, true));  // before r's current child, "first"
    EXPECT_STREQ(doc.GetDoc(), "<r>\r\n<a/>\r\n<b/>\r\n<z>1</z>\r\n<first/>\r\n<c/>\r\n</r>");
    ExpectRecordsMatchReparse(doc);

    struct Case {
        bool before;
        const char* text;
    } cases[] = {
        {true, "<r>\r\n<n/>\r\n<a/>\r\n</r>"},   // no current child: first
        {false, "<r>\r\n<a/>\r\n<n/>\r\n</r>"},  // no current child: last
    };
    for (const Case& c : cases) {
        CXmlDoc fresh("<r>\r\n<a/>\r\n</r>");
        // r is found but not entered, so it has no current child, and the before flag alone
        // chooses between the first and the last place.
        fresh.FindElement("r");
        ASSERT_TRUE(fresh.AddElement("n", nullptr, c.before, true));
        EXPECT_STREQ(fresh.GetDoc(), c.text);
        ExpectRecordsMatchReparse(fresh);
    }

}

TEST(CXmlDoc, AddingUnderAnEmptyElementOpensIt) {
    CXmlDoc doc("<r><e k='v'/></r>");
    doc.FindElement("r");
    doc.IntoElement();
    doc.FindElement("e");
    // The "/>" has to become ">" and a separate end tag has to be written, so the start tag gets
    // shorter while the element grows. The attribute k must stay readable.
    ASSERT_TRUE(doc.AddElement("x", "1", false, true));
    EXPECT_STREQ(doc.GetDoc(), "<r><e k='v'>\r\n<x>1</x>\r\n</e></r>");
    EXPECT_STREQ(doc.GetAttribute("k").Get(), "v");
    ExpectRecordsMatchReparse(doc);
}

TEST(CXmlDoc, OnlyOneTopElement) {
    ScopedLogCapture log(qvXMBGetLibrary());
    CXmlDoc doc("<r/>");
    doc.FindElement("r");
    // The current element is the top one, so a sibling would be a second root, which XML does not
    // allow. The text has to stay as it was.
    EXPECT_FALSE(doc.AddElement("second"));
    EXPECT_STREQ(doc.GetDoc(), "<r/>");
    EXPECT_TRUE(log.channel.Contains("second top element"));
}

TEST(CXmlDoc, DeepNestingParsesWithoutRecursion) {
    const int depth = 200000;
    std::string text;
    for (int i = 0; i < depth; ++i) {
        text += "<n>";
    }
    // Copied before the end tags are added: this is the same depth with nothing closed, so the
    // error path is tried at full depth as well. One stack frame per level would not survive
    // 200000 levels.
    std::string open = text;
    for (int i = 0; i < depth; ++i) {
        text += "</n>";
    }
    CXmlDoc doc;
    EXPECT_TRUE(doc.SetDoc(text.c_str()));
    EXPECT_FALSE(doc.SetDoc(open.c_str()));
    EXPECT_STREQ(doc.GetError(), "End tag of n element not found");
}

TEST(CXmlDoc, FormatValueStopsAtTheStringCapacity) {
    CXmlDoc doc;
    const std::string wide(400, 'x');
    const char* formatted = doc.FormatValue("%s", wide.c_str());
    // The 400 characters are cut to fit the capacity, one place of which goes to the terminator.
    EXPECT_EQ(strlen(formatted), static_cast<size_t>(kXmlStringInline - 1));
    EXPECT_STREQ(doc.FormatValue("%d-%s", 7, "a"), "7-a");
}

TEST(CXmlString, GrowsByDoublingAndCopiesByValue) {
    CXmlString s;
    EXPECT_EQ(s.GetCapacity(), kXmlStringInline);
    const std::string long1(300, 'a');
    ASSERT_TRUE(s.Set(long1.c_str()));
    // The capacity starts at 255 and doubles until the text and its terminator fit: 300 characters
    // need 510, and 600 need 1020.
    EXPECT_EQ(s.GetCapacity(), 510);
    ASSERT_TRUE(s.Append(std::string(300, 'b').c_str()));
    EXPECT_EQ(s.GetCapacity(), 1020);
    CXmlString copy = s;
    s.Set("short");
    EXPECT_EQ(copy.GetLength(), 600);
    EXPECT_STREQ(s.Get(), "short");
    ASSERT_TRUE(s.Replace(0, 1, "SH", 2));
    EXPECT_STREQ(s.Get(), "SHhort");
    // The text is 6 characters long, so position 7 is past its end and the call is refused.
    EXPECT_FALSE(s.Replace(7, 0, "x", 1));
}

// Large blocks come back for the next document; small and very large ones go to the heap.
TEST(CXmlKeptBlocks, TheLargerBlockIsKeptForTheNextDocument) {
    // Blocks kept from earlier tests would otherwise be handed out here and upset the address
    // comparisons.
    CXmlFreeKeptBlocks();
    const CXmlBlock big = CXmlTakeBlock(CXmlBlockKind::Table, 1u << 20);
    ASSERT_NE(big.memory, nullptr);
    EXPECT_EQ(big.bytes, 1u << 20);
    CXmlGiveBlock(CXmlBlockKind::Table, big);
    const CXmlBlock text = CXmlTakeBlock(CXmlBlockKind::Text, 1u << 19);
    EXPECT_NE(text.memory, big.memory) << "each kind keeps its own";
    const CXmlBlock again = CXmlTakeBlock(CXmlBlockKind::Table, 1u << 19);
    EXPECT_EQ(again.memory, big.memory);
    EXPECT_EQ(again.bytes, 1u << 20) << "the whole block, larger than asked";
    const CXmlBlock small = CXmlTakeBlock(CXmlBlockKind::Table, 1024);
    CXmlGiveBlock(CXmlBlockKind::Table, small);
    const CXmlBlock afterSmall = CXmlTakeBlock(CXmlBlockKind::Table, kXmlKeptMinBytes);
    EXPECT_NE(afterSmall.memory, small.memory) << "a small block is not kept";
    // The smaller block is given back first and takes the kept place; the larger one given next
    // must replace it.
    CXmlGiveBlock(CXmlBlockKind::Table, afterSmall);
    CXmlGiveBlock(CXmlBlockKind::Table, again);  // the larger of the two stays
    const CXmlBlock kept = CXmlTakeBlock(CXmlBlockKind::Table, 1u << 20);
    EXPECT_EQ(kept.memory, big.memory);
    const CXmlBlock tooLarge = CXmlTakeBlock(CXmlBlockKind::Table, 2u << 20);
    EXPECT_NE(tooLarge.memory, big.memory) << "a kept block smaller than asked is not given";
    CXmlGiveBlock(CXmlBlockKind::Table, kept);
    CXmlGiveBlock(CXmlBlockKind::Table, tooLarge);
    CXmlGiveBlock(CXmlBlockKind::Text, text);
    CXmlGiveBlock(CXmlBlockKind::Text, CXmlBlock{});
    CXmlFreeKeptBlocks();
}

// A text backed by a larger kept block still reports the capacity its own doubling gives.
TEST(CXmlString, CapacityDoublesWhateverBlockHoldsIt) {
    CXmlFreeKeptBlocks();
    {
        // The inner scope ends the string's life, which gives its large block back before s asks
        // for one.
        CXmlString large;
        ASSERT_TRUE(large.Set(std::string(300000, 'a').c_str()));
        EXPECT_EQ(large.GetCapacity(), kXmlStringInline << 11);
    }
    CXmlString s;
    ASSERT_TRUE(s.Set(std::string(70000, 'b').c_str()));
    // 255 doubled nine times is 130560, the first step that holds 70000 characters. The reported
    // capacity follows this rule even when the block taken over from the longer text is larger.
    EXPECT_EQ(s.GetCapacity(), kXmlStringInline << 9);
    ASSERT_TRUE(s.Append(std::string(130000, 'c').c_str()));
    EXPECT_EQ(s.GetCapacity(), kXmlStringInline << 10);
    EXPECT_EQ(s.GetLength(), 200000);
    EXPECT_EQ(std::string(s.Get()), std::string(70000, 'b') + std::string(130000, 'c'));
    CXmlFreeKeptBlocks();
}

// A document read after a larger one takes the memory that one gave back, full of its records and text:
// it must parse exactly as a reader with fresh memory does.
TEST(CXmlDoc, ADocumentReadAfterAnotherParsesAsOnFreshMemory) {
    // Copies the records out before returning, because the document's end gives back its memory,
    // and the next call relies on that. The count must not exceed the records the document has.
    auto records = [](const std::string& text, int count) {
        CXmlDoc doc;
        EXPECT_TRUE(doc.SetDoc(text.c_str()));
        EXPECT_EQ(std::string(doc.GetDoc()), text);
        std::vector<CXmlElement> out;
        for (int i = 0; i < count; ++i) {
            out.push_back(doc.GetRecord(i));
        }
        return out;
    };
    std::string first = "<top>";
    for (int i = 0; i < 20000; ++i) {
        first += "<a x='" + std::to_string(i) + "'><b>t</b><c/></a>";
    }
    first += "</top>";
    std::string second = "<list>";
    for (int i = 0; i < 12000; ++i) {  // a text and a table large enough to be kept
        second += "<item/>";
    }
    second += "</list>";
    const int secondElements = 1 + 1 + 12000;  // record 0, the list, its items
    CXmlFreeKeptBlocks();
    const std::vector<CXmlElement> fresh = records(second, secondElements);
    records(first, 1);  // leaves its table and text behind
    const std::vector<CXmlElement> reused = records(second, secondElements);
    ASSERT_EQ(fresh.size(), reused.size());
    for (size_t i = 0; i < fresh.size(); ++i) {
        // Compares whole records byte by byte, so anything left over from the first document
        // shows, even in a field that no getter would reveal.
        EXPECT_EQ(memcmp(&fresh[i], &reused[i], sizeof(CXmlElement)), 0) << "record " << i;
    }
    // Record 0 stands above the list, which is record 1, so the items begin at record 2 and each
    // one but the last links to the next number.
    EXPECT_EQ(reused[2].nextSibling, 3);
    EXPECT_EQ(reused[secondElements - 1].nextSibling, 0) << "the last item ends the list";
    EXPECT_EQ(reused[secondElements - 1].firstChild, 0);
    CXmlFreeKeptBlocks();
}

}  // namespace
