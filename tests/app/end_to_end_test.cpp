// The real application in a real X window: started under Xvfb as an unprivileged user whose home
// holds an older copy of the panel, driven from inside by the driver library (Return pressed, the
// outcome awaited, the window's texts read), then checked on disk.
#include "rules/hosts.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <map>
#include <optional>
#include <poll.h>
#include <pwd.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// Runs a program to its end, its output discarded; its exit status, or -1.
int runProgram(const std::vector<std::string>& arguments)
{
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        freopen("/dev/null", "w", stdout);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Reads what `fd` delivers until it closes or `seconds` pass.
std::string readAll(int fd, int seconds)
{
    std::string text;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN, 0};
        const int ready = poll(&p, 1, 200);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        if (ready > 0) {
            const ssize_t n = read(fd, buffer, sizeof buffer);
            if (n == 0) {
                break;
            }
            if (n > 0) {
                text.append(buffer, size_t(n));
            }
        }
    }
    return text;
}

std::map<std::string, std::string> parseReport(const std::string& text)
{
    std::map<std::string, std::string> report;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const auto tab = line.find('\t');
        if (tab == std::string::npos) {
            continue;
        }
        std::string value;
        for (size_t i = tab + 1; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                value += line[i + 1] == 'n' ? '\n' : line[i + 1];
                ++i;
            } else {
                value += line[i];
            }
        }
        report[line.substr(0, tab)] = value;
    }
    return report;
}

void chownTree(const fs::path& root, uid_t uid, gid_t gid)
{
    ASSERT_EQ(lchown(root.c_str(), uid, gid), 0);
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        ASSERT_EQ(lchown(entry.path().c_str(), uid, gid), 0) << entry.path();
    }
}

// A throwaway account whose home is a temporary folder, removed with everything else at the end.
class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (geteuid() != 0) {
            GTEST_SKIP() << "needs root, to make a throwaway user whose home is a temporary folder "
                            "(the application finds the home in the user database); CI runs it as root";
        }
        ASSERT_TRUE(fs::exists("/usr/bin/Xvfb")) << "Xvfb is not installed (apt-get install xvfb)";
        ASSERT_TRUE(fs::exists("/usr/sbin/useradd")) << "useradd is not installed";

        char pattern[] = "/tmp/plim-e2e-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        root = pattern;
        fs::permissions(root, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);

        user = "plime2e" + std::to_string(getpid());
        home = root / "home";
        ASSERT_EQ(runProgram({"/usr/sbin/useradd", "--system", "--no-create-home", "--home-dir",
                              home.string(), "--shell", "/usr/sbin/nologin", "--gid", "65534", user}),
                  0);
        userMade = true;
        const passwd* entry = getpwnam(user.c_str());
        ASSERT_TRUE(entry);
        uid = entry->pw_uid;

        // The application, the command line that checks signatures for it and its resources, where
        // the user can read them whatever the checkout's permissions, laid out as installed.
        fs::create_directories(root / "bin");
        fs::create_directories(root / "share/plim-panel-installer");
        fs::copy_file(PLIM_APP, root / "bin/plim-panel-installer");
        fs::copy_file(PLIM_CLI_PROGRAM, root / "bin/plim-panel");
        fs::copy_file(PLIM_E2E_DRIVER, root / "bin/driver.so");
        for (const char* name : {"PlimPanel.zxp", "PlimPanel.version"}) {
            fs::copy_file(fs::path(PLIM_RESOURCES_DIR) / name, root / "share/plim-panel-installer" / name);
        }
        std::istringstream(readFile(root / "share/plim-panel-installer/PlimPanel.version")) >> carried;

        // An older panel in the user's extensions folder.
        extensions = home / "Library/Application Support/Adobe/CEP/extensions";
        writeFile(extensions / "co.plim.panel/CSXS/manifest.xml",
                  "<?xml version=\"1.0\"?>\n<ExtensionManifest ExtensionBundleId=\"co.plim.panel\" "
                  "ExtensionBundleVersion=\"0.9.0\"/>\n");
        writeFile(extensions / "co.plim.panel/index.html", "old");
        fs::create_directories(home / "runtime");
        fs::permissions(home / "runtime", fs::perms::owner_all);
        chownTree(home, uid, 65534);
    }

    void TearDown() override
    {
        if (xvfb > 0) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        if (userMade) {
            runProgram({"/usr/sbin/userdel", user});
        }
        if (!root.empty()) {
            std::error_code ignored;
            fs::remove_all(root, ignored);
        }
    }

    // Starts Xvfb on a free display; its number.
    int startDisplay()
    {
        int fds[2];
        EXPECT_EQ(pipe(fds), 0);
        xvfb = fork();
        if (xvfb == 0) {
            close(fds[0]);
            freopen("/dev/null", "w", stderr);
            const std::string fd = std::to_string(fds[1]);
            execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0",
                  "1280x800x24", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') {
            number += c;
        }
        close(fds[0]);
        return number.empty() ? -1 : std::atoi(number.c_str());
    }

    fs::path root;
    fs::path home;
    fs::path extensions;
    std::string user;
    std::string carried;
    uid_t uid = 0;
    bool userMade = false;
    pid_t xvfb = 0;
};

} // namespace

TEST_F(EndToEndTest, PressingReturnInstallsThePanelAndSaysUpToDate)
{
    const int display = startDisplay();
    ASSERT_GE(display, 0) << "Xvfb did not start";

    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t app = fork();
    if (app == 0) {
        close(report[0]);
        clearenv();
        setenv("PATH", "/usr/bin:/bin", 1);
        setenv("DISPLAY", (":" + std::to_string(display)).c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home / "runtime").c_str(), 1);
        setenv("LD_PRELOAD", (root / "bin/driver.so").c_str(), 1);
        setenv("PLIM_E2E_REPORT_FD", std::to_string(report[1]).c_str(), 1);
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(uid) != 0 || getuid() != uid) {
            _exit(126);
        }
        const std::string program = (root / "bin/plim-panel-installer").string();
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    close(report[1]);
    const auto seen = parseReport(readAll(report[0], 120));
    close(report[0]);
    int status = 0;
    if (waitpid(app, &status, WNOHANG) == 0) {
        sleep(2);
        if (waitpid(app, &status, WNOHANG) == 0) {
            kill(app, SIGKILL);
            waitpid(app, &status, 0);
            ADD_FAILURE() << "the application did not end when its window closed";
        }
    }

    ASSERT_FALSE(seen.count("error")) << seen.at("error");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

    EXPECT_EQ(seen.at("title"), "Plim Panel Installer");
    EXPECT_EQ(seen.at("badge"), "Panel " + carried);
    EXPECT_EQ(seen.at("statusBefore"), "Update available");
    EXPECT_EQ(seen.at("buttonBefore"), "Update Plim panel");
    EXPECT_EQ(seen.at("statusAfter"), "Up to date");
    EXPECT_EQ(seen.at("detailAfter"), PlimPanel::successMessage(carried, {}));
    EXPECT_EQ(seen.at("buttonAfter"), "<hidden>");
    EXPECT_EQ(seen.at("footer"), "Installer " PLIM_INSTALLER_VERSION "\nPlim internal tool \u00b7 For Mac");

    // The new copy is in place, the user's own, with nothing left over beside it.
    const fs::path panel = extensions / "co.plim.panel";
    EXPECT_NE(readFile(panel / "CSXS/manifest.xml").find("ExtensionBundleVersion=\"" + carried + "\""),
              std::string::npos);
    EXPECT_TRUE(fs::exists(panel / "META-INF/signatures.xml"));
    EXPECT_TRUE(fs::exists(panel / "index.html"));
    EXPECT_NE(readFile(panel / "index.html"), "old");
    struct stat info
    {
    };
    ASSERT_EQ(stat(panel.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, uid);
    for (const auto& entry : fs::directory_iterator(extensions)) {
        EXPECT_EQ(entry.path().filename(), "co.plim.panel") << "left over: " << entry.path();
    }
}
