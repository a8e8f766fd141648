/*
 * Turns trace objects into XML elements through libxml2's text writer, whose output reaches a
 * stdio stream by way of callbacks. The methods for whole objects are built from a few primitives
 * that start and end elements and write attributes and content, and these do nothing without a
 * writer. A failed write does not show at the call that caused it: its error number waits in
 * writeError until close returns it. Attributes have to follow startElement directly, before any
 * content or child element.
 */
#include "driver/xmlwriter.h"

#include <libxml/xmlIO.h>
#include <libxml/xmlwriter.h>

#include <cerrno>
#include <iostream>

namespace {

const xmlChar *text(const char *value) {
    return reinterpret_cast<const xmlChar *>(value);
}

const xmlChar *text(const std::string &value) {
    return text(value.c_str());
}

void reportOpenFailure(const std::string &name) {
    std::cerr << "Somewhere something went terribly wrong in creating the XML Writer\n"
              << "Filename: " << name << std::endl;
}

} // namespace

XMLWriter::~XMLWriter() {
    close();
}

bool XMLWriter::open(const std::string &name) {
    // Ends a document that is still open. Its error number is dropped here, so a caller that needs
    // it must call close first.
    close();
    // fopen, not xmlNewTextWriterFilename: that one reads the name as a URI (%41 becomes A) and cannot
    // tell a failed write from a good one.
    file = fopen(name.c_str(), "w");
    if (file == nullptr) {
        reportOpenFailure(name);
        return false;
    }
    writeError = 0;
    // The callbacks get this as their context, so the object must stay at its address while the
    // file is open; the deleted copy operations help to keep that so.
    xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(writeOutput, closeOutput, this, nullptr);
    if (buffer != nullptr) {
        writer = xmlNewTextWriter(buffer);
        if (writer == nullptr) {
            // xmlNewTextWriter takes over the buffer only when it succeeds, so after a failure the
            // buffer still has to be released here.
            xmlOutputBufferClose(buffer);
        }
    }
    // A null version means 1.0. Freeing the writer also closes its buffer, but closeOutput leaves
    // the stream alone, so the fclose below is the only one.
    if (writer != nullptr && xmlTextWriterStartDocument(writer, nullptr, "UTF8", nullptr) < 0) {
        xmlFreeTextWriter(writer);
        writer = nullptr;
    }
    if (writer == nullptr) {
        fclose(file);
        file = nullptr;
        reportOpenFailure(name);
        return false;
    }
    return true;
}

// Our own output callbacks instead of xmlOutputBufferCreateFile: libxml2 would print its own message
// for a failed write and lose the error number, which close reports instead.
int XMLWriter::writeOutput(void *context, const char *buffer, int length) {
    auto *self = static_cast<XMLWriter *>(context);
    // After the first failure nothing more is written, which keeps the first error number and adds
    // no later pieces behind a gap.
    if (self->writeError == 0 && length > 0 &&
        fwrite(buffer, 1, static_cast<size_t>(length), self->file) != static_cast<size_t>(length)) {
        self->writeError = errno != 0 ? errno : EIO;
    }
    // The full length is reported even after a short write, say 100 of 4000 bytes, so that libxml2
    // sees no failure and keeps going.
    return length;
}

int XMLWriter::closeOutput(void *) {
    return 0; // the stream is closed by close, which checks it
}

// Every step runs even after an error, so the stream is closed in each case, and the earliest
// error number is the one returned. A second call finds file null and returns 0, which lets the
// destructor follow an explicit close.
int XMLWriter::close() {
    if (file == nullptr) {
        return 0;
    }
    // Flushes what the text writer still holds through writeOutput.
    xmlFreeTextWriter(writer);
    writer = nullptr;
    // Read only after the text writer is freed, because the last buffered bytes go through
    // writeOutput during that call and may fail there.
    int error = writeError;
    if (fflush(file) != 0 && error == 0) {
        error = errno;
    }
    if (ferror(file) && error == 0) {
        error = EIO;
    }
    if (fclose(file) != 0 && error == 0) {
        error = errno;
    }
    file = nullptr;
    return error;
}

void XMLWriter::startElement(const char *name) {
    if (writer != nullptr) {
        xmlTextWriterStartElement(writer, text(name));
    }
}

void XMLWriter::writeAttribute(const char *name, const std::string &value) {
    if (writer != nullptr && !value.empty()) {
        xmlTextWriterWriteAttribute(writer, text(name), text(value));
    }
}

void XMLWriter::writeElement(const char *name, const std::string &content) {
    if (writer != nullptr) {
        xmlTextWriterWriteElement(writer, text(name), text(content));
    }
}

void XMLWriter::writeCDATA(const std::string &content) {
    if (writer == nullptr) {
        return;
    }
    // The text writer copies "]]>" into the section, which would end it early; the split keeps "]]" in
    // one section and ">" in the next.
    size_t start = 0;
    // For "a]]>b" the match is at 1, so "a]]" is written, start becomes 3, and the last call
    // writes ">b". As start lands on the ">", the same match cannot be found twice.
    for (size_t end = content.find("]]>"); end != std::string::npos; end = content.find("]]>", start)) {
        xmlTextWriterWriteCDATA(writer, text(content.substr(start, end + 2 - start)));
        start = end + 2;
    }
    xmlTextWriterWriteCDATA(writer, text(content.substr(start)));
}

void XMLWriter::endElement() {
    if (writer != nullptr) {
        xmlTextWriterEndElement(writer);
    }
}

void XMLWriter::writeTrace(const std::string &initialNode) {
    startElement("trace");
    writeAttribute("initial_node", initialNode);
    writeAttribute("trace_options", "symbolic");
}

void XMLWriter::writeSystem(const XMLSystem &system) {
    startElement("system");
    for (const auto &clock : system.getClocks()) {
        writeClock(*clock);
    }
    for (const auto &variable : system.getVariables()) {
        writeVariable(*variable);
    }
    for (const auto &process : system.getProcesses()) {
        writeProcess(*process);
    }
    endElement();
}

void XMLWriter::writeProcess(const XMLProcess &process) {
    startElement("process");
    writeAttribute("id", process.getId());
    writeAttribute("name", process.getName());
    for (const auto &clock : process.getClocks()) {
        writeClock(*clock);
    }
    for (const auto &variable : process.getVariables()) {
        writeVariable(*variable);
    }
    // Locations go before edges, so the ids in an edge's from and to have already appeared when
    // both ends belong to this process.
    for (const auto &location : process.getLocations()) {
        writeLocation(*location);
    }
    for (const auto &edge : process.getEdges()) {
        writeEdge(*edge);
    }
    endElement();
}

// The clock's number is not written; zone cells refer to clocks by id.
void XMLWriter::writeClock(const XMLClock &clock) {
    startElement("clock");
    writeAttribute("name", clock.getName());
    writeAttribute("id", clock.getId());
    endElement();
}

void XMLWriter::writeVariable(const XMLVariable &variable) {
    startElement("variable");
    writeAttribute("name", variable.getName());
    writeAttribute("id", variable.getId());
    endElement();
}

void XMLWriter::writeLocation(const XMLLocation &location) {
    startElement("location");
    writeAttribute("id", location.getId());
    writeAttribute("name", location.getName());
    // As CDATA an invariant such as x<=5 keeps its "<" unescaped. The urgent and committed flags
    // are not written.
    writeCDATA(location.getText());
    endElement();
}

void XMLWriter::writeEdge(const XMLEdge &edge) {
    startElement("edge");
    writeAttribute("id", edge.getId());
    writeAttribute("from", edge.getFrom()->getId());
    writeAttribute("to", edge.getTo()->getId());
    // These three elements appear even when their text is empty, and their content is escaped: x<5
    // is written as x&lt;5.
    writeElement("guard", edge.getGuard());
    writeElement("sync", edge.getSync());
    writeElement("update", edge.getUpdate());
    endElement();
}

void XMLWriter::writeLocationVector(const XMLLocVec &vector) {
    // Each id is followed by a blank, the last one too, as in "P.A Q.B ". Without locations the
    // string stays empty and the attribute is left out.
    std::string locations;
    for (const XMLLocation *location : vector.getLocations()) {
        locations += location->getId() + " ";
    }
    startElement("location_vector");
    writeAttribute("id", vector.getId());
    writeAttribute("locations", locations);
    endElement();
}

void XMLWriter::writeVariableVector(const XMLVariableVector &vector) {
    startElement("variable_vector");
    writeAttribute("id", vector.getId());
    for (const auto &entry : vector.getEntries()) {
        startElement("variable_state");
        writeAttribute("variable", entry->getVariable()->getId());
        writeAttribute("value", entry->getValue());
        endElement();
    }
    endElement();
}

void XMLWriter::writeNode(const XMLState &node) {
    std::string zones;
    for (const XMLDBM *zone : node.getZones()) {
        zones += zone->getId() + " ";
    }
    startElement("node");
    // Both vectors must have been set on the node, since they start as null and are dereferenced
    // here. A node without zones gets no dbm_instance attribute.
    writeAttribute("id", node.getId());
    writeAttribute("location_vector", node.getLocationVector()->getId());
    writeAttribute("dbm_instance", zones);
    writeAttribute("variable_vector", node.getVariableVector()->getId());
    endElement();
}

void XMLWriter::writeDBM(const XMLDBM &dbm) {
    startElement("dbm_instance");
    writeAttribute("id", dbm.getId());
    for (const XMLClockBound &cell : dbm.getBounds()) {
        startElement("clockbound");
        writeAttribute("clock1", cell.clock1->getId());
        writeAttribute("clock2", cell.clock2->getId());
        // A cell without a bound gives "inf" here and "<" as comp, so both attributes are present
        // for it as well.
        writeAttribute("bound", cell.getBoundText());
        writeAttribute("comp", cell.comp);
        endElement();
    }
    endElement();
}

void XMLWriter::writeTransition(const XMLTransition &transition) {
    std::string edges;
    for (const XMLEdge *edge : transition.getEdges()) {
        edges += edge->getId() + " ";
    }
    startElement("transition");
    // A transition's id is empty, so writeAttribute leaves this attribute out.
    writeAttribute("id", transition.getId());
    writeAttribute("from", transition.getFrom()->getId());
    writeAttribute("to", transition.getTo()->getId());
    writeAttribute("edges", edges);
    endElement();
}
