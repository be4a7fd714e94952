// CXmlDom: typed values and their fixed text forms.

#include <cfloat>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <strings.h>
#include <type_traits>

#include "qvXMB/CXmlDom.h"
#include "qvXMB/CXmlDomLocal.h"

namespace {

// Numbers are written and read in the "C" locale whatever locale the process runs in.
locale_t CLocale() {
    // Created on first use, once even when several threads arrive together, and kept for the whole
    // run. It is null when newlocale fails, so every user of it here tests for that.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return locale;
}

// Switches the calling thread to the "C" locale for one scope. uselocale acts on the current
// thread only, so formatting here does not disturb other threads.
class CLocaleScope {
public:
    // uselocale answers the handle it replaces, which the destructor puts back. Without a "C"
    // locale nothing is switched, and the null `previous` tells the destructor to restore nothing.
    CLocaleScope() : previous(CLocale() ? uselocale(CLocale()) : static_cast<locale_t>(nullptr)) {}
    ~CLocaleScope() {
        if (previous) {
            uselocale(previous);
        }
    }
    // A copy would restore the old locale a second time, possibly after another scope had begun.
    CLocaleScope(const CLocaleScope&) = delete;
    CLocaleScope& operator=(const CLocaleScope&) = delete;

private:
    locale_t previous;
};

// Returned by value so that callers can pass `.chars` of the temporary straight to a setter: the
// characters live until that full expression ends. Do not keep the pointer beyond it.
struct ValueText {
    char chars[kXmlValueText];
};

ValueText Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
ValueText Format(const char* format, ...) {
    ValueText text;
    // Must stand before vsnprintf: in a locale with a decimal comma, 1.5 would otherwise be
    // written "1,500000", and ParseFloat would read that back as 1.
    CLocaleScope cLocale;
    va_list args;
    va_start(args, format);
    // Cuts at 127 characters and always ends with a zero. The longest text produced here, -FLT_MAX
    // with "%f", takes 47 characters, so no value is cut.
    vsnprintf(text.chars, sizeof text.chars, format, args);
    va_end(args);
    return text;
}

ValueText BoolText(bool value) { return Format("%s", value ? "true" : "false"); }
// Fixed notation with six decimals: 0.5 becomes "0.500000", while 0.0000001 becomes "0.000000" and
// reads back as 0.
ValueText FloatText(float value) { return Format("%f", static_cast<double>(value)); }
ValueText Int64Text(int64_t value, bool hex) {
    // Hexadecimal shows the two's complement bits: -1 becomes "0xffffffffffffffff", which Parse64
    // casts back to -1. The text does not record its base, so the reader must be given the same
    // `hex`: "0xff" read as decimal gives 0, and "255" read as hexadecimal gives 597.
    return hex ? Format("0x%" PRIx64, static_cast<uint64_t>(value)) : Format("%" PRId64, value);
}
ValueText UInt64Text(uint64_t value, bool hex) {
    return hex ? Format("0x%" PRIx64, value) : Format("%" PRIu64, value);
}

// Says where a reader's text comes from; Parse64 also uses it to choose how strict the hexadecimal
// prefix is.
enum class Source { Child, Node, Attribute };

// The text a reader converts, cut to `limit` - 1 characters; false when it is missing.
bool ReadText(Source source, XmlNode* node, const char* name, char* text, int limit) {
    std::string value;
    switch (source) {
    case Source::Child: {
        XmlNode* child = CXmlFindChildElement(node, name);
        // A child without any text counts as missing, not as an empty value, and the search does
        // not go on to a later child with the same name.
        if (!child || !CXmlFirstText(child, value)) {
            return false;
        }
        break;
    }
    case Source::Node:
        if (!CXmlFirstText(node, value)) {
            return false;
        }
        break;
    case Source::Attribute:
        if (!XmlElementGetAttribute(node, name, value)) {
            return false;
        }
        break;
    }
    // The cut happens before parsing, so with a limit of 64 only the first 63 characters of a
    // longer text take part in the conversion.
    return CXmlCopyOut(value, text, limit);
}

// The common path of the scalar readers: fetch the text, then let `parse` convert it. The parser
// runs only when a text was found, which is what leaves `value` untouched for a missing one.
template <typename T, typename Parse>
bool Read(Source source, XmlNode* node, const char* name, int limit, T& value, Parse parse) {
    char text[kXmlNodeValue];
    // The limit is held to the size of `text`, so a larger constant passed by a reader cannot
    // overrun the buffer.
    return ReadText(source, node, name, text, limit < kXmlNodeValue ? limit : kXmlNodeValue) && parse(text, value);
}

// Converting a double outside the float range is undefined in C++, so such values become
// infinities first: 1e39 gives INFINITY. A NaN fails both comparisons and goes through the cast.
float ToFloat(double value) {
    if (value > FLT_MAX) {
        return INFINITY;
    }
    if (value < -FLT_MAX) {
        return -INFINITY;
    }
    return static_cast<float>(value);
}

// Element and attribute booleans: "true", "on" or "yes" in any case, anything else false.
bool ParseLooseBool(const char* text, bool& value) {
    // Any text at all is a valid answer: "1" sets false and still answers true. Callers learn from
    // the result only whether a text was there.
    value = strcasecmp(text, "true") == 0 || strcasecmp(text, "on") == 0 || strcasecmp(text, "yes") == 0;
    return true;
}

// Node-text booleans know only "true"/"yes" and "false"/"no".
bool ParseStrictBool(const char* text, bool& value) {
    // The comparison is case-sensitive, so "True" and "on", which the loose form accepts, fail
    // here and leave `value` as it was.
    if (strcmp(text, "true") == 0 || strcmp(text, "yes") == 0) {
        value = true;
        return true;
    }
    if (strcmp(text, "false") == 0 || strcmp(text, "no") == 0) {
        value = false;
        return true;
    }
    return false;
}

bool ParseInt(const char* text, int32_t& value) {
    // Reading stops at the first character that is not a digit: "12px" gives 12, and a text
    // without a number gives 0. Where long has 64 bits, "4294967295" wraps to -1.
    value = static_cast<int32_t>(static_cast<uint32_t>(strtol(text, nullptr, 10)));  // atoi's wrap-around
    return true;
}

bool ParseUInt(const char* text, uint32_t& value) {
    unsigned parsed;
    // A text without a number leaves `value` as it was but still answers true, unlike ParseInt,
    // which stores 0.
    if (sscanf(text, "%u", &parsed) == 1) {
        value = parsed;
    }
    return true;
}

bool ParseFloat(const char* text, float& value) {
    // strtod_l takes the locale as an argument, so no CLocaleScope is needed. A text without a
    // number gives 0; the atof fallback follows the locale of the process.
    value = ToFloat(CLocale() ? strtod_l(text, nullptr, CLocale()) : atof(text));
    return true;
}

// 64-bit numbers: decimal, or hexadecimal ("0x" optional for elements and node texts, required for
// attributes).
template <typename T>
auto Parse64(bool hex, Source source) {
    // Both settings are captured by value because the lambda is used after Parse64 has returned.
    return [hex, source](const char* text, T& value) {
        if (hex) {
            uint64_t parsed;
            // "%x" conversions accept an optional "0x" by themselves. Writing the prefix literally
            // makes it compulsory and its "x" lower-case: as an attribute "0xff" gives 255, while
            // "ff" matches nothing.
            const char* format = source == Source::Attribute ? "0x%" SCNx64 : "%" SCNx64;
            if (sscanf(text, format, &parsed) == 1) {
                value = static_cast<T>(parsed);
            }
            return true;
        }
        T parsed;
        int matched;
        // Decided at compile time because each scan format needs a pointer of its own signedness;
        // the branch not taken is discarded for the given T.
        if constexpr (std::is_signed_v<T>) {
            matched = sscanf(text, "%" SCNd64, &parsed);
        } else {
            matched = sscanf(text, "%" SCNu64, &parsed);
        }
        // Without a match `value` keeps its content and the answer is still true, so a default set
        // by the caller beforehand survives an unreadable number.
        if (matched == 1) {
            value = parsed;
        }
        return true;
    };
}

// Indexed by component in the same order as the float arrays; vectors of three use only the first
// three names.
const char* const kUpperAxes[] = {"X", "Y", "Z", "W"};
const char* const kLowerAxes[] = {"x", "y", "z", "w"};
const char* const kColorChannels[] = {"R", "G", "B"};

// Components read from children of the node; missing ones stay 0.
bool ReadComponents(XmlNode* node, float* v, int count, int nameCase) {
    // Cleared before the node is tested, so a missing node answers false with zeros in the
    // caller's array. Defaults stored there beforehand do not survive, unlike with the scalar
    // readers.
    for (int i = 0; i < count; ++i) {
        v[i] = 0.0f;
    }
    if (!node) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        const bool upper = nameCase == XML_VECTOR_UPPER || nameCase == XML_VECTOR_UPPER_THEN_LOWER;
        const bool lower = nameCase == XML_VECTOR_LOWER || nameCase == XML_VECTOR_UPPER_THEN_LOWER;
        // The lower-case name is tried only when the upper-case child is missing or has no text.
        // With XML_VECTOR_UPPER_THEN_LOWER, "x" holding 2.5 is used if there is no "X"; an "X"
        // with unreadable text gives 0 and still wins.
        if (!(upper && Read(Source::Child, node, kUpperAxes[i], kXmlElementValue, v[i], ParseFloat)) && lower) {
            Read(Source::Child, node, kLowerAxes[i], kXmlElementValue, v[i], ParseFloat);
        }
    }
    return true;
}

bool ReadColor(XmlNode* node, float* rgb) {
    for (int i = 0; i < 3; ++i) {
        rgb[i] = 0.0f;
    }
    if (!node) {
        return false;
    }
    for (int i = 0; i < 3; ++i) {
        // The result is ignored on purpose of the zeros above: a node with only "G" holding 0.5
        // gives 0, 0.5, 0 and answers true. Channel names have no lower-case form.
        Read(Source::Child, node, kColorChannels[i], kXmlColorValue, rgb[i], ParseFloat);
    }
    return true;
}

bool WriteComponents(XmlNode* node, const float* v, const char* const* names, int count) {
    for (int i = 0; i < count; ++i) {
        // Stops at the first failure; components written before it stay in the document.
        if (!CXmlDom::SetText(node, names[i], FloatText(v[i]).chars)) {
            return false;
        }
    }
    return true;
}

bool AppendAndWrite(XmlNode* parent, const char* name, const float* v, const char* const* names, int count) {
    XmlNode* element;
    // The order matters: `element` has a value only once AppendElement has succeeded, and && keeps
    // WriteComponents from using it otherwise.
    return CXmlDom::AppendElement(parent, name, &element) && WriteComponents(element, v, names, count);
}

// Only null selects the default; an empty name is passed on as it is.
const char* Or(const char* name, const char* defaultName) { return name ? name : defaultName; }

}  // namespace

// ---- child elements ----

bool CXmlDom::SetBool(XmlNode* parent, bool value, const char* name) { return SetText(parent, Or(name, "Bool"), BoolText(value).chars); }
bool CXmlDom::SetInt(XmlNode* parent, int32_t value, const char* name) { return SetText(parent, Or(name, "Int"), Format("%d", value).chars); }
bool CXmlDom::SetUInt(XmlNode* parent, uint32_t value, const char* name) { return SetText(parent, Or(name, "UInt"), Format("%u", value).chars); }
bool CXmlDom::SetFloat(XmlNode* parent, float value, const char* name) { return SetText(parent, Or(name, "Float"), FloatText(value).chars); }
bool CXmlDom::SetInt64(XmlNode* parent, int64_t value, bool hex, const char* name) {
    return SetText(parent, Or(name, "Int64"), Int64Text(value, hex).chars);
}
bool CXmlDom::SetUInt64(XmlNode* parent, uint64_t value, bool hex, const char* name) {
    return SetText(parent, Or(name, "UInt64"), UInt64Text(value, hex).chars);
}
bool CXmlDom::SetColor(XmlNode* parent, const float (&rgb)[3], const char* name) {
    return AppendAndWrite(parent, Or(name, "RGB"), rgb, kColorChannels, 3);
}
bool CXmlDom::SetVector3(XmlNode* parent, const float (&v)[3], const char* name) {
    return AppendAndWrite(parent, Or(name, "Vector3"), v, kUpperAxes, 3);
}
bool CXmlDom::SetVector4(XmlNode* parent, const float (&v)[4], const char* name) {
    return AppendAndWrite(parent, Or(name, "Vector4"), v, kUpperAxes, 4);
}

bool CXmlDom::GetBool(XmlNode* node, bool& value, const char* names) {
    return Read(Source::Child, node, Or(names, "Bool"), kXmlElementValue, value, ParseLooseBool);
}
bool CXmlDom::GetInt(XmlNode* node, int32_t& value, const char* names) {
    return Read(Source::Child, node, Or(names, "Int"), kXmlElementValue, value, ParseInt);
}
bool CXmlDom::GetUInt(XmlNode* node, uint32_t& value, const char* names) {
    return Read(Source::Child, node, Or(names, "UInt"), kXmlElementValue, value, ParseUInt);
}
bool CXmlDom::GetFloat(XmlNode* node, float& value, const char* names) {
    return Read(Source::Child, node, Or(names, "Float"), kXmlElementValue, value, ParseFloat);
}
// The source given to Parse64 must be the one given to Read, since it decides whether the "0x"
// prefix is required.
bool CXmlDom::GetInt64(XmlNode* node, int64_t& value, bool hex, const char* names) {
    return Read(Source::Child, node, Or(names, "Int64"), kXmlElementValue, value, Parse64<int64_t>(hex, Source::Child));
}
// The unsigned reader looks for "Int64" by default, unlike its writer.
bool CXmlDom::GetUInt64(XmlNode* node, uint64_t& value, bool hex, const char* names) {
    return Read(Source::Child, node, Or(names, "Int64"), kXmlElementValue, value, Parse64<uint64_t>(hex, Source::Child));
}
// A child that is not found reaches ReadColor as null, which clears `rgb` and answers false.
bool CXmlDom::GetColor(XmlNode* node, float (&rgb)[3], const char* names) {
    return ReadColor(CXmlFindChildElement(node, Or(names, "RGB")), rgb);
}
bool CXmlDom::GetVector3(XmlNode* node, float (&v)[3], int nameCase, const char* names) {
    return ReadComponents(CXmlFindChildElement(node, Or(names, "Vector3")), v, 3, nameCase);
}
bool CXmlDom::GetVector4(XmlNode* node, float (&v)[4], int nameCase, const char* names) {
    return ReadComponents(CXmlFindChildElement(node, Or(names, "Vector4")), v, 4, nameCase);
}

// ---- the node's own text ----

bool CXmlDom::SetNodeBool(XmlNode* node, bool value) { return SetNodeText(node, BoolText(value).chars); }
bool CXmlDom::SetNodeInt(XmlNode* node, int32_t value) { return SetNodeText(node, Format("%d", value).chars); }
bool CXmlDom::SetNodeUInt(XmlNode* node, uint32_t value) { return SetNodeText(node, Format("%u", value).chars); }
bool CXmlDom::SetNodeFloat(XmlNode* node, float value) { return SetNodeText(node, FloatText(value).chars); }
bool CXmlDom::SetNodeInt64(XmlNode* node, int64_t value, bool hex) { return SetNodeText(node, Int64Text(value, hex).chars); }
bool CXmlDom::SetNodeUInt64(XmlNode* node, uint64_t value, bool hex) { return SetNodeText(node, UInt64Text(value, hex).chars); }
// The channels become children of the node itself, without the "RGB" element SetColor adds, so
// GetNodeColor reads them from this same node.
bool CXmlDom::SetNodeColor(XmlNode* node, const float (&rgb)[3]) { return WriteComponents(node, rgb, kColorChannels, 3); }
bool CXmlDom::SetNodeVector3(XmlNode* node, const float (&v)[3]) { return WriteComponents(node, v, kUpperAxes, 3); }
bool CXmlDom::SetNodeVector4(XmlNode* node, const float (&v)[4]) { return WriteComponents(node, v, kUpperAxes, 4); }

// Uses the strict parser, so false can mean a missing text or an unknown word; `value` is
// unchanged in both cases.
bool CXmlDom::GetNodeBool(XmlNode* node, bool& value) {
    return Read(Source::Node, node, nullptr, kXmlNodeBoolValue, value, ParseStrictBool);
}
bool CXmlDom::GetNodeInt(XmlNode* node, int32_t& value) { return Read(Source::Node, node, nullptr, kXmlNodeValue, value, ParseInt); }
bool CXmlDom::GetNodeUInt(XmlNode* node, uint32_t& value) { return Read(Source::Node, node, nullptr, kXmlNodeValue, value, ParseUInt); }
bool CXmlDom::GetNodeFloat(XmlNode* node, float& value) { return Read(Source::Node, node, nullptr, kXmlNodeValue, value, ParseFloat); }
bool CXmlDom::GetNodeInt64(XmlNode* node, int64_t& value, bool hex) {
    return Read(Source::Node, node, nullptr, kXmlNodeValue, value, Parse64<int64_t>(hex, Source::Node));
}
bool CXmlDom::GetNodeUInt64(XmlNode* node, uint64_t& value, bool hex) {
    return Read(Source::Node, node, nullptr, kXmlNodeValue, value, Parse64<uint64_t>(hex, Source::Node));
}
bool CXmlDom::GetNodeColor(XmlNode* node, float (&rgb)[3]) { return ReadColor(node, rgb); }
bool CXmlDom::GetNodeVector3(XmlNode* node, float (&v)[3], int nameCase) { return ReadComponents(node, v, 3, nameCase); }
bool CXmlDom::GetNodeVector4(XmlNode* node, float (&v)[4], int nameCase) { return ReadComponents(node, v, 4, nameCase); }

// ---- attributes ----

bool CXmlDom::SetAttributeBool(XmlNode* element, const char* name, bool value) { return SetAttribute(element, name, BoolText(value).chars); }
bool CXmlDom::SetAttributeInt(XmlNode* element, const char* name, int32_t value) {
    return SetAttribute(element, name, Format("%d", value).chars);
}
bool CXmlDom::SetAttributeUInt(XmlNode* element, const char* name, uint32_t value) {
    return SetAttribute(element, name, Format("%u", value).chars);
}
bool CXmlDom::SetAttributeFloat(XmlNode* element, const char* name, float value) {
    // In printf "%lf" means the same as "%f", so the text equals that of FloatText.
    return SetAttribute(element, name, Format("%lf", static_cast<double>(value)).chars);
}
bool CXmlDom::SetAttributeInt64(XmlNode* element, const char* name, int64_t value, bool hex) {
    return SetAttribute(element, name, Int64Text(value, hex).chars);
}
bool CXmlDom::SetAttributeUInt64(XmlNode* element, const char* name, uint64_t value, bool hex) {
    return SetAttribute(element, name, UInt64Text(value, hex).chars);
}

bool CXmlDom::GetAttributeBool(XmlNode* element, const char* name, bool& value) {
    return Read(Source::Attribute, element, name, kXmlAttributeValue, value, ParseLooseBool);
}
bool CXmlDom::GetAttributeInt(XmlNode* element, const char* name, int32_t& value) {
    return Read(Source::Attribute, element, name, kXmlAttributeValue, value, ParseInt);
}
bool CXmlDom::GetAttributeUInt(XmlNode* element, const char* name, uint32_t& value) {
    return Read(Source::Attribute, element, name, kXmlAttributeValue, value, ParseUInt);
}
bool CXmlDom::GetAttributeFloat(XmlNode* element, const char* name, float& value) {
    return Read(Source::Attribute, element, name, kXmlAttributeValue, value, ParseFloat);
}
// With `hex`, a number lacking "0x" leaves `value` alone yet answers true; SetAttributeInt64
// writes the prefix this needs.
bool CXmlDom::GetAttributeInt64(XmlNode* element, const char* name, int64_t& value, bool hex) {
    return Read(Source::Attribute, element, name, kXmlAttributeValue, value, Parse64<int64_t>(hex, Source::Attribute));
}
bool CXmlDom::GetAttributeUInt64(XmlNode* element, const char* name, uint64_t& value, bool hex) {
    return Read(Source::Attribute, element, name, kXmlAttributeValue, value, Parse64<uint64_t>(hex, Source::Attribute));
}
