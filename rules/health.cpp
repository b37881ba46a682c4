#include "rules/health.h"

#include <variant>

namespace PlimPanel {

const Location& actedOn(const Location& user, const Location& system)
{
    return std::holds_alternative<Entry::Missing>(user.entry.value) ? system : user;
}

Plan withHealth(const Plan& plan, const Location& actedOn, bool damaged)
{
    const auto* current = std::get_if<Plan::Current>(&plan.value);
    if (!damaged || current == nullptr || !std::holds_alternative<Entry::Folder>(actedOn.entry.value)) {
        return plan;
    }
    return Plan::update(Target{actedOn.extensions, !actedOn.writable}, current->version);
}

} // namespace PlimPanel
