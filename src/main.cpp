// The quillex program.
#include <cstdio>
#include <cstdlib>

#include "app/QuillexApp.h"
#include "platform/FreedMemory.h"

int main(int argc, char** argv) {
    quillex::platform::keepLargeBlocksOutOfTheArenas();
    // The application leaves the process itself when it ends: the stores write as they go
    // (only settings a full or read-only disk refused get one more try), and background work still
    // busy (a keyring call, the candle copy, a replay) is neither waited for nor torn down under
    // its feet. Only a bad option returns here.
    const int code = quillex::app::runQuillexApp(argc, argv);
    std::fflush(nullptr);
    std::_Exit(code);
}
