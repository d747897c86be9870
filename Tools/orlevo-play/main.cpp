// orlevo-play: the command-line player (see CommandLine.h and PlaySession.h).
#include "CommandLine.h"
#include "PlaySession.h"

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    // The program name is left out, so arguments holds only what follows it.
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    auto parsed = orlevo::play::parseCommandLine(arguments);
    if (!parsed.commandLine) {
        // When parsing yields no command line, its text goes to stdout for exit code 0 and to
        // stderr otherwise.
        std::fputs(parsed.output.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    orlevo::play::PlaySession session(std::move(*parsed.commandLine), stdout, stderr);
    return session.run();
}
