#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

namespace PlimTest {

// What a shell command printed on standard output, and its exit code (-1 when it did not exit).
struct ShellRun
{
    int code = -1;
    std::string out;
};

// Runs `command` through /bin/sh and reads its standard output to the end.
inline ShellRun runShell(const std::string& command)
{
    ShellRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
        run.out.append(buffer, n);
    }
    const int status = pclose(pipe);
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

} // namespace PlimTest
