/*
 * Checks the panel archive and version file in the build's resources folder, and the CMake step
 * that derives a version file from an archive. The first test lists and reads the real archive
 * through unzip and compares its manifest with the version file. The second packs small manifests
 * into temporary archives, runs the step on each in a separate CMake process, and compares the
 * text written, or the refusal, with what the table expects.
 */
#include "qt_environment.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

const QString resources = QStringLiteral(PLIM_RESOURCES_DIR);

// The arguments go to the program as a list with no shell between, so a path with spaces stays one
// argument. A timeout or a nonzero exit is recorded as a test failure, but the output is still
// returned and the caller goes on.
QByteArray unzip(const QStringList& arguments)
{
    QProcess process;
    process.start(QStringLiteral("/usr/bin/unzip"), arguments);
    EXPECT_TRUE(process.waitForFinished()) << "unzip " << arguments.join(' ').toStdString();
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    return process.readAllStandardOutput();
}

} // namespace

// The build packs the panel and writes its version from the archive's own manifest; the two must
// agree, or every install would fail its check of the unpacked copy.
TEST(PanelResources, VersionFileNamesTheVersionTheArchiveDeclares)
{
    const QString zxp = resources + QStringLiteral("/PlimPanel.zxp");
    QFile versionFile(resources + QStringLiteral("/PlimPanel.version"));
    ASSERT_TRUE(versionFile.open(QIODevice::ReadOnly));
    // The file ends in a newline, which must go before the text is put into the exact attribute
    // searched for below: "1.2.0\n" has to give ExtensionBundleVersion="1.2.0".
    const QString version = QString::fromUtf8(versionFile.readAll()).trimmed();
    ASSERT_FALSE(version.isEmpty());

    const QStringList entries =
        QString::fromUtf8(unzip({QStringLiteral("-Z1"), zxp})).split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(entries.contains(QStringLiteral("CSXS/manifest.xml")));
    EXPECT_TRUE(entries.contains(QStringLiteral("META-INF/signatures.xml")));
    EXPECT_TRUE(entries.contains(QStringLiteral("index.html")));

    const QString manifest =
        QString::fromUtf8(unzip({QStringLiteral("-p"), zxp, QStringLiteral("CSXS/manifest.xml")}));
    EXPECT_TRUE(manifest.contains(QStringLiteral("ExtensionBundleId=\"co.plim.panel\"")));
    EXPECT_TRUE(manifest.contains(QStringLiteral("ExtensionBundleVersion=\"%1\"").arg(version)));
    for (const char* host : {"PPRO", "AEFT", "ILST", "PHSP"}) {
        EXPECT_TRUE(manifest.contains(QStringLiteral("<Host Name=\"%1\"").arg(QLatin1String(host)))) << host;
    }
}

namespace {

// Packs a panel with `manifest` into an archive and runs the build's version step on it; the
// version file's text, or nothing when the step refuses the archive.
std::optional<QString> versionFileFor(const QString& manifest)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("panel/CSXS"));
    QFile file(dir.filePath(QStringLiteral("panel/CSXS/manifest.xml")));
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(manifest.toUtf8());
    file.close();
    QProcess pack;
    // The archive is packed from inside the panel folder so that the entry is stored as
    // CSXS/manifest.xml, without the temporary path before it.
    pack.setWorkingDirectory(dir.filePath(QStringLiteral("panel")));
    pack.start(QStringLiteral(CMAKE_COMMAND),
               {QStringLiteral("-E"), QStringLiteral("tar"), QStringLiteral("cf"),
                dir.filePath(QStringLiteral("panel.zxp")), QStringLiteral("--format=zip"),
                QStringLiteral("CSXS/manifest.xml")});
    EXPECT_TRUE(pack.waitForFinished());
    QProcess step;
    step.start(QStringLiteral(CMAKE_COMMAND),
               {QStringLiteral("-DZXP=") + dir.filePath(QStringLiteral("panel.zxp")),
                QStringLiteral("-DOUTPUT=") + dir.filePath(QStringLiteral("PlimPanel.version")),
                QStringLiteral("-DWORK=") + dir.filePath(QStringLiteral("work")), QStringLiteral("-P"),
                QStringLiteral(PANEL_VERSION_SCRIPT)});
    EXPECT_TRUE(step.waitForFinished());
    // A nonzero exit is the refusal that four of the cases expect, so it is returned as nothing
    // and not recorded as a failure.
    if (step.exitCode() != 0) {
        return std::nullopt;
    }
    QFile version(dir.filePath(QStringLiteral("PlimPanel.version")));
    EXPECT_TRUE(version.open(QIODevice::ReadOnly));
    return QString::fromUtf8(version.readAll());
}

} // namespace

// The version file is written only from a manifest that the install will accept: the Plim
// panel's, stating its version in the form the install script checks for.
TEST(PanelResources, VersionStepReadsOnlyAManifestTheInstallAccepts)
{
    struct Case
    {
        const char* manifest;
        std::optional<const char*> version;
    };
    // The second case holds three version numbers: 9.0 on the root element, 7.7 on the nested
    // extension and 1.0 in ExtensionBundleVersion, which alone may be taken, even with line breaks
    // between the attributes. A value in single quotes is refused like an absent one.
    const Case cases[] = {
        {R"(<?xml version="1.0"?><ExtensionManifest ExtensionBundleId="co.plim.panel" ExtensionBundleVersion="2.3.1"/>)",
         "2.3.1\n"},
        {"<ExtensionManifest Version=\"9.0\"\n  ExtensionBundleId=\"co.plim.panel\"\n  "
         "ExtensionBundleVersion=\"1.0\">"
         "<ExtensionList><Extension Id=\"co.plim.panel.main\" "
         "Version=\"7.7\"/></ExtensionList></ExtensionManifest>",
         "1.0\n"},
        {R"(<ExtensionManifest ExtensionBundleId="com.example.other" ExtensionBundleVersion="2.0"/>)",
         std::nullopt},
        {R"(<ExtensionManifest ExtensionBundleId="co.plim.panel" ExtensionBundleVersion='2.0'/>)",
         std::nullopt},
        {R"(<ExtensionManifest ExtensionBundleId="co.plim.panel"/>)", std::nullopt},
        {R"(<NotAManifest/>)", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        const std::optional<QString> version = versionFileFor(QString::fromUtf8(c.manifest));
        // Both sides are optional strings, so a refusal equals only an expected refusal; an empty
        // version file would not pass for one.
        EXPECT_EQ(version, c.version ? std::optional<QString>(QString::fromUtf8(*c.version)) : std::nullopt);
    }
}
