/*
 * Hands the command line to the driver, which returns only when start-up fails.
 */
#include "driver/main_driver.h"

int main(int argc, char** argv) { return DisklistMain(argc, argv); }
