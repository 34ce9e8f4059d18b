// Finding the connection manager (ovConMan), and starting it when none runs,
// as every client program of the family does.
//
// The manager publishes its hidden window as "hWndMain" (current user, key
// "Software\Orvale\CommServer"). A value that names no live window (a
// manager that ended or was killed leaves it behind) counts as no manager.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/window.h"

namespace commctrl {

// The manager's program name; started from the folder of the running
// program.
constexpr const char* kManagerProgram = "ovConMan";

// Starts the manager: the pid, or 0 with what failed (and what to do) in
// *error.
using ManagerStarter = std::function<int32_t(std::string* error)>;
// Starts kManagerProgram from the running program's folder, minimised
// without activation.
int32_t StartManagerBesideThisProgram(std::string* error);

// The window "hWndMain" names, when it is a live window with a title; 0
// otherwise.
platform::HWND FindManagerWindow();

// The manager's window: the running manager's, or, when none runs, that of
// one started with `start` and waited for up to `timeout_ms` (pumping the
// event loop) until it has published a live window. 0 with the reason in
// *error when it could not be started, ended before it was ready or did
// not get ready in time.
platform::HWND ReachManager(const ManagerStarter& start, int64_t timeout_ms, std::string* error);

}  // namespace commctrl
