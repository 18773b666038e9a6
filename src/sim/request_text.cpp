#include "sim/request_text.h"

#include <stdexcept>
#include <string>

namespace control {

namespace {

// Counts, outside strings, the arrays and objects open at once and the values (every comma
// and every opening starts one). Text that is not JSON is left to the parser.
void CheckShape(std::string_view text) {
    std::size_t depth = 0, values = 1;
    bool inString = false, escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxRequestDepth)
                throw std::invalid_argument("a request nests more than " +
                                            std::to_string(kMaxRequestDepth) + " levels");
            ++values;
        } else if (c == ']' || c == '}') {
            if (depth > 0)
                --depth;
        } else if (c == ',') {
            ++values;
        }
        if (values > kMaxRequestValues)
            throw std::invalid_argument("a request of more than " +
                                        std::to_string(kMaxRequestValues) + " values");
    }
}

}  // namespace

nlohmann::json ParseRequest(std::string_view text) {
    CheckShape(text);
    return nlohmann::json::parse(text);
}

}  // namespace control
