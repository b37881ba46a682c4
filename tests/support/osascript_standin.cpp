// A stand-in for macOS's /usr/bin/osascript that understands the one program the installer gives
// it: "-e", "on run argv", "-e", <statement>, "-e", "end run", then the items of argv. The
// statement must be a "do shell script" of string literals and "quoted form of item N of argv"
// joined by "&", with a prompt and administrator privileges. The command line it spells is run
// with /bin/sh -c; a failure is reported as the real runner does, with the status in parentheses
// at the end of the error text and exit status 1. With PLIM_OSASCRIPT_REFUSE set it answers as if
// the user had refused the password prompt.
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

int fail(const std::string& message, int number)
{
    std::fprintf(stderr, "0:0: execution error: %s (%d)\n", message.c_str(), number);
    return 1;
}

std::string quotedForm(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

class Parser
{
public:
    Parser(std::string_view text, const std::vector<std::string>& items) : m_text(text), m_items(items) {}

    bool take(std::string_view word)
    {
        if (m_text.substr(m_at).starts_with(word)) {
            m_at += word.size();
            return true;
        }
        return false;
    }

    std::optional<std::string> literal()
    {
        if (!take("\"")) {
            return std::nullopt;
        }
        std::string value;
        while (m_at < m_text.size() && m_text[m_at] != '"') {
            if (m_text[m_at] == '\\' && m_at + 1 < m_text.size()) {
                ++m_at;
            }
            value += m_text[m_at++];
        }
        if (!take("\"")) {
            return std::nullopt;
        }
        return value;
    }

    std::optional<std::string> term(std::string& error)
    {
        if (auto value = literal()) {
            return value;
        }
        if (!take("quoted form of item ")) {
            return std::nullopt;
        }
        size_t index = 0;
        while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9') {
            index = index * 10 + static_cast<size_t>(m_text[m_at++] - '0');
        }
        if (!take(" of argv")) {
            return std::nullopt;
        }
        if (index < 1 || index > m_items.size()) {
            error = "Can’t get item " + std::to_string(index) + " of argv.";
            return std::nullopt;
        }
        return quotedForm(m_items[index - 1]);
    }

    bool atEnd() const { return m_at == m_text.size(); }

private:
    std::string_view m_text;
    const std::vector<std::string>& m_items;
    size_t m_at = 0;
};

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() < 6 || args[0] != "-e" || args[1] != "on run argv" || args[2] != "-e" ||
        args[4] != "-e" || args[5] != "end run") {
        return fail("osascript stand-in: not the installer's program", -2741);
    }
    const std::vector<std::string> items(args.begin() + 6, args.end());
    Parser parser(args[3], items);
    std::string command;
    std::string error;
    if (!parser.take("do shell script ")) {
        return fail("Expected \"do shell script\".", -2741);
    }
    for (;;) {
        const auto piece = parser.term(error);
        if (!piece) {
            return fail(error.empty() ? "Expected expression." : error, error.empty() ? -2741 : -1728);
        }
        command += *piece;
        if (!parser.take(" & ")) {
            break;
        }
    }
    if (!parser.take(" with prompt ") || !parser.literal() ||
        !parser.take(" with administrator privileges") || !parser.atEnd()) {
        return fail("Expected end of line.", -2741);
    }
    if (std::getenv("PLIM_OSASCRIPT_REFUSE") != nullptr) {
        return fail("User canceled.", -128);
    }

    int fds[2];
    if (pipe(fds) != 0) {
        return fail("pipe", -1);
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], STDERR_FILENO);
        close(fds[0]);
        close(fds[1]);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;) {
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code == 0) {
        return 0;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
        text.pop_back();
    }
    return fail(text.empty() ? "The command exited with a non-zero status." : text, code);
}
