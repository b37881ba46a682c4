#pragma once

namespace PlimPanel {

// Visits a variant with one lambda per case: std::visit(Overloaded{[](const A&) {}, ...}, v).
template <class... Ts> struct Overloaded : Ts...
{
    using Ts::operator()...;
};
template <class... Ts> Overloaded(Ts...) -> Overloaded<Ts...>;

} // namespace PlimPanel
