// The text list over arbitrary bytes: what is read matches an independent
// reading of the same bytes, what is saved reads back the same, and edits keep
// the list equal to a plain vector of strings that got the same edits.

#include <dirent.h>
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/exceptions.h"
#include "platform/text_list.h"

using kestrovane::TStringList;

namespace {

std::string g_folder;

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "text list fault: %s\n", what);
    std::abort();
}

void Check(bool holds, const char* what) {
    if (!holds) Fail(what);
}

// The reading rules, written plainly: a NUL ends the text; a line runs to the
// next CR or LF; after it one CR, then one LF, is skipped.
std::vector<std::string> Reference(const std::string& bytes) {
    std::vector<std::string> lines;
    const std::string text = bytes.substr(0, bytes.find('\0'));
    size_t i = 0;
    while (i < text.size()) {
        size_t end = i;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
        lines.push_back(text.substr(i, end - i));
        i = end;
        if (i < text.size() && text[i] == '\r') ++i;
        if (i < text.size() && text[i] == '\n') ++i;
    }
    return lines;
}

// A line as the program's sources give it: no line ends and no NUL inside
// (the file form cannot carry those, by its definition).
std::string LineFrom(FuzzedDataProvider& input) {
    std::string text = input.ConsumeRandomLengthString(300);
    for (char& c : text) {
        if (c == '\r' || c == '\n' || c == '\0') c = ' ';
    }
    return text;
}

std::vector<std::string> Lines(const TStringList& list) {
    std::vector<std::string> lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list.Get(i));
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

int EntriesIn(const std::string& folder) {
    int entries = 0;
    DIR* directory = opendir(folder.c_str());
    while (const dirent* entry = readdir(directory)) {
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") ++entries;
    }
    closedir(directory);
    return entries;
}

// Saves, checks the bytes on disk and that no temporary file is left, loads back.
void RoundTripThroughFile(const TStringList& list, const std::vector<std::string>& expected) {
    const std::string path = g_folder + "/list.plt";
    list.SaveToFile(path);
    Check(ReadAll(path) == Joined(expected), "saved bytes differ from the lines");
    Check(EntriesIn(g_folder) == 1, "a save left a temporary file behind");
    TStringList loaded;
    loaded.Add("stale");
    loaded.LoadFromFile(path);
    Check(Lines(loaded) == expected, "a saved list reads back different");
    Check(loaded == list, "operator== disagrees with the lines");
}

void Edits(FuzzedDataProvider& input) {
    TStringList list;
    list.SetText(input.ConsumeRandomLengthString(4096));
    std::vector<std::string> model = Lines(list);
    while (input.remaining_bytes() > 0) {
        const auto index = input.ConsumeIntegralInRange<long long>(-2, static_cast<long long>(model.size()) + 1);
        const bool inside = index >= 0 && index < static_cast<long long>(model.size());
        switch (input.ConsumeIntegralInRange(0, 6)) {
            case 0:
                list.Add(LineFrom(input));
                model.push_back(list.Get(list.Count() - 1));
                break;
            case 1:
                try {
                    list.Delete(index);
                    Check(inside, "Delete outside the list did not fail");
                    model.erase(model.begin() + index);
                } catch (const kestrovane::EStringListError&) {
                    Check(!inside, "Delete inside the list failed");
                }
                break;
            case 2: {
                const std::string text = LineFrom(input);
                try {
                    list.Put(index, text);
                    Check(inside, "Put outside the list did not fail");
                    model[index] = text;
                } catch (const kestrovane::EStringListError&) {
                    Check(!inside, "Put inside the list failed");
                }
                break;
            }
            case 3:
                // A line put from the list's own memory.
                if (inside && !model.empty()) {
                    const long long from = input.ConsumeIntegralInRange<long long>(0, model.size() - 1);
                    list.Put(index, list.Strings(from));
                    model[index] = model[from];
                }
                break;
            case 4: {
                TStringList copy(list);
                list = copy;
                break;
            }
            case 5:
                list.Clear();
                model.clear();
                break;
            case 6:
                for (int i = 0; i < 64; ++i) {
                    list.Add(std::string(1000, 'x'));
                    model.push_back(std::string(1000, 'x'));
                }
                break;
        }
        Check(list.Count() == static_cast<int>(model.size()), "count differs from the model");
    }
    Check(Lines(list) == model, "lines differ from the model after edits");
    Check(list.Text() == Joined(model), "Text differs from the model after edits");
    RoundTripThroughFile(list, model);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : (getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    std::string pattern = std::string(base) + "/kestrovane-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) Fail("no temporary folder");
    g_folder = pattern;
    std::atexit([] {
        unlink((g_folder + "/list.plt").c_str());
        rmdir(g_folder.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 0x80) != 0) {
        FuzzedDataProvider input(data + 1, size - 1);
        Edits(input);
        return 0;
    }

    TStringList list;
    list.SetText(bytes);
    const std::vector<std::string> expected = Reference(bytes);
    Check(Lines(list) == expected, "lines read differ from the reading rules");

    // What is read and written as text reads back the same.
    const std::string text = list.Text();
    Check(text == Joined(expected), "Text is not every line followed by CR LF");
    TStringList again;
    again.SetText(text);
    Check(again == list, "Text does not read back the same");

    RoundTripThroughFile(list, expected);
    return 0;
}
