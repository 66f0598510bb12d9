/*
 * Turns the program's arguments into one CommandLine value and answers those that end the start at
 * once. ParseCommandLine walks the arguments once, left to right, and prints nothing; a bad option
 * leaves the loop early through Refused. AnswerCommandLine then takes the result: it writes help
 * or version to out and complaints to err, and gives an exit code, or nothing when the start
 * should go on. AbsoluteArgument works apart from both, on one file name at a time.
 */
#include "app/command_line.h"

#include <ostream>

#include "platform/opened_files.h"
#include "platform/paths.h"

#ifndef KESTROVANE_VERSION
// Used when the build does not define the macro; --version then prints "kestrovane unknown".
#define KESTROVANE_VERSION "unknown"
#endif

namespace kestrovane {

namespace {

constexpr const char* kUsage =
    "Usage: kestrovane [OPTION]... [FILE|FOLDER]...\n"
    "Plays a playlist of sound and video files one after another, without end, in one black window.\n"
    "\n"
    "With files or folders, plays them in the order given (a folder gives its files) once the\n"
    "splash has ended, as the playlist being played; nothing is saved unless you save it. When the\n"
    "player already runs on this desktop, it is handed the files instead and this start ends.\n"
    "Only files and folders on this computer are played: web addresses are refused.\n"
    "Without arguments, starts as ever: the saved playlist, and AutoPlay if it is on; when the\n"
    "player already runs on this desktop, its window comes to the front instead.\n"
    "\n"
    "Options:\n"
    "  --screen NAME  show the window on the monitor NAME (as the main menu's Monitor\n"
    "                 lists them, e.g. HDMI-1), for this start; while it is not\n"
    "                 connected the window opens on the primary one and moves there\n"
    "                 once it is\n"
    "  -h, --help     show this help and exit\n"
    "  -V, --version  show the version and exit\n"
    "  --             what follows is a file, even when it starts with '-'\n"
    "\n"
    "Keys: P play, N next, S stop, Esc quit; a right click opens the main menu.\n"
    "See kestrovane(1) for the files it writes and the environment variables it reads.\n";

}  // namespace

namespace {

constexpr const char* kScreenOption = "--screen";

// Starts from a fresh CommandLine, so files and a monitor gathered before the bad option are
// dropped with the loop's own line.
CommandLine Refused(CommandLine::Action action, const std::string& option) {
    CommandLine line;
    line.action = action;
    line.unknown = option;
    return line;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool options = true;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // The "=" is part of the prefix, so "--screens" does not match it and ends as an unknown
        // option. For "--screen=HDMI-1" the prefix is 9 characters long and the rest, "HDMI-1", is
        // the name.
        const std::string screenEquals = std::string(kScreenOption) + "=";
        if (options && argument == kScreenOption) {
            // The name is the next argument, whatever it looks like.
            if (i + 1 == arguments.size() || arguments[i + 1].empty()) {
                return Refused(CommandLine::Action::MissingValue, kScreenOption);
            }
            // Stepping i here keeps the name from being read again as a file: "--screen HDMI-1
            // a.mp3" gives the screen "HDMI-1" and the one file "a.mp3".
            line.screen = arguments[++i];
        } else if (options && argument.rfind(screenEquals, 0) == 0) {
            line.screen = argument.substr(screenEquals.size());
            if (line.screen.empty()) return Refused(CommandLine::Action::MissingValue, kScreenOption);
        } else if (options && argument == "--") {
            // From here on each argument falls through to the files, a second "--" included.
            options = false;
        } else if (options && (argument == "--help" || argument == "-h")) {
            // The first option that ends the program wins; files are not looked at.
            if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Help;
        } else if (options && (argument == "--version" || argument == "-V")) {
            if (line.action == CommandLine::Action::Run) line.action = CommandLine::Action::Version;
        } else if (options && argument.size() > 1 && argument.front() == '-') {
            // An unknown option is named whatever else was asked.
            return Refused(CommandLine::Action::Unknown, argument);
        } else {
            // An empty argument and a lone "-" also land here, because the test for unknown
            // options asks for more than one character.
            line.files.push_back(argument);
        }
    }
    // A start that only answers plays nothing.
    if (line.action != CommandLine::Action::Run) {
        line.files.clear();
        line.screen.clear();
    }
    return line;
}

// Gives 0 for an answered question and 2 for a refused option; the caller goes on with the start
// only when the result is empty.
std::optional<int> AnswerCommandLine(const CommandLine& line, std::ostream& out, std::ostream& err) {
    switch (line.action) {
        case CommandLine::Action::Run: return std::nullopt;
        case CommandLine::Action::Help: out << kUsage; return 0;
        case CommandLine::Action::Version: out << "kestrovane " << ProgramVersion() << "\n"; return 0;
        case CommandLine::Action::Unknown:
            err << "kestrovane: unknown option '" << line.unknown << "'\n"
                << "Try 'kestrovane --help' for the options.\n";
            return 2;
        case CommandLine::Action::MissingValue:
            err << "kestrovane: option '" << line.unknown << "' needs the name of a monitor\n"
                << "Try 'kestrovane --help' for the options.\n";
            return 2;
    }
    // Reached only if action holds a value outside the enum; it is then treated as a refusal.
    return 2;
}

const char* ProgramVersion() { return KESTROVANE_VERSION; }

// An empty argument is given back empty, since joining it would name the folder itself.
std::string AbsoluteArgument(const std::string& folder, const std::string& argument) {
    if (argument.empty() || argument.front() == '/' || IsWebAddress(argument)) return argument;
    return JoinPath(folder, argument);
}

}  // namespace kestrovane
