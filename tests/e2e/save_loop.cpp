// Saves the settings file and a playlist in FOLDER over and over, each
// generation with different content, until it is killed. Prints "ready" once
// both files have been saved a first time. The content of generation g can be
// rebuilt from its line "gen=<g>", so a reader can tell a whole file of some
// generation from a torn one.
// Usage: kestrovane_save_loop FOLDER FIRST_GENERATION

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/text_list.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER FIRST_GENERATION\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const long first = std::atol(argv[2]);
    for (long generation = first;; ++generation) {
        const std::string gen = "gen=" + std::to_string(generation);
        kestrovane::TStringList settings;
        settings.Add(folder + "/list.plt");
        settings.Add("false");
        settings.Add("false");
        settings.Add("false");
        settings.Add(gen);
        settings.Add("none");
        settings.SaveToFile(folder + "/Kestrovane.ini");

        kestrovane::TStringList playlist;
        playlist.Add(gen);
        const long entries = 1000 + generation % 500;
        for (long i = 0; i < entries; ++i) {
            playlist.Add("/media/clip-" + std::to_string(generation) + "-" + std::to_string(i) + ".wav");
        }
        playlist.SaveToFile(folder + "/list.plt");
        if (generation == first) {
            std::puts("ready");
            std::fflush(stdout);
        }
    }
}
