#pragma once
// The calls on files that have not returned yet: the engine's file checks
// and its reader's opens and reads. A file with a call that has waited longer
// than the bound lies on a share that does not answer: it is refused at once
// until that call returns, so a playlist that comes round to it again does
// not leave another thread waiting in the kernel at every round.

#include <chrono>
#include <cstdint>
#include <string>

namespace kestrovane {

// How long one call on a file may take before it is given up.
std::chrono::milliseconds FileCallBound();

// Whether a call on path has waited longer than the bound.
bool FileStalled(const std::string& path);

// One call on a file, from its start to its return. Made on the thread that
// makes the call.
class FileCall {
public:
    explicit FileCall(const std::string& path);
    ~FileCall();
    FileCall(const FileCall&) = delete;
    FileCall& operator=(const FileCall&) = delete;

private:
    uint64_t id_;
};

// The cause given for a file that does not answer, in the user's words:
// the platform's sentence, said of "it" (the file named before it).
std::string DoesNotAnswer();

}  // namespace kestrovane
