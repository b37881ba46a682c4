#pragma once

#include "platform/file_manager.h"
#include "platform/system_calls.h"

#include <memory>

namespace PlimTest {

// The real calls, except that access always fails with EACCES: the survey then plans installs
// that need an administrator, also for a suite run as root.
class UnwritableCalls : public Platform::SystemCalls
{
public:
    int access(const char* path, int mode) const override;
};

// A file manager over UnwritableCalls.
std::shared_ptr<const Platform::FileManager> unwritableFileManager();

} // namespace PlimTest
