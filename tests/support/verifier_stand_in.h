#pragma once

#include "tests/support/temp_dir.h"

#include <filesystem>
#include <string>

namespace PlimTest {

// A stand-in for the carried command line: a script answering whatever it is asked with `body`
// (bash; $3 is the path asked about).
class VerifierStandIn
{
public:
    explicit VerifierStandIn(const std::string& body)
    {
        writeFile(m_dir / "plim-panel", "#!/bin/bash\n" + body);
        std::filesystem::permissions(m_dir / "plim-panel", std::filesystem::perms::owner_all);
    }
    std::filesystem::path program() const { return m_dir / "plim-panel"; }

private:
    TempDir m_dir;
};

} // namespace PlimTest
