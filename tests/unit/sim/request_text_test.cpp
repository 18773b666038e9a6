#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "sim/request_text.h"

namespace {

std::string Nested(std::size_t levels, const std::string& open, const std::string& close) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += open;
    text += "0";
    for (std::size_t i = 0; i < levels; ++i) text += close;
    return text;
}

std::string ArrayOf(std::size_t values) {
    std::string text = "[";
    for (std::size_t i = 0; i < values; ++i) text += i ? ",0" : "0";
    return text + "]";
}

// A request's shape is bounded before it is parsed: nesting and the count of values, with
// brackets and commas inside texts not counted; what is within the bounds parses as JSON.
TEST(RequestText, ShapeBeyondTheBoundsIsRefusedBeforeParsing) {
    const std::size_t depth = control::kMaxRequestDepth, values = control::kMaxRequestValues;
    const struct {
        const char* name;
        std::string text;
        bool taken;
    } cases[] = {
        {"arrays at the depth bound", Nested(depth, "[", "]"), true},
        {"arrays one deeper", Nested(depth + 1, "[", "]"), false},
        {"objects one deeper", Nested(depth + 1, "{\"a\":", "}"), false},
        {"unclosed arrays", std::string(depth + 1, '['), false},
        // The top-level array counts as one value.
        {"an array of the most values", ArrayOf(values - 1), true},
        {"an array of one more", ArrayOf(values), false},
        {"brackets and commas in a text",
         "{\"op\": \"x\", \"t\": \"" + std::string(2 * depth, '[') + std::string(values, ',') +
             "\\\"[{\"}",
         true},
        {"a fault", R"({"op": "fault", "action": "delay", "word": 131, "delayMs": 50})", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.taken) {
            EXPECT_NO_THROW(control::ParseRequest(c.text));
        } else {
            EXPECT_THROW(control::ParseRequest(c.text), std::invalid_argument);
        }
    }
    EXPECT_THROW(control::ParseRequest("{\"op\": "), nlohmann::json::exception);
}

}  // namespace
