// Main of ovConMan: the command line, one instance per session, the
// hand-over to a running instance, then the hidden window's loop until the
// manager ends.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "conman/manager.h"

namespace conman {

// What the command line asks for, the whole line lower-cased as one word.
enum class StartCommand {
  kNone,   // empty
  kShow,   // "show"
  kExit,   // "exit" or "quit"
  kOther,  // anything else
};
StartCommand ParseStartCommand(const std::string& command_line);

// The window a decimal text names; 0 when the text is empty or not a
// number of a window handle.
platform::HWND ParseWindowHandle(const std::string& text);

// What a second instance does for the running one: "show" posts 1442 to
// the window in hWndMain; "exit"/"quit" posts 1410 and waits 500 ms;
// anything else, or hWndMain missing or not a number, nothing. Returns
// whether a message was posted.
bool HandOver(StartCommand command);

// The manager's surroundings in the running program: comm servers and
// helper programs started from the program's folder, the session's
// process list, the loop ended when the hidden window goes.
ManagerEnv ProgramEnv();

// Attaches a view to the manager's phones window before the manager loads;
// what it returns lives until the manager ends. Without one the window is a
// model only (headless), which is also what a view does without a display.
using PhonesViewAttacher = std::function<std::shared_ptr<void>(Manager& manager)>;
void SetPhonesViewAttacher(PhonesViewAttacher attacher);

// The command line as one text (the arguments joined by single blanks).
// Returns the process's exit code.
int ConManMain(const std::string& command_line);

}  // namespace conman
