#include "installer/verifier.h"

#include "platform/folder_walk.h"
#include "platform/user.h"

#include <utility>

namespace Installer {

OpenedCheck Verifier::checkOpened(const Platform::FileDescriptor&, bool,
                                  const std::filesystem::path& shown) const
{
    return {
        {{Signature::Malformed{"this check cannot read what is open: " + shown.string()}, {}}, std::nullopt},
        std::nullopt};
}

namespace {

class RootVerifier final : public Verifier
{
public:
    RootVerifier(std::shared_ptr<const Verifier> forRoot, std::shared_ptr<const Verifier> forOthers)
        : m_forRoot(std::move(forRoot)), m_forOthers(std::move(forOthers))
    {
    }

    Signature::ArchiveVerification verifyArchive(const std::filesystem::path& archive) const override
    {
        return readArchive(archive).verification;
    }

    ArchiveReading readArchive(const std::filesystem::path& archive) const override
    {
        if (!Platform::actsAsRoot()) {
            return m_forOthers->readArchive(archive);
        }
        const auto opened = Platform::FileDescriptor::openForReading(archive);
        if (!opened.regularFileSize()) {
            return {{Signature::Malformed{"the archive cannot be opened"}, {}}, std::nullopt};
        }
        return m_forRoot->checkOpened(opened, false, archive).reading;
    }

    Signature::Verdict verifyFolder(const std::filesystem::path& folder) const override
    {
        if (!Platform::actsAsRoot()) {
            return m_forOthers->verifyFolder(folder);
        }
        // Reached as root's scripts reach a folder, then opened from there by its name alone.
        const auto place = folder.has_filename() ? folder : folder.parent_path();
        const auto way = Platform::reachFolder(place.parent_path(), true);
        switch (way.status) {
        case Platform::Way::Status::reached:
            break;
        case Platform::Way::Status::missing:
            return Signature::Malformed{"not a folder: " + folder.string()};
        case Platform::Way::Status::refused:
            return Signature::Malformed{"not checked as root: " +
                                        (way.link ? "a link on the way, " + way.link->string()
                                                  : "another user can change " + way.at.string()) +
                                        ", on the way to " + folder.string()};
        }
        const auto opened = Platform::FileDescriptor::openAt(way.folder, place.filename().string(),
                                                             Platform::FileDescriptor::Kind::folder);
        if (!opened.isOpen()) {
            return Signature::Malformed{"not a folder: " + folder.string()};
        }
        return m_forRoot->checkOpened(opened, true, folder).reading.verification.verdict;
    }

    OpenedCheck checkOpened(const Platform::FileDescriptor& opened, bool folder,
                            const std::filesystem::path& shown) const override
    {
        return (Platform::actsAsRoot() ? m_forRoot : m_forOthers)->checkOpened(opened, folder, shown);
    }

private:
    std::shared_ptr<const Verifier> m_forRoot;
    std::shared_ptr<const Verifier> m_forOthers;
};

} // namespace

std::shared_ptr<const Verifier> rootVerifier(std::shared_ptr<const Verifier> forRoot,
                                             std::shared_ptr<const Verifier> forOthers)
{
    return std::make_shared<const RootVerifier>(std::move(forRoot), std::move(forOthers));
}

} // namespace Installer
