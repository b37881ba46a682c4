#include "platform/file_descriptor.h"
#include "platform/process.h"
#include "platform/spawn_posix.h"
#include "platform/system_calls.h"

#include <cerrno>
#include <sys/wait.h>
#include <utility>

namespace Platform {
namespace {

class SpawnProcessRunner final : public ProcessRunner
{
public:
    explicit SpawnProcessRunner(std::shared_ptr<const SystemCalls> calls) : m_calls(std::move(calls)) {}

    ProcessResult run(const std::filesystem::path& executable,
                      const std::vector<std::string>& arguments) const override
    {
        const std::string path = executable.string();
        refuseNulBytes(path, arguments);

        Pipe errorPipe = makePipe(m_calls, path);
        const pid_t pid = spawnChild(
            *m_calls, path, arguments,
            {ChildStream::inherited(), ChildStream::nullDevice(), ChildStream::copyOf(errorPipe.write.get())},
            false);
        errorPipe.write.close();

        // Read everything before waiting, so a child with more to say than a pipe holds cannot stall.
        // A read error ends the text there; the child is waited for all the same.
        std::string bytes;
        readChunks(errorPipe.read, [&](const char* data, std::size_t size) {
            bytes.append(data, size);
            return true;
        });
        errorPipe.read.close();

        const auto status = waitForChild(*m_calls, pid);
        if (!status) {
            throwSystemError(errno, "cannot learn how " + path + " ended");
        }
        return {exitStatus(*status), std::move(bytes)};
    }

private:
    // A child ended by a signal reports 128 plus the signal's number, as shells do, so that it
    // can never be mistaken for one of the install script's own statuses.
    static std::int32_t exitStatus(int status)
    {
        if (WIFEXITED(status)) {
            return WEXITSTATUS(status);
        }
        if (WIFSIGNALED(status)) {
            return 128 + WTERMSIG(status);
        }
        return 255;
    }

    std::shared_ptr<const SystemCalls> m_calls;
};

} // namespace

std::shared_ptr<const ProcessRunner> spawnProcessRunner(std::shared_ptr<const SystemCalls> calls)
{
    return std::make_shared<const SpawnProcessRunner>(std::move(calls));
}

std::shared_ptr<const ProcessRunner> defaultProcessRunner()
{
    return spawnProcessRunner(realSystemCalls());
}

} // namespace Platform
