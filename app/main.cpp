// tarvolen: the command-line driver (driver.h).
#include "driver.h"

int main(int argc, char** argv) {
  return tarvolen::app::RunTarvolen(argc, argv);
}
