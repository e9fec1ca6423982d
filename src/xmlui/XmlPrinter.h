// The document printer: RapidXml's printer with flags 0, byte for byte (TAB
// indentation, LF after every node, the same quote choice and escaping), but
// writing straight into a string and in runs rather than one character at a
// time. What it prints is always well-formed XML 1.0 in UTF-8, whatever bytes
// the document holds: see AppendXmlText.
#pragma once

#include <cstddef>
#include <string>

namespace rapidxml {
template <class Ch>
class xml_node;
}

namespace hxxml {

// Which characters become references, as RapidXml's printer does it.
enum class Escape {
    None,            // names and the raw content of comments, CDATA and the like
    Text,            // an element's value: < > & ' " all escaped
    InDoubleQuotes,  // an attribute value in "...": the apostrophe stays literal
    InApostrophes,   // an attribute value in '...': the double quote stays literal
};

// Appends size bytes of text, escaped as asked. Valid UTF-8 made of characters
// that XML 1.0 allows is copied unchanged; each ill-formed sequence (an
// overlong form, an encoded surrogate, a truncated sequence, a stray
// continuation byte, a value above U+10FFFF: each maximal invalid part) and
// each character XML 1.0 forbids (C0 controls but TAB, LF and CR; U+FFFE,
// U+FFFF) becomes U+FFFD. Plain ASCII goes through in one copy per run.
void AppendXmlText(std::string& out, const char* text, std::size_t size, Escape escape);

// Appends node and everything below it, as RapidXml's print(out, node, 0) would.
void PrintXmlNode(std::string& out, const rapidxml::xml_node<char>& node);

// The same text written from the start of scratch, a buffer kept for the
// next print: it grows as needed and is never shrunk, so its length is room,
// not text. Answers the length of the text.
std::size_t PrintXmlNodeInto(std::string& scratch, const rapidxml::xml_node<char>& node);
// As PrintXmlNodeInto, for a node of a document that was never parsed and
// whose every element and attribute name is plain (XmlConstant::Plain): names
// are copied without a look at their bytes. Values are printed as ever.
std::size_t PrintBuiltNodeInto(std::string& scratch, const rapidxml::xml_node<char>& node);

}  // namespace hxxml
