/*
 * Builds an XML document through CXmlDom, either from controllers that write themselves or from an
 * element tree walked depth first, and saves it. The first failure stops the work and skips the
 * save, and the document is released on success and failure alike.
 */
#include "animwriter/AnimWriter.h"

#include <cstring>

#include "qvAnim/qvAnimController.h"
#include "qvXMB/CXmlDom.h"

bool WriteAnimControllerFile(const std::string& path, const std::vector<qvAnimController*>& controllers) {
    XmlDocument* document = nullptr;
    XmlNode* root = nullptr;
    if (!CXmlDom::CreateDocument(&document) || !CXmlDom::CreateElement(document, "Controllers", true, &root)) {
        CXmlDom::Release(document);
        return false;
    }
    bool ok = true;
    // Names count from Track0 in vector order; `ok` in the condition ends the loop at the first
    // controller that fails.
    for (size_t i = 0; ok && i < controllers.size(); ++i) {
        const std::string name = "Track" + std::to_string(i);
        ok = controllers[i]->WriteXml(root, name.c_str());
    }
    ok = ok && CXmlDom::Save(document, path.c_str());
    CXmlDom::Release(document);
    return ok;
}

namespace {

// Appends the children in order, each with its text before its own children. A comment entry uses
// only its text; its tag and children are ignored.
bool WriteChildren(XmlNode* parent, const AnimXmlElement& element) {
    for (const AnimXmlElement& child : element.children) {
        if (child.comment) {
            // Passed through "%s" so that a percent sign in the text is not read as a format
            // directive.
            if (!CXmlDom::AppendComment(parent, "%s", child.text.c_str())) {
                return false;
            }
            continue;
        }
        XmlNode* node = nullptr;
        if (!CXmlDom::AppendElement(parent, child.tag.c_str(), &node)) {
            return false;
        }
        if (!child.text.empty() && !CXmlDom::SetNodeText(node, child.text.c_str())) {
            return false;
        }
        if (!WriteChildren(node, child)) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool WriteAnimXmlFile(const std::string& path, const AnimXmlElement& root) {
    XmlDocument* document = nullptr;
    XmlNode* node = nullptr;
    bool ok = CXmlDom::CreateDocument(&document) && CXmlDom::CreateElement(document, root.tag.c_str(), true, &node);
    if (ok && !root.text.empty()) {
        ok = CXmlDom::SetNodeText(node, root.text.c_str());
    }
    ok = ok && WriteChildren(node, root) && CXmlDom::Save(document, path.c_str());
    CXmlDom::Release(document);
    return ok;
}
