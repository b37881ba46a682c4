#include "qt_environment.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

const QString resources = QStringLiteral(PLIM_RESOURCES_DIR);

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
