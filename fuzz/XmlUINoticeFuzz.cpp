// XmlUINotice::Parse on any text, checked against a registry built here, then
// used as a notice is used (get-or-create controls, a state, printing):
// - whatever a refused text leaves behind is safe to read and print;
// - an accepted one has an "hxguiNotice" root whose whole "type" names a notice
//   type, and its registry holds exactly the control elements at and below the
//   root that carry a non-empty id, the later one winning;
// - a control asked for by a known id is the registered one; by a new id it
//   becomes the content node's last child;
// - when the root is the document's first node, the printed notice parses again
//   as a notice of the same type, holding the same controls (their ids as
//   printed) and the new one.
#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "FuzzSupport.h"
#include "XmlFuzz.h"
#include "xmlui/XmlUINotice.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    XmlUINotice notice(UINoticeTypeUpdate);
    for (const std::string& text : hxfuzz::SplitDocuments(data, size)) {
        if (!notice.Parse(text.c_str())) {
            // What a refused notice keeps must still be safe to read and to print.
            hxfuzz::ReadControls(notice.GetControls());
            hxfuzz::WalkFrom(notice.GetContentNode());
            notice.ToString();
            continue;
        }
        const XmlNode root = notice.FindTopElement(XmlUINotice::kRootName);
        HX_FUZZ_CHECK(!root.IsNull() && notice.GetContentNode() == root, text);
        UINoticeType type = UINoticeTypeNone;
        HX_FUZZ_CHECK(UINoticeTypeFromName(root.GetAttribute("type"), type) && type == notice.GetType(), text);

        std::map<std::string, XmlNode> expected;
        for (const XmlNode& element : hxfuzz::WalkFrom(root).elements) {
            const std::string id = element.GetAttribute("id");
            if (!id.empty() && IsUIControlTypeName(element.GetName())) expected[id] = element;
        }
        HX_FUZZ_CHECK(expected.size() == notice.GetControls().size(), text);
        for (const auto& entry : notice.GetControls()) {
            const auto found = expected.find(entry.first);
            HX_FUZZ_CHECK(found != expected.end() && found->second == entry.second, text + "\nid: " + entry.first);
            if (entry.first.find('\0') == std::string::npos)
                HX_FUZZ_CHECK(notice.GetControl(UIControlTypeLabel, entry.first.c_str()) == entry.second, text);
        }

        // Used like a notice that is being built: a new control and a state.
        std::string fresh = "fuzz";
        while (expected.count(fresh) != 0) fresh += "+";
        const XmlUICtrl added = notice.GetControl(UIControlTypeButton, fresh.c_str());
        HX_FUZZ_CHECK(!added.IsNull() && added.GetName() == "button" && added.GetAttribute("id") == fresh, text);
        HX_FUZZ_CHECK(notice.GetControl(UIControlTypeLabel, fresh.c_str()) == added, text);
        XmlNode last;
        for (XmlNode c = root.FirstChild(); !c.IsNull(); c = c.NextSibling()) last = c;
        HX_FUZZ_CHECK(last == added, text);
        HX_FUZZ_CHECK(notice.SetState(UIStateGood), text);
        HX_FUZZ_CHECK(root.GetAttribute("state") == UIStateName(UIStateGood), text);
        const std::string printed = notice.ToString();
        HX_FUZZ_CHECK(!printed.empty(), text);

        // ToString prints the first top-level node only.
        if (notice.FindTopElement(nullptr) != root) continue;
        const std::string evidence = text + "\nprinted:\n" + printed;
        XmlUINotice back(UINoticeTypeUpdate);
        HX_FUZZ_CHECK(back.Parse(printed.c_str()) && back.GetType() == type, evidence);
        HX_FUZZ_CHECK(back.GetContentNode().GetAttribute("state") == UIStateName(UIStateGood), evidence);
        std::set<std::string> ids{fresh};
        for (const auto& entry : notice.GetControls()) ids.insert(hxfuzz::Printable(entry.first));
        std::set<std::string> idsBack;
        for (const auto& entry : back.GetControls()) idsBack.insert(entry.first);
        HX_FUZZ_CHECK(idsBack == ids, evidence);
    }
    return 0;
}
