// Fuzzes the XML model reader from a buffer, type checker included. The first byte selects the syntax of
// the texts inside: an even byte the current one, an odd byte the old one.

#include "zeda/builder.h"
#include "zeda/modelloader.h"
#include "zeda/system.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include <libxml/parser.h>

namespace {

/// libxml2 reports every fault through the reader's own handler; silence its default printing.
void quiet(void *, const char *, ...) {}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    xmlSetGenericErrorFunc(nullptr, quiet);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    bool newSyntax = (data[0] & 1) == 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    ZEDA::TimedAutomataSystem system;
    try {
        ZEDA::loadXmlModelString(text.c_str(), &system, newSyntax);
    } catch (const std::runtime_error &) {
        // Structural faults of the document and fatal scanner errors end a load by design.
    } catch (const ZEDA::NotSupportedException &) {
    }
    return 0;
}
