#pragma once

// The errors of a parsed model as one line, for the failure messages of tests that load model texts.

#include "zeda/system.h"

#include <string>

namespace support {

/// "message at offset; " for each error the parser or compiler recorded.
inline std::string errorText(const ZEDA::TimedAutomataSystem &parsed) {
    std::string text;
    for (const ZEDA::error_t &e : parsed.getErrors()) {
        text += e.message + " at " + std::to_string(e.position.start) + "; ";
    }
    return text;
}

} // namespace support
