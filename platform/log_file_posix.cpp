#include "platform/log_file.h"
#include "platform/retrying.h"

#include <functional>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace Platform {
namespace {

// Closes the descriptor it holds when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    Descriptor(Descriptor&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    Descriptor& operator=(Descriptor&& other) noexcept
    {
        reset();
        m_fd = other.m_fd;
        other.m_fd = -1;
        return *this;
    }
    ~Descriptor() { reset(); }
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0) {
            ::close(m_fd);
        }
        m_fd = -1;
    }

private:
    int m_fd;
};

// The folder holding `relative`'s last component, reached from `base` one component at a time
// without following links; missing folders are made when `make` is set.
Descriptor folderOf(const std::filesystem::path& base, const std::filesystem::path& relative, bool make,
                    const FileOwner& owner)
{
    Descriptor folder(retrying([&] { return ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (folder.get() < 0 || relative.empty() || relative.is_absolute()) {
        return Descriptor();
    }
    const auto parent = relative.parent_path();
    for (const auto& part : parent) {
        if (part.empty() || part == "." || part == "..") {
            return Descriptor();
        }
        const auto open = [&] {
            return retrying([&] {
                return ::openat(folder.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            });
        };
        int next = open();
        if (next < 0 && errno == ENOENT && make) {
            if (::mkdirat(folder.get(), part.c_str(), 0755) == 0) {
                next = open();
                if (next >= 0 && ::geteuid() == 0 && ::fchown(next, owner.uid, owner.gid) != 0) {
                    ::close(next);
                    return Descriptor();
                }
            } else if (errno == EEXIST) {
                next = open();
            }
        }
        if (next < 0) {
            return Descriptor();
        }
        folder = Descriptor(next);
    }
    return folder;
}

bool soleRegularFileOf(int fd, const FileOwner& owner)
{
    struct ::stat info
    {
    };
    return ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1 && info.st_uid == owner.uid;
}

} // namespace

bool appendLine(const std::filesystem::path& base, const std::filesystem::path& relative,
                std::string_view line, const FileOwner& owner, std::size_t rotateAt)
{
    const auto folder = folderOf(base, relative, true, owner);
    if (folder.get() < 0) {
        return false;
    }
    const auto name = relative.filename();
    std::string text(line);
    text += '\n';
    const int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const auto create = [&] {
        Descriptor made(
            retrying([&] { return ::openat(folder.get(), name.c_str(), flags | O_CREAT | O_EXCL, 0644); }));
        if (made.get() >= 0 && ::geteuid() == 0 && ::fchown(made.get(), owner.uid, owner.gid) != 0) {
            return Descriptor();
        }
        return made;
    };
    Descriptor file = create();
    if (file.get() < 0 && errno == EEXIST) {
        file = Descriptor(retrying([&] { return ::openat(folder.get(), name.c_str(), flags); }));
        struct ::stat info
        {
        };
        if (rotateAt > 0 && file.get() >= 0 && soleRegularFileOf(file.get(), owner) &&
            ::fstat(file.get(), &info) == 0 &&
            static_cast<std::size_t>(info.st_size) + text.size() > rotateAt) {
            // The full file becomes the one previous file (replacing the one before), and the line
            // starts a new one. Should another writer have rotated first, its new file is used: the
            // name is renamed only while it still names the full file, so that another writer's
            // fresh file never replaces the previous one.
            const auto previous = name.string() + ".1";
            struct ::stat named
            {
            };
            const bool stillFull = ::fstatat(folder.get(), name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                                   named.st_dev == info.st_dev && named.st_ino == info.st_ino;
            if (!stillFull || ::renameat(folder.get(), name.c_str(), folder.get(), previous.c_str()) == 0 ||
                errno == ENOENT) {
                file = create();
                if (file.get() < 0 && errno == EEXIST) {
                    file = Descriptor(retrying([&] { return ::openat(folder.get(), name.c_str(), flags); }));
                }
            }
        }
    }
    if (file.get() < 0 || !soleRegularFileOf(file.get(), owner)) {
        return false;
    }
    for (size_t done = 0; done < text.size();) {
        const ssize_t n = ::write(file.get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

std::optional<std::string> lastLine(const std::filesystem::path& base, const std::filesystem::path& relative,
                                    std::size_t limit, const std::function<bool(std::string_view)>& wanted)
{
    const auto folder = folderOf(base, relative, false, {});
    if (folder.get() < 0) {
        return std::nullopt;
    }
    const Descriptor file(retrying([&] {
        return ::openat(folder.get(), relative.filename().c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    }));
    struct ::stat info
    {
    };
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        return std::nullopt;
    }
    const auto size = static_cast<std::size_t>(info.st_size);
    const std::size_t length = std::min(size, limit);
    std::vector<char> tail(length);
    std::size_t got = 0;
    while (got < length) {
        const ssize_t n =
            ::pread(file.get(), tail.data() + got, length - got, static_cast<off_t>(size - length + got));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            break;
        }
        got += static_cast<std::size_t>(n);
    }
    const std::string_view text(tail.data(), got);
    // A line still being written, or cut short, is not the last line.
    auto end = text.rfind('\n');
    while (end != std::string_view::npos) {
        const auto start = end == 0 ? std::string_view::npos : text.rfind('\n', end - 1);
        if (start == std::string_view::npos && got < size) {
            return std::nullopt; // the line begins before what was read
        }
        const auto from = start == std::string_view::npos ? 0 : start + 1;
        const auto line = text.substr(from, end - from);
        if (!wanted || wanted(line)) {
            return std::string(line);
        }
        end = start;
    }
    return std::nullopt;
}

std::optional<FileOwner> ownerOf(const std::filesystem::path& folder)
{
    struct ::stat status
    {
    };
    if (::stat(folder.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return FileOwner{status.st_uid, status.st_gid};
}

} // namespace Platform
