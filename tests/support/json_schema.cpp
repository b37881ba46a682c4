#include "tests/support/json_schema.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace PlimTest {
namespace {

// A pipe no program the tests start inherits (a Mac has no pipe2).
bool closedOnExec(int fds[2])
{
    if (::pipe(fds) != 0) {
        return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(fds[1], F_SETFD, FD_CLOEXEC);
    return true;
}

// The validator, started on first use and asked one line at a time; it ends when the program does.
class Validator
{
public:
    Validator()
    {
        int toChild[2];
        int fromChild[2];
        if (!closedOnExec(toChild)) {
            m_whyNot = "cannot make a pipe";
            return;
        }
        if (!closedOnExec(fromChild)) {
            ::close(toChild[0]);
            ::close(toChild[1]);
            m_whyNot = "cannot make a pipe";
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
        posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
        std::vector<std::string> words = {PLIM_PYTHON, PLIM_SCHEMA_VALIDATOR, PLIM_SCHEMA_FILE, "--serve"};
        std::vector<char*> argv;
        for (auto& word : words) {
            argv.push_back(word.data());
        }
        argv.push_back(nullptr);
        const int spawned = ::posix_spawn(&m_pid, PLIM_PYTHON, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(toChild[0]);
        ::close(fromChild[1]);
        m_in = toChild[1];
        m_out = ::fdopen(fromChild[0], "r");
        if (spawned != 0) {
            m_pid = -1;
            m_whyNot = std::string("cannot start ") + PLIM_PYTHON;
        }
        // A validator that died must fail the check, not the test program.
        std::signal(SIGPIPE, SIG_IGN);
    }

    ~Validator()
    {
        if (m_in >= 0) {
            ::close(m_in);
        }
        if (m_out != nullptr) {
            std::fclose(m_out);
        }
        if (m_pid > 0) {
            int status = 0;
            while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }

    Validator(const Validator&) = delete;
    Validator& operator=(const Validator&) = delete;

    std::string ask(std::string_view definition, std::string_view text)
    {
        if (!m_whyNot.empty()) {
            return m_whyNot;
        }
        std::string question(definition);
        question += '\t';
        question += text;
        question += '\n';
        for (std::size_t written = 0; written < question.size();) {
            const auto n = ::write(m_in, question.data() + written, question.size() - written);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                m_whyNot = "the validator stopped reading (is python3-jsonschema installed?)";
                return m_whyNot;
            }
            written += static_cast<std::size_t>(n);
        }
        std::string answer;
        for (int c; (c = std::fgetc(m_out)) != EOF && c != '\n';) {
            answer += static_cast<char>(c);
        }
        if (answer.empty()) {
            m_whyNot = "the validator gave no answer (is python3-jsonschema installed?)";
            return m_whyNot;
        }
        return answer;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    std::FILE* m_out = nullptr;
    std::string m_whyNot;
};

} // namespace

std::optional<std::string> schemaViolation(std::string_view definition, std::string_view text)
{
    static std::mutex mutex;
    static Validator validator;
    std::string body(text);
    if (body.ends_with('\n')) {
        body.pop_back();
    }
    if (body.find('\n') != std::string::npos) {
        return "more than one line: " + std::string(text);
    }
    const std::lock_guard lock(mutex);
    auto answer = validator.ask(definition, body);
    if (answer == "ok") {
        return std::nullopt;
    }
    return answer + "\n" + std::string(text);
}

} // namespace PlimTest
