#pragma once
// The command line: the options that answer and end at once (--help,
// --version), an option the program does not know or one without its value
// (named, exit code 2), the monitor to stand on, and the files and folders
// to play. Read before anything else is made: no window,
// no file, no connection to the desktop.

#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace kestrovane {

struct CommandLine {
    enum class Action { Run, Help, Version, Unknown, MissingValue };
    Action action = Action::Run;
    // The files and folders to play, as given (in order).
    std::vector<std::string> files;
    // The monitor the window stands on for this start (--screen NAME or
    // --screen=NAME), by its name; empty: the one chosen in the menu.
    std::string screen;
    // The option that was not understood (Action::Unknown), or the one
    // given without its value (Action::MissingValue).
    std::string unknown;
};

// arguments: the command line without the program's own name. "--" ends the
// options: what follows is a file even when it starts with "-". A lone "-"
// (standard input) is taken as a name and refused later as not a file.
// The last --screen given counts.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Answers an option that ends the program (help, version, unknown) on out or
// err and gives the exit code; nothing for a start that runs.
std::optional<int> AnswerCommandLine(const CommandLine& line, std::ostream& out, std::ostream& err);

// The program's version, as built.
const char* ProgramVersion();

// A file named relative to folder made absolute against it (the running copy
// that takes it over, or the start that changes its folder, sees the same
// file); an absolute name, or one that names a web address, stays as it is.
std::string AbsoluteArgument(const std::string& folder, const std::string& argument);

}  // namespace kestrovane
