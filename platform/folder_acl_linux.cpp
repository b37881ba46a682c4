#include "platform/folder_walk.h"

#include <cerrno>
#include <sys/xattr.h>

namespace Platform {
namespace {

// The POSIX ACL as Linux stores it: a 4-byte header and 8 bytes for each entry. The owner's, the
// group's and everyone's entries are the mode bits; any more is an ACL of its own.
constexpr ssize_t modeBitsOnly = 4 + 3 * 8;

// The size of the named ACL; 0 when there is none, -1 when it cannot be read.
ssize_t aclSize(int fd, const char* name)
{
    const ssize_t size = ::fgetxattr(fd, name, nullptr, 0);
    if (size >= 0) {
        return size;
    }
    return errno == ENODATA || errno == ENOTSUP ? 0 : -1;
}

} // namespace

// As ls marks an ACL with "+": an access ACL beyond the mode bits, or any default ACL.
bool aclLetsOthersWrite(const FileDescriptor& folder)
{
    const ssize_t access = aclSize(folder.get(), "system.posix_acl_access");
    const ssize_t inherited = aclSize(folder.get(), "system.posix_acl_default");
    return access < 0 || inherited < 0 || access > modeBitsOnly || inherited >= modeBitsOnly;
}

} // namespace Platform
