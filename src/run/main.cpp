#include "run/driver.h"

int main() { return runTallyback(); }
