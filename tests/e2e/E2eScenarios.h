#pragma once

// Scenario lines the end-to-end clients share.
namespace e2e {

// Sign in as a visitor and wait for the menu.
inline constexpr const char* kSignIn =
    "tap btnVisitorLogin\n"
    "wait-for btnMatch 30\n"
    "wait 1\n";
// From the result back to the menu, whose widgets are then printed.
inline constexpr const char* kLeaveResult =
    "wait-for btnConfirm 90\n"
    "tap btnConfirm\n"
    "wait-for btnMatch 20\n"
    "wait 1\n"
    "dump\n";

}  // namespace e2e
