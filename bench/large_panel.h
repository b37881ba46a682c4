#pragma once

#include "tests/support/panel_archive.h"
#include "tests/support/temp_dir.h"

#include <cstring>
#include <filesystem>
#include <iterator>
#include <random>
#include <string>

namespace PlimBench {

// A large panel: about 2,000 files, 50 MB. Half are like scripts and style sheets (text that
// compresses well), half like images (bytes that do not compress).
inline void writeLargePanel(const std::filesystem::path& panel)
{
    PlimTest::writePanel(panel, {.version = "1.2.0"});
    std::mt19937_64 random(2024);
    const char* const words[] = {
        "function ", "return ", "const ",   "panel",          ".style",  "(event) ", "=> ",
        "{\n",       "}\n",     "document", ".querySelector", "'#plim'", "; ",       "width: 12px",
        "color",     "if ",     "else ",    "await ",         "fetch",   "undefined"};
    std::string contents;
    for (int i = 0; i < 2000; ++i) {
        contents.clear();
        if (i % 2 == 0) {
            while (contents.size() < 25'000) {
                contents += words[random() % std::size(words)];
            }
            contents.resize(25'000);
        } else {
            contents.resize(25'000);
            for (size_t at = 0; at + 8 <= contents.size(); at += 8) {
                const auto word = random();
                std::memcpy(contents.data() + at, &word, 8);
            }
        }
        PlimTest::writeFile(panel / ("assets/" + std::to_string(i / 100)) / (std::to_string(i) + ".bin"),
                            contents);
    }
}

} // namespace PlimBench
