// XmlUIEvent::Parse on any text, checked against a registry built here from a
// walk of the parsed tree:
// - whatever a refused text leaves behind is safe to read;
// - an accepted one has an "hxguiEvent" root with a non-empty id, and its
//   registry holds exactly the elements at and below the root that carry a
//   non-empty id, the later one winning, each with the type its name gives.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "FuzzSupport.h"
#include "XmlFuzz.h"
#include "xmlui/XmlUIEvent.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    XmlUIEvent event;
    for (const std::string& text : hxfuzz::SplitDocuments(data, size)) {
        if (!event.Parse(text.c_str())) {
            // What a refused event keeps is not an event, but it must still be safe to read.
            hxfuzz::ReadControls(event.GetControls());
            hxfuzz::WalkFrom(event.GetRoot());
            continue;
        }
        const XmlNode root = event.GetRoot();
        HX_FUZZ_CHECK(!root.IsNull() && root.GetName() == XmlUIEvent::kRootName, text);
        HX_FUZZ_CHECK(root == event.FindTopElement(XmlUIEvent::kRootName), text);
        HX_FUZZ_CHECK(!event.GetId().empty() && event.GetId() == root.GetAttribute("id"), text);

        std::map<std::string, XmlNode> expected;
        for (const XmlNode& element : hxfuzz::WalkFrom(root).elements) {
            const std::string id = element.GetAttribute("id");
            if (!id.empty()) expected[id] = element;
        }
        HX_FUZZ_CHECK(expected.count(event.GetId()) == 1, text);
        HX_FUZZ_CHECK(expected.size() == event.GetControls().size(), text);
        for (const auto& entry : event.GetControls()) {
            const auto found = expected.find(entry.first);
            HX_FUZZ_CHECK(found != expected.end() && found->second == entry.second, text + "\nid: " + entry.first);
            HX_FUZZ_CHECK(entry.second.GetType() == UIControlTypeFromName(entry.second.GetName()), text);
            // An id holding "&#0;" cannot be asked for as C text.
            if (entry.first.find('\0') == std::string::npos)
                HX_FUZZ_CHECK(event.GetControl(entry.first.c_str()) == entry.second, text);
        }
    }
    return 0;
}
