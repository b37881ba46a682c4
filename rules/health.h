#pragma once

#include "rules/plan.h"

namespace PlimPanel {

// The location whose copy the plan decides on: the user's when anything is at the panel's place
// there, otherwise the system's.
const Location& actedOn(const Location& user, const Location& system);

// The plan once the copy it acts on has been checked against its signature. Adobe's applications
// do not load a copy that fails, so a damaged copy of ours no newer than the carried panel is
// updated in its place; a newer one stays: the installer never downgrades. Everything else stands.
Plan withHealth(const Plan& plan, const Location& actedOn, bool damaged);

} // namespace PlimPanel
