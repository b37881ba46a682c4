#include "cli/print.h"
#include "cli/json_printer.h"
#include "cli/text_printer.h"

#include <sstream>
#include <string_view>

namespace Cli {
namespace {

constexpr std::string_view program = "plim-panel: ";

// Each line of `text` once behind the program's name: the scripts already name themselves so.
std::string prefixed(const std::string& text)
{
    std::string said;
    std::size_t start = 0;
    while (start < text.size()) {
        auto end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        std::string_view line(text.data() + start, end - start);
        while (line.starts_with(program)) {
            line.remove_prefix(program.size());
        }
        said += program;
        said += line;
        said += '\n';
        start = end + 1;
    }
    return said;
}

} // namespace

Printed print(const Report& report, bool json)
{
    const auto& summary = summaryOf(report);
    Printed printed;
    printed.exitCode = summary.exitCode;
    // A failure is said on standard error in text; standard output carries only results.
    const bool failure =
        summary.exitCode != ExitCode::done && summary.exitCode != ExitCode::wouldChange &&
        !(summary.command == Command::status && summary.exitCode == ExitCode::installCannotFix);
    std::ostringstream out;
    if (json) {
        printJson(report, out);
    } else if (failure) {
        printText(report, out);
        printed.err = prefixed(out.str());
        out.str("");
    } else {
        printText(report, out);
    }
    printed.out = out.str();
    if (summary.errorText && !summary.errorText->empty() &&
        (json || summary.message.find(*summary.errorText) == std::string::npos)) {
        printed.err += prefixed(escapedPiece(*summary.errorText) + '\n');
    }
    return printed;
}

} // namespace Cli
