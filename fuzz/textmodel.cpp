// Fuzzes the textual model reader through the loader, type checker included. The first byte selects the
// syntax: an even byte the current one, an odd byte the old one.

#include "zeda/builder.h"
#include "zeda/modelloader.h"
#include "zeda/system.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) {
        return 0;
    }
    bool newSyntax = (data[0] & 1) == 0;
    std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    ZEDA::TimedAutomataSystem system;
    try {
        ZEDA::loadTextModelString(text.c_str(), &system, newSyntax);
    } catch (const ZEDA::TypeException &) {
        // A fatal scanner error ends the load by design; so does an operation no builder implements.
    } catch (const ZEDA::NotSupportedException &) {
    }
    return 0;
}
