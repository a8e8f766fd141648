#include "checker/processgroup.h"
#include "driver/driver.h"

int main(int argc, char **argv) {
    startProcessGroup(&argc, &argv);
    return driverMain(argc, argv);
}
