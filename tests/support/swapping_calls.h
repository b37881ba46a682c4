#pragma once

#include "platform/system_calls.h"

#include <functional>
#include <sys/stat.h>
#include <utility>

namespace PlimTest {

// The real calls, except that before the `at`th read below a folder (counting entries looked at
// and files or folders opened there) `swap` runs once, as another user racing root would.
class SwappingCalls : public Platform::SystemCalls
{
public:
    SwappingCalls(int at, std::function<void()> swap) : m_at(at), m_swap(std::move(swap)) {}
    int fstatatNoFollow(int folder, const char* name, struct ::stat* info) const override
    {
        step();
        return SystemCalls::fstatatNoFollow(folder, name, info);
    }
    int openAt(int folder, const char* name, bool folderOnly) const override
    {
        step();
        return SystemCalls::openAt(folder, name, folderOnly);
    }
    bool swapped() const { return m_count >= m_at; }

private:
    void step() const
    {
        if (++m_count == m_at) {
            m_swap();
        }
    }
    int m_at;
    std::function<void()> m_swap;
    mutable int m_count = 0;
};

} // namespace PlimTest
