#include "xmlui/XmlPrinter.h"

#include <cstring>

#include <rapidxml/rapidxml.hpp>

#include "xmlui/XmlTextSink.h"

namespace hxxml {

namespace {

using Node = rapidxml::xml_node<char>;
using printing::PlainPrefix;
using printing::Sink;
using printing::Text;

void Indent(Sink& out, int indent) { out.Fill(static_cast<std::size_t>(indent), '\t'); }

void Name(Sink& out, const char* name, std::size_t size) { Text(out, name, size, Escape::None); }

// Names as they are: the caller knows that each is plain.
void PlainName(Sink& out, const char* name, std::size_t size) { out.Put(name, size); }

template <void (*PrintName)(Sink&, const char*, std::size_t) = Name>
void PrintAttributes(Sink& out, const Node& node) {
    for (const rapidxml::xml_attribute<char>* a = node.first_attribute(); a != nullptr; a = a->next_attribute()) {
        out.Put(' ');
        PrintName(out, a->name(), a->name_size());
        out.Put('=');
        const char* const value = a->value();
        const std::size_t size = a->value_size();
        // Most values need no reference at all: one look finds that, and
        // only a value with a stop byte is searched for a double quote.
        const std::size_t plain = PlainPrefix(value, size, Escape::InDoubleQuotes);
        if (plain != size && std::memchr(value + plain, '"', size - plain) != nullptr) {
            out.Put('\'');
            Text(out, value, size, Escape::InApostrophes);
            out.Put('\'');
        } else {
            out.Put('"');
            out.Put(value, plain);
            Text(out, value + plain, size - plain, Escape::InDoubleQuotes);
            out.Put('"');
        }
    }
}

void PrintNode(Sink& out, const Node& node, int indent);

void PrintChildren(Sink& out, const Node& node, int indent) {
    for (const Node* child = node.first_node(); child != nullptr; child = child->next_sibling())
        PrintNode(out, *child, indent);
}

void PrintElement(Sink& out, const Node& node, int indent) {
    Indent(out, indent);
    out.Put('<');
    Name(out, node.name(), node.name_size());
    PrintAttributes(out, node);
    const Node* child = node.first_node();
    if (node.value_size() == 0 && child == nullptr) {
        out.Literal("/>");
        return;
    }
    out.Put('>');
    if (child == nullptr) {
        Text(out, node.value(), node.value_size(), Escape::Text);
    } else if (child->next_sibling() == nullptr && child->type() == rapidxml::node_data) {
        Text(out, child->value(), child->value_size(), Escape::Text);
    } else {
        out.Put('\n');
        PrintChildren(out, node, indent + 1);
        Indent(out, indent);
    }
    out.Literal("</");
    Name(out, node.name(), node.name_size());
    out.Put('>');
}

// Markup around raw content, as RapidXml writes the node kinds a parse may keep.
template <std::size_t O, std::size_t C>
void PrintWrapped(Sink& out, const Node& node, int indent, const char (&open)[O], const char (&close)[C]) {
    Indent(out, indent);
    out.Literal(open);
    Text(out, node.value(), node.value_size(), Escape::None);
    out.Literal(close);
}

void PrintNode(Sink& out, const Node& node, int indent) {
    switch (node.type()) {
        case rapidxml::node_document: PrintChildren(out, node, indent); break;
        case rapidxml::node_element: PrintElement(out, node, indent); break;
        case rapidxml::node_data:
            Indent(out, indent);
            Text(out, node.value(), node.value_size(), Escape::Text);
            break;
        case rapidxml::node_cdata: PrintWrapped(out, node, indent, "<![CDATA[", "]]>"); break;
        case rapidxml::node_declaration:
            Indent(out, indent);
            out.Literal("<?xml");
            PrintAttributes(out, node);
            out.Literal("?>");
            break;
        case rapidxml::node_comment: PrintWrapped(out, node, indent, "<!--", "-->"); break;
        case rapidxml::node_doctype: PrintWrapped(out, node, indent, "<!DOCTYPE ", ">"); break;
        case rapidxml::node_pi:
            Indent(out, indent);
            out.Literal("<?");
            Name(out, node.name(), node.name_size());
            out.Put(' ');
            Text(out, node.value(), node.value_size(), Escape::None);
            out.Literal("?>");
            break;
    }
    out.Put('\n');
}

// A document that was only built holds elements without values; anything
// else takes the general path, so the text is the same either way.
void PrintBuilt(Sink& out, const Node& node, int indent) {
    const Node* child = node.first_node();
    if (node.type() != rapidxml::node_element || node.value_size() != 0 ||
        (child != nullptr && child->type() != rapidxml::node_element)) {
        PrintNode(out, node, indent);
        return;
    }
    Indent(out, indent);
    out.Put('<');
    PlainName(out, node.name(), node.name_size());
    PrintAttributes<PlainName>(out, node);
    if (child == nullptr) {
        out.Literal("/>\n");
        return;
    }
    out.Literal(">\n");
    for (; child != nullptr; child = child->next_sibling()) PrintBuilt(out, *child, indent + 1);
    Indent(out, indent);
    out.Literal("</");
    PlainName(out, node.name(), node.name_size());
    out.Literal(">\n");
}

}  // namespace

std::size_t PrintXmlNodeInto(std::string& scratch, const rapidxml::xml_node<char>& node) {
    Sink sink(scratch, Sink::ScratchTag{});
    PrintNode(sink, node, 0);
    return sink.Size();
}

std::size_t PrintBuiltNodeInto(std::string& scratch, const rapidxml::xml_node<char>& node) {
    Sink sink(scratch, Sink::ScratchTag{});
    PrintBuilt(sink, node, 0);
    return sink.Size();
}

void PrintXmlNode(std::string& out, const rapidxml::xml_node<char>& node) {
    Sink sink(out);
    PrintNode(sink, node, 0);
}

}  // namespace hxxml