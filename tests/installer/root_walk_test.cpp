// Root's way to a folder, in C++ and in the scripts' shell: the same table of folders, the same
// answers. The rows that give folders to other accounts or set ACLs need root.

#include "installer/scripts.h"
#include "platform/folder_walk.h"
#include "platform/process.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using Platform::Changeable;
using Platform::Way;
using Because = Changeable::Because;

void run(const std::string& program, std::vector<std::string> arguments, const fs::path& path)
{
    arguments.push_back(path.string());
    const auto result = Platform::defaultProcessRunner()->run(program, arguments);
    ASSERT_EQ(result.status, 0) << program << ": " << result.errorText;
}

// A folder of root's, mode 755, made with every folder above it that is missing.
fs::path rootFolder(const fs::path& folder, fs::perms mode = fs::perms(0755))
{
    fs::create_directories(folder);
    fs::permissions(folder, mode);
    return folder;
}

// `link` leading to `target`, whose extensions folder is made.
void linkTo(const fs::path& link, const fs::path& target)
{
    rootFolder(target / "extensions");
    fs::create_directory_symlink(target, link);
}

void owned(const fs::path& path, uid_t owner, gid_t group)
{
    EXPECT_EQ(::chown(path.c_str(), owner, group), 0) << path;
}

// Makes `base`/holder with `mode`, changed by `change`, holding a link to a folder elsewhere, and
// gives back the way through the link.
std::function<fs::path(const fs::path&)> linkIn(fs::perms mode,
                                                std::function<void(const fs::path& holder)> change = {})
{
    return [=](const fs::path& base) {
        const auto holder = rootFolder(base / "holder", mode);
        linkTo(holder / "link", base / "elsewhere");
        if (change) {
            change(holder);
        }
        return holder / "link/extensions";
    };
}

struct Row
{
    const char* name;
    // Makes the folders under `base` and gives back the path to walk.
    std::function<fs::path(const fs::path& base)> make;
    Way::Status status;
    // What the answer names, relative to base: where it stopped, and the link refused.
    fs::path at;
    fs::path link;
    std::optional<Because> because;
};

const Row rows[] = {
    {"real folders, all root's",
     [](const fs::path& base) { return rootFolder(base / "a/extensions"); },
     Way::Status::reached,
     "a/extensions",
     {},
     {}},
    {"a part that is not there",
     [](const fs::path& base) {
         rootFolder(base / "a");
         return base / "a/missing/extensions";
     },
     Way::Status::missing,
     "a/missing",
     {},
     {}},
    {"a file in the way",
     [](const fs::path& base) {
         PlimTest::writeFile(base / "a/file", "x");
         return base / "a/file/extensions";
     },
     Way::Status::missing,
     "a/file",
     {},
     {}},
    {"a link in a folder only root may change is followed",
     linkIn(fs::perms(0755)),
     Way::Status::reached,
     "holder/link/extensions",
     {},
     {}},
    {"a link to nowhere in such a folder",
     [](const fs::path& base) {
         fs::create_directory_symlink(base / "nowhere", rootFolder(base / "a") / "link");
         return base / "a/link/extensions";
     },
     Way::Status::missing,
     "a/link",
     {},
     {}},
    {"a link in a folder everyone may write", linkIn(fs::perms(0777)), Way::Status::refused, "holder",
     "holder/link", Because::everyone},
    {"a link in a sticky folder everyone may write", linkIn(fs::perms(01777)), Way::Status::refused, "holder",
     "holder/link", Because::everyone},
    {"a link in another user's folder",
     linkIn(fs::perms(0755), [](const fs::path& holder) { owned(holder, PlimTest::unprivilegedUser, 0); }),
     Way::Status::refused, "holder", "holder/link", Because::owner},
    {"a link in a folder a users' group may write",
     linkIn(fs::perms(0775), [](const fs::path& holder) { owned(holder, 0, PlimTest::unprivilegedGroup); }),
     Way::Status::refused, "holder", "holder/link", Because::group},
    {"a link in a folder the administrators' group may write is followed",
     linkIn(fs::perms(0775), [](const fs::path& holder) { owned(holder, 0, 0); }),
     Way::Status::reached,
     "holder/link/extensions",
     {},
     {}},
    {"a link in a folder whose ACL lets a user write",
     linkIn(fs::perms(0755),
            [](const fs::path& holder) {
                run("/usr/bin/setfacl", {"-m", "u:nobody:rwx"}, holder);
            }),
     Way::Status::refused, "holder", "holder/link", Because::acl},
    {"a link in a folder whose default ACL lets a user write",
     linkIn(fs::perms(0755),
            [](const fs::path& holder) {
                run("/usr/bin/setfacl", {"-d", "-m", "u:nobody:rwx"}, holder);
            }),
     Way::Status::refused, "holder", "holder/link", Because::acl},
    {"the folder itself another user's",
     [](const fs::path& base) {
         const auto folder = rootFolder(base / "a/extensions");
         owned(folder, PlimTest::unprivilegedUser, PlimTest::unprivilegedGroup);
         return folder;
     },
     Way::Status::refused,
     "a/extensions",
     {},
     Because::owner},
    {"the folder itself writable by everyone",
     [](const fs::path& base) { return rootFolder(base / "a/extensions", fs::perms(0777)); },
     Way::Status::refused,
     "a/extensions",
     {},
     Because::everyone},
    {"the folder itself with an ACL, even one for root alone",
     [](const fs::path& base) {
         const auto folder = rootFolder(base / "a/extensions");
         run("/usr/bin/setfacl", {"-m", "u:root:rwx"}, folder);
         return folder;
     },
     Way::Status::refused,
     "a/extensions",
     {},
     Because::acl},
    {"a real folder of root's inside a folder everyone may write",
     [](const fs::path& base) {
         rootFolder(base / "open", fs::perms(0777));
         return rootFolder(base / "open/extensions");
     },
     Way::Status::reached,
     "open/extensions",
     {},
     {}},
    {"the folder itself a link in a folder only root may change",
     [](const fs::path& base) {
         rootFolder(base / "elsewhere/extensions");
         fs::create_directory_symlink(base / "elsewhere/extensions", rootFolder(base / "a") / "extensions");
         return base / "a/extensions";
     },
     Way::Status::reached,
     "a/extensions",
     {},
     {}},
    {"a path going up",
     [](const fs::path& base) {
         rootFolder(base / "a/extensions");
         rootFolder(base / "b");
         return base / "b/../a/extensions";
     },
     Way::Status::refused,
     "b",
     {},
     {}},
};

// What the scripts' own walk answers as root: 0 reached, 1 refused, 2 missing.
int scriptWalk(const fs::path& folder)
{
    const std::string program =
        std::string(Installer::Scripts::linuxRootRule) + "USERID=0\nenterFolder \"$1\"\n";
    const auto result =
        Platform::defaultProcessRunner()->run("/bin/bash", {"-p", "-c", program, "walk", folder.string()});
    return result.status;
}

int scriptStatus(Way::Status status)
{
    switch (status) {
    case Way::Status::reached:
        return 0;
    case Way::Status::refused:
        return 1;
    case Way::Status::missing:
        break;
    }
    return 2;
}

TEST(RootWalk, ReachesOnlyFoldersNoOtherUserCanChangeAsTheScriptsDo)
{
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root, to give folders to other accounts";
    }
    PlimTest::TempDir tmp;
    fs::permissions(tmp.path(), fs::perms(0755));
    int index = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto base = rootFolder(tmp / std::to_string(index++));
        const auto folder = row.make(base);
        const auto way = Platform::reachFolder(folder, true);
        EXPECT_EQ(way.status, row.status);
        EXPECT_EQ(way.folder.isOpen(), row.status == Way::Status::reached);
        EXPECT_EQ(way.at.lexically_normal(), (base / row.at).lexically_normal());
        EXPECT_EQ(way.link, row.link.empty() ? std::nullopt : std::optional<fs::path>(base / row.link));
        EXPECT_EQ(way.because ? std::optional<Because>(way.because->because) : std::nullopt, row.because);
        EXPECT_EQ(scriptWalk(folder), scriptStatus(row.status)) << "the install and removal scripts disagree";
        if (way.status == Way::Status::reached) {
            struct stat reached
            {
            };
            struct stat named
            {
            };
            ASSERT_EQ(::fstat(way.folder.get(), &reached), 0);
            ASSERT_EQ(::stat(folder.c_str(), &named), 0);
            EXPECT_EQ(reached.st_ino, named.st_ino) << "the folder opened is the one named";
        }
    }
}

TEST(RootWalk, AnyoneElseJustOpensTheFolder)
{
    PlimTest::TempDir tmp;
    linkTo(rootFolder(tmp / "open", fs::perms(0777)) / "link", tmp / "elsewhere");
    const auto way = Platform::reachFolder(tmp / "open/link/extensions", false);
    EXPECT_EQ(way.status, Way::Status::reached);
    EXPECT_TRUE(way.folder.isOpen());
    EXPECT_EQ(Platform::reachFolder(tmp / "missing", false).status, Way::Status::missing);
}

TEST(RootWalk, TellsWhoMayChangeAFolder)
{
    PlimTest::TempDir tmp;
    const auto mine = rootFolder(tmp / "mine");
    const auto opened = Platform::FileDescriptor::openForReading(mine);
    ASSERT_TRUE(opened.isOpen());
    const auto changeable = Platform::othersCanChange(opened);
    if (geteuid() == 0) {
        EXPECT_EQ(changeable, std::nullopt);
    } else {
        ASSERT_TRUE(changeable.has_value());
        EXPECT_EQ(changeable->because, Because::owner);
        EXPECT_EQ(changeable->owner, geteuid());
        EXPECT_EQ(changeable->mode, 0755u);
    }
}

} // namespace
