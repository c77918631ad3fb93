/*
 * Writes a device tree to the output stream as nested XML-like elements. visit opens an element
 * named after the device's type attribute and writes, in order, one Attribute line per attribute,
 * an Operation element per operation (with its capability tree from writeCapability), an
 * UnavailableOperation element per refused operation, and Association elements listing their
 * members' unique ids. It then recurses into each child and closes the element. Text taken from
 * devices, operations and capabilities passes through escape, and every write goes through put.
 */
#include "storage_library/core/visitorDebugXML.h"

#include "storage_library/core/device.h"
#include "storage_library/core/deviceAssociation.h"
#include "storage_library/core/deviceOperation.h"

using namespace Core;

namespace {
// Closes an attribute value that was opened with =".
const char quote[] = "\"";

// Values that are secrets of the device's owner: kept as attributes for the
// callers that ask for them, never written into a dump.
bool isWithheldFromDumps(const std::string& name)
{
    // Only this one name is withheld, and only from the device's own Attribute lines; attributes
    // of refused operations and capabilities are written without this check.
    return name == ATTR_NAME_ENCRYPTION_RECOVERY_QUESTION;
}
} // namespace

// The stream may be null; put then writes nothing, and visit still walks the whole tree.
VisitorDebugXML::VisitorDebugXML(Common::shared_ptr<Common::OutputStream> stream) : stream_(stream) {}

VisitorDebugXML::~VisitorDebugXML() = default;

std::string VisitorDebugXML::escape(const std::string& text)
{
    std::string escaped;
    // Reserves only the input length; each escaped character adds up to five more, so "a<b" grows
    // from 3 to 6 characters ("a&lt;b").
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            escaped += "&amp;";
            break;
        case '<':
            escaped += "&lt;";
            break;
        case '>':
            escaped += "&gt;";
            break;
        case '"':
            escaped += "&quot;";
            break;
        case '\'':
            escaped += "&apos;";
            break;
        default:
            escaped.push_back(c);
        }
    }
    return escaped;
}

void VisitorDebugXML::put(const std::string& text)
{
    // A null stream silently drops the text.
    if (stream_) {
        stream_->write(text);
    }
}

OperationReturn VisitorDebugXML::visit(Device& device)
{
    put("<");
    put(escape(device.getAttributeString(ATTR_NAME_TYPE)));
    put(">");
    put("\n");

    for (AttributeSource::ConstAttributeIterator it = device.attributes().begin(); it != device.attributes().end();
         ++it) {
        if (isWithheldFromDumps(it->first)) {
            continue;
        }
        put("<Attribute ");
        put(escape(it->first));
        put("=\"");
        put(escape(it->second.toString()));
        put("\" />");
        put("\n");
    }

    // The shared self is what capabilityImpl needs to build the operation's capability for this
    // device.
    const DevicePtr self = device.GetSharedSelf();
    for (OperationIterator it = device.OperationsBegin(); it != device.OperationsEnd(); ++it) {
        Common::shared_ptr<Capability> capability = (*it)->capabilityImpl(self);
        put("<Operation Name=\"");
        put(escape((*it)->getName()));
        put("\">");
        // An operation with no capability, or with a capability that has no instances, is written
        // as an empty Operation element.
        if (capability && capability->instancesBegin() != capability->instancesEnd()) {
            writeCapability(*capability);
        }
        put("</Operation>");
        put("\n");
    }

    for (UnavailableIterator it = device.UnavailableOperationsBegin(); it != device.UnavailableOperationsEnd(); ++it) {
        put("<UnavailableOperation ");
        for (AttributeSource::ConstAttributeIterator attribute = (*it)->attributes().begin();
             attribute != (*it)->attributes().end(); ++attribute) {
            put(" ");
            put(escape(attribute->first));
            put("=\"");
            put(escape(attribute->second.toString()));
            put(quote);
        }
        put("/>");
        put("\n");
    }

    for (AssociationIterator it = device.AssociationsBegin(); it != device.AssociationsEnd(); ++it) {
        put("<Association name=\"");
        put(escape((*it)->getName()));
        put("\">");
        for (DeviceIterator member = (*it)->devicesBegin(); member != (*it)->devicesEnd(); ++member) {
            put("<device ");
            put(ATTR_NAME_UNIQUE_ID);
            put("=\"");
            put(escape((*member)->getAttributeString(ATTR_NAME_UNIQUE_ID)));
            put("\" />");
            put("\n");
        }
        put("</Association>");
        put("\n");
    }

    // Children are written inside the parent's element before it closes, so nesting depth follows
    // the device tree depth.
    for (DeviceIterator it = device.ChildrenBegin(); it != device.ChildrenEnd(); ++it) {
        DevicePtr child = *it;
        visit(*child);
    }

    put("</");
    put(escape(device.getAttributeString(ATTR_NAME_TYPE)));
    put(">");
    put("\n");
    // Always reports success; stream write results are not checked.
    return OperationReturn(ATTR_VALUE_STATUS_SUCCESS);
}

void VisitorDebugXML::writeCapability(Capability& capability)
{
    put("<");
    put(escape(capability.getKind()));
    for (AttributeSource::ConstAttributeIterator it = capability.attributes().begin();
         it != capability.attributes().end(); ++it) {
        put(" ");
        put(escape(it->first));
        put("=\"");
        put(escape(it->second.toString()));
        put(quote);
    }
    put(">");
    put("\n");
    for (Capability::CapabilityIterator it = capability.instancesBegin(); it != capability.instancesEnd(); ++it) {
        // Each instance becomes a nested element of the same form, to any depth.
        writeCapability(**it);
    }
    put("</");
    put(escape(capability.getKind()));
    put(">");
    put("\n");
}
