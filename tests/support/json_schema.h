#pragma once

#include <optional>
#include <string>
#include <string_view>

// The JSON contract in docs/plim-panel.schema.json, checked by an independent validator (Python's
// jsonschema) that one child process runs for the whole test program.
namespace PlimTest {

// Why `text` is not one line holding one JSON value valid as the schema's `$defs/<definition>`
// ("answer" for what plim-panel prints, "logLine" for a line of the log); nothing when it is.
std::optional<std::string> schemaViolation(std::string_view definition, std::string_view text);

} // namespace PlimTest
