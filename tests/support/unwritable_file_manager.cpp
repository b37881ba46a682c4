#include "tests/support/unwritable_file_manager.h"

#include <cerrno>

namespace PlimTest {

int UnwritableCalls::access(const char*, int) const
{
    errno = EACCES;
    return -1;
}

std::shared_ptr<const Platform::FileManager> unwritableFileManager()
{
    return std::make_shared<const Platform::FileManager>(std::make_shared<const UnwritableCalls>());
}

} // namespace PlimTest
