#include "rules/failure.h"

#include "rules/text.h"

#include <cstddef>

namespace PlimPanel {

Failure::Failure(Outcome outcome, std::string detail)
    : m_outcome(outcome), m_detail(std::move(detail)), m_what(name(outcome))
{
    if (!m_detail.empty()) {
        m_what += ": " + m_detail;
    }
}

const char* Failure::what() const noexcept
{
    return m_what.c_str();
}

namespace {

constexpr std::size_t detailLength = 200;

} // namespace

std::string failureDetail(std::int32_t status, std::string_view errorText)
{
    const std::string text = Text::trimmed(Text::decodeUtf8(errorText));
    if (text.empty()) {
        return "error " + std::to_string(status);
    }
    return Text::lastCharacters(text, detailLength);
}

Failure commandFailure(std::int32_t status, std::string_view errorText)
{
    return Failure::other(failureDetail(status, errorText));
}

std::string message(const Failure& failure)
{
    if (auto text = windowMessage(failure.outcome())) {
        return std::move(*text);
    }
    return *windowMessage(Outcome::failed);
}

} // namespace PlimPanel
