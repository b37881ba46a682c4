#include "cli/print.h"
#include "cli/json_printer.h"
#include "cli/text_printer.h"

#include <sstream>

namespace Cli {

Printed print(const Report& report, bool json)
{
    const auto& summary = summaryOf(report);
    Printed printed;
    printed.exitCode = summary.exitCode;
    if (summary.errorText && !summary.errorText->empty()) {
        printed.err = escapedControls("plim-panel: " + *summary.errorText + '\n');
    }
    std::ostringstream out;
    if (json) {
        printJson(report, out);
    } else {
        printText(report, out);
    }
    printed.out = out.str();
    return printed;
}

} // namespace Cli
