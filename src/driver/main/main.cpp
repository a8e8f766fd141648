#include "checker/processgroup.h"
#include "driver/driver.h"

// The serial Release program leaves its memory to the operating system at exit; the sanitizer build
// frees everything so that leak checking sees every allocation, and the MPI program must finalise.
#ifdef KALMUR_FAST_EXIT
constexpr ExitMode exitMode = ExitMode::LEAVE_MEMORY;
#else
constexpr ExitMode exitMode = ExitMode::FREE_MEMORY;
#endif

int main(int argc, char **argv) {
    startProcessGroup(&argc, &argv);
    return driverMain(argc, argv, exitMode);
}
